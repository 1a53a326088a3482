// Least-squares intersection of the viewing rays of matched triples.
#include <atomic>
#include <cmath>

#include <Eigen/Dense>

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

namespace {

// Turns matched dot triples into world points by finding, for each triple, the point nearest in
// the least-squares sense to the viewing rays of both cameras and, if enabled, the projector.
// triangulatePoints runs a frame, either directly or through the wavelength correction, and then
// packs beam numbers and brightness into the flags. Triples come from the search or from equal
// indices, and both paths end in triangulate_triple_correspondences. That step records in
// usedCorrespondences which triple produced each point, and the flags and projection errors rely
// on that order.
std::atomic<int> g_compensatedCalls{0};

// A view's pose as ray geometry: world rotation of sensor directions and centre.
struct RayFrame {
    Eigen::Matrix3d Rt;
    Eigen::Vector3d centre;
};

RayFrame rayFrameOf(const Tamv6m2p4i30t0::CameraSensor& sensor)
{
    cv::Mat R, t;
    sensor.getExtrinsicParameters(R, t);
    RayFrame f;
    // The indices are swapped on purpose: Rt is the transpose of the extrinsic rotation, which for
    // a rotation is its inverse, so it turns sensor directions into world directions.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            f.Rt(c, r) = R.at<double>(r, c);
    const Eigen::Vector3d tv(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    // With x = R * X + t, the centre is the world point that maps to x = 0, hence -R^T * t.
    f.centre = -f.Rt * tv;
    return f;
}

// Adds one ray's normal equations. M removes the part of a vector along the ray, so M * (X -
// centre) is the offset of X perpendicular to it, and summing over the rays gives A * X = b for
// the smallest squared distances. For d = (0, 0, 1), M is diag(1, 1, 0): the ray fixes x and y but
// says nothing about depth. d must have unit length, or M is no projection.
void addRay(const RayFrame& f, const cv::Point2f& n, Eigen::Matrix3d& A, Eigen::Vector3d& b)
{
    const Eigen::Vector3d d = (f.Rt * Eigen::Vector3d(n.x, n.y, 1.0)).normalized();
    const Eigen::Matrix3d M = Eigen::Matrix3d::Identity() - d * d.transpose();
    A += M;
    b += M * f.centre;
}

} // namespace

int Reconstructor_laserdots_3D::compensatedCallCount()
{
    return g_compensatedCalls.load();
}

void Reconstructor_laserdots_3D::resetCompensatedCallCount()
{
    g_compensatedCalls = 0;
}

int Reconstructor_laserdots_3D::triangulatePoints(const std::vector<cv::Point2f>& dots0,
                                                  const std::vector<cv::Point2f>& dots1,
                                                  std::vector<cv::Point3f>& out, std::vector<std::int32_t>& flags,
                                                  bool forceDeep)
{
    if (autoCompensation <= 0) {
        set_coordinates(dots0, dots1);
        out = calculate_3D_data();
    } else {
        // Read before the correction below replaces the points: this is the previous frame's
        // yield.
        const int previous = static_cast<int>(points.size());
        bool deep = forceDeep;
        if (!deep) {
            // A deep search is tried when the last frame gave at most a quarter as many points as
            // there are dots now, and only on every tenth compensated call. With 400 dots, 100
            // points or fewer qualify while the counter stands at 9, 19 and so on. The counter is
            // shared by all reconstructors, so their calls advance it together.
            if (previous <= static_cast<int>(dots0.size()) / 4 && g_compensatedCalls.load() % 10 == 9)
                deep = true;
            else
                deep = m_settings.forceDeepProjectorCompensation;
        }
        triangulateWithAutoWaveLengthCorrection(dots0, dots1, out, deep);
        g_compensatedCalls.fetch_add(1);
    }
    const int n = static_cast<int>(out.size());
    // Entries already in the caller's vector keep their bits, since resize zeroes only the added
    // ones and the steps below only OR.
    flags.resize(n, 0);
    for (int i = 0; i < n && i < static_cast<int>(usedCorrespondences.size()); ++i)
        flags[i] |= triples[usedCorrespondences[i]].idx2 & kBeamMask;
    for (const std::int32_t i : brightPoints)
        if (i < n)
            flags[i] |= kBrightBeam;
    return n;
}

std::vector<cv::Point3f> Reconstructor_laserdots_3D::calculate_3D_data()
{
    // The order matters: the triangulation takes only triples whose valid is positive, so
    // ambiguities must be settled first.
    find_triple_correspondences();
    resolveAmbiguities();
    triangulate_triple_correspondences(points);
    return points;
}

std::vector<cv::Point3f> Reconstructor_laserdots_3D::calculate_3D_data_correspondences_given()
{
    triples.clear();
    const int n = static_cast<int>(views[0].coordinates.size());
    // Dot i is paired with dot i and beam i, so the shortest list sets the limit: 50 and 48 dots
    // with 60 beams give 48 triples. Without beams the projector does not limit the count.
    const int limit = std::min<int>({n, static_cast<int>(views[1].coordinates.size()),
                                     hasLaserBeams ? static_cast<int>(views[2].coordinates.size()) : n});
    for (int i = 0; i < limit; ++i) {
        triple_correspondence_type t;
        t.idx0 = t.idx1 = t.idx2 = i;
        t.valid = 1;
        triples.push_back(t);
    }
    triangulate_triple_correspondences(points);
    return points;
}

void Reconstructor_laserdots_3D::update_triple_correspondences_depth()
{
    const view_type& v0 = views[0];
    const view_type& v1 = views[1];
    const cv::Matx33d Rr(v0.rectR[1]);
    const cv::Matx44d Q(v0.rectQ[1]);
    cv::Mat R0m, t0m;
    v0.sensor->getExtrinsicParameters(R0m, t0m);
    const cv::Matx33d R0(R0m);
    const cv::Vec3d t0(t0m);
    const cv::Vec3d C0 = -(R0.t() * t0);
    for (triple_correspondence_type& t : triples) {
        const cv::Point2f r0 = v0.rectified[1][t.idx0];
        const cv::Point2f r1 = v1.rectified[0][t.idx1];
        const double x = r0.x;
        const double disparity = x - r1.x;
        // Rectified partners should share a row, so the two measured rows are averaged: 100 and
        // 102 give 101.
        const double y = 0.5 * (static_cast<double>(r0.y) + r1.y);
        const cv::Vec4d h = Q * cv::Vec4d(x, y, disparity, 1.0);
        // Divides out the homogeneous coordinate, then undoes the rectifying rotation to return to
        // camera 0's own axes; the next line moves the point into the world.
        const cv::Vec3d P = Rr.t() * cv::Vec3d(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
        t.point = R0.t() * P + C0;
    }
}

void Reconstructor_laserdots_3D::triangulate_triple_correspondences(std::vector<cv::Point3f>& out)
{
    // The projector's undistorted points may lag its coordinates after a compensation, and they
    // are read below as the third ray.
    refreshProjectorView();
    usedCorrespondences.clear();
    brightPoints.clear();
    // -1 marks a beam without a point. If several used triples share a beam, the last one is kept.
    beamToPoint.assign(beamNeighbours.size(), -1);
    if (!views[0].sensor || !views[1].sensor) {
        out.clear();
        return;
    }
    const bool withProjector = hasLaserBeams && views[2].sensor;
    const RayFrame f0 = rayFrameOf(*views[0].sensor);
    const RayFrame f1 = rayFrameOf(*views[1].sensor);
    const RayFrame f2 = withProjector ? rayFrameOf(*views[2].sensor) : RayFrame{};
    const bool depthMode = views[0].sensor->handlesDepthValues() || views[1].sensor->handlesDepthValues();
    // Must run before the rays are built, because it fills t.point, the depth passed to
    // undistortPoints below.
    if (depthMode)
        update_triple_correspondences_depth();

    usedCorrespondences.reserve(triples.size());
    for (int ti = 0; ti < static_cast<int>(triples.size()); ++ti) {
        const triple_correspondence_type& t = triples[ti];
        if (t.valid <= 0)
            continue;
        const int n = static_cast<int>(usedCorrespondences.size());
        if (hasLaserBeams && t.idx2 >= 0 && t.idx2 < static_cast<int>(beamToPoint.size()))
            beamToPoint[t.idx2] = n;
        // Position n here becomes the index of the point in out, which keeps points, brightPoints
        // and beamToPoint aligned.
        usedCorrespondences.push_back(ti);
        if (brightOnly || (hasLaserBeams && beamIsBright(t.idx2)))
            brightPoints.push_back(n);
    }
    const std::size_t count = usedCorrespondences.size();
    const auto tripleOf = [&](std::size_t i) -> const triple_correspondence_type& {
        return triples[static_cast<std::size_t>(usedCorrespondences[i])];
    };
    // The cameras' rays: the undistorted points, or in depth mode the points
    // undistorted at the depth of their pair.
    std::vector<cv::Point2f> depth0, depth1;
    if (depthMode && count > 0) {
        std::vector<cv::Point2f> in0(count), in1(count);
        std::vector<cv::Point3f> depth(count);
        for (std::size_t i = 0; i < count; ++i) {
            const triple_correspondence_type& t = tripleOf(i);
            in0[i] = views[0].coordinates[t.idx0];
            in1[i] = views[1].coordinates[t.idx1];
            depth[i] = cv::Point3f(cv::Vec3f(t.point));
        }
        views[0].sensor->undistortPoints(in0, depth0, depth);
        views[1].sensor->undistortPoints(in1, depth1, depth);
    }
    const bool useProjector = triangulateWithProjector && withProjector;
    const std::vector<cv::Point2f>& projector = views[2].normalized;
    // Sized before the parallel loop so that each iteration writes only its own element.
    out.resize(count);
    Kyr::Tools::forEachRange(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i != end; ++i) {
                const triple_correspondence_type& t = tripleOf(i);
                Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
                Eigen::Vector3d b = Eigen::Vector3d::Zero();
                addRay(f0, depthMode ? depth0[i] : views[0].normalized[t.idx0], A, b);
                addRay(f1, depthMode ? depth1[i] : views[1].normalized[t.idx1], A, b);
                if (useProjector)
                    addRay(f2, projector.empty() ? cv::Point2f() : projector[t.idx2], A, b);
                // A is invertible only if at least two of the rays are not parallel.
                const Eigen::Vector3d X = A.inverse() * b;
                out[i] = cv::Point3f(static_cast<float>(X.x()), static_cast<float>(X.y()), static_cast<float>(X.z()));
            }
        },
        1);
}

// Guards the indexing in getProjectionError: setTripleCorrespondences can replace the triples
// after usedCorrespondences was built. With no points to check it returns true.
bool Reconstructor_laserdots_3D::observedInView(int view) const
{
    const std::size_t count = std::min(points.size(), usedCorrespondences.size());
    const std::size_t dots = views[view].coordinates.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (usedCorrespondences[i] < 0 || static_cast<std::size_t>(usedCorrespondences[i]) >= triples.size())
            return false;
        const triple_correspondence_type& t = triples[usedCorrespondences[i]];
        const int idx = view == 0 ? t.idx0 : view == 1 ? t.idx1 : t.idx2;
        if (idx < 0 || static_cast<std::size_t>(idx) >= dots)
            return false;
    }
    return true;
}

// Returns the root mean square distance between observed and projected dots, in point order, so
// that entry i belongs to usedCorrespondences[i]; compensatePatternErrors depends on this.
// Distances of 5 and 0 give sqrt(25 / 2), about 3.54. A view number outside 0 to 2 is treated as
// camera 0.
double Reconstructor_laserdots_3D::getProjectionError(std::vector<cv::Vec4f>& out, int view)
{
    out.clear();
    if (points.empty())
        return 0.0;
    if (view < 0 || view > 2)
        view = 0;
    const view_type& v = views[view];
    if (!v.sensor || (view == 2 && !hasLaserBeams))
        return 0.0;
    if (!observedInView(view)) {
        KYR_LOG(1, L" projection error of view %d: a correspondence names no dot of it", view);
        return 0.0;
    }
    // Projected chunk by chunk, each chunk's entries written while at hand.
    out.resize(std::min(points.size(), usedCorrespondences.size()));
    Kyr::Tools::forEachRange(out.size(), [&](std::size_t begin, std::size_t end) {
        const std::vector<cv::Point3f> chunk(points.begin() + static_cast<std::ptrdiff_t>(begin),
                                             points.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<cv::Point2f> projected;
        v.sensor->projectPoints(chunk, projected, true, false);
        for (std::size_t i = begin; i != end; ++i) {
            const triple_correspondence_type& t = triples[usedCorrespondences[i]];
            const int idx = view == 0 ? t.idx0 : view == 1 ? t.idx1 : t.idx2;
            const cv::Point2f o = v.coordinates[idx];
            // projected holds this chunk only, so its index starts again at begin.
            const cv::Point2f p = projected[i - begin];
            out[i] = cv::Vec4f(o.x, o.y, p.x, p.y);
        }
    });
    double sum = 0.0;
    for (const cv::Vec4f& e : out) {
        const double dx = static_cast<double>(e[0]) - e[2], dy = static_cast<double>(e[1]) - e[3];
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

bool Reconstructor_laserdots_3D::hasGoodAccumulatedScaleCorrection() const
{
    // Integer division and a strict comparison: 300 beams need at least 101 points.
    return static_cast<int>(points.size()) > getNumBeams() / 3;
}
