// Sorting the dots into beams and the projector position from the beam lines.
#include "src/Projector/VgProjector.h"

#include <cmath>

#include <Eigen/Dense>
#include <opencv2/imgproc.hpp>

#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Projector/PatternReportPictures.h"
#include "src/Projector/BeamGrid.h"

namespace Kyr::Projector {

namespace {

// Both functions below use d without normalising it, so it must have length 1.
struct Line {
    Eigen::Vector3d d; // unit direction
    Eigen::Vector3d p; // a point on it
};

// Removes the part of P - p that runs along the line; the length of the rest is the distance. For
// a line along z through the origin, (3, 4, 7) gives 5.
double distanceToLine(const Eigen::Vector3d& P, const Line& l)
{
    const Eigen::Vector3d v = P - l.p;
    return (v - v.dot(l.d) * l.d).norm();
}

// The point nearest all lines in least squares; false when the lines leave
// it undetermined (fewer than two directions, all parallel).
bool intersect(const std::vector<const Line*>& lines, Eigen::Vector3d& P)
{
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    for (const Line* l : lines) {
        // M keeps only the part of a vector perpendicular to the line. The summed squared
        // distances are smallest where the sum of M (P - p) is zero, which is A P = b.
        const Eigen::Matrix3d M = Eigen::Matrix3d::Identity() - l->d * l->d.transpose();
        A += M;
        b += M * l->p;
    }
    // A is a sum of projections (symmetric, eigenvalues in [0, lines]): its
    // smallest eigenvalue tells how well the lines' directions spread.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(A, Eigen::EigenvaluesOnly);
    const double smallest = eig.eigenvalues()(0);
    // Two parallel lines along z give A = diag(2, 2, 0) and are refused; lines along x and y give
    // diag(1, 1, 2) and pass. The negated comparison also refuses NaN and an empty list.
    if (!(smallest > 1e-9 * static_cast<double>(lines.size())))
        return false;
    P = A.inverse() * b;
    return P.allFinite();
}

} // namespace

// Takes one frame: recalibration dots go to the beam their record names, factory dots are sorted
// by image position. The step check comes after the dots are added, so it sees this frame's beams.
void VgProjector::addPoints3d(const std::vector<cv::Point3f>& points, const std::vector<DotInfoType>& dotInfos)
{
    if (step >= Step::Recalibration) {
        addPoints3dRecalibration(points, dotInfos);
        return;
    }
    std::vector<LaserBeam>& list = getUsedBeams();
    KYR_LOG(1000, L" add %d points to step %d", static_cast<int>(points.size()), calibrationStep());
    if (points.size() != dotInfos.size()) {
        KYR_LOG(1000, L" ERROR - %d dots with %d records, the frame is left out", static_cast<int>(points.size()),
                static_cast<int>(dotInfos.size()));
        checkCalibrationStep();
        return;
    }
    // Before the pattern fit, only dots between half and twice the frame's mean brightness count.
    // Brightnesses 10, 100, 100, 110 and 400 have the mean 144, so the band 72 to 288 keeps the
    // middle three. The test for an empty list guards the division.
    if (step < Step::PatternFit && !dotInfos.empty()) {
        double sum = 0.0;
        for (const DotInfoType& d : dotInfos)
            sum += d.brightness;
        const double mean = sum / static_cast<double>(dotInfos.size());
        std::vector<cv::Point3f> keptPoints;
        std::vector<DotInfoType> keptInfos;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (dotInfos[i].brightness <= 2.0 * mean && dotInfos[i].brightness >= 0.5 * mean) {
                keptPoints.push_back(points[i]);
                keptInfos.push_back(dotInfos[i]);
            }
        addPointsToBeams(keptPoints, keptInfos, list, nullptr);
    } else {
        addPointsToBeams(points, dotInfos, list, nullptr);
    }
    checkCalibrationStep();
}

// No search is needed here: beamIndex picks the beam, and the projection only feeds that beam's
// running mean. The list never grows, so its indices keep matching the matrix rows.
void VgProjector::addPoints3dRecalibration(const std::vector<cv::Point3f>& points,
                                           const std::vector<DotInfoType>& dotInfos)
{
    if (points.size() != dotInfos.size()) {
        KYR_LOG(1000, L" ERROR - Projector indices for recalibration");
        return;
    }
    std::vector<LaserBeam>& list = getUsedBeams();
    std::vector<cv::Point2f> image;
    if (!points.empty())
        projectorSensor->projectPoints(points, image, true, false);
    int rejected = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int k = dotInfos[i].beamIndex;
        // The record's default index of -1 ends up here too. Such dots are counted and logged once
        // per frame rather than one by one.
        if (k < 0 || k >= static_cast<int>(list.size())) {
            ++rejected;
            continue;
        }
        addPoint3d(points[i], dotInfos[i], image[i], list, k);
    }
    if (rejected > 0)
        KYR_LOG(1000, L" ERROR - %d dots name a projector beam outside the %d beams and are left out", rejected,
                static_cast<int>(list.size()));
    checkCalibrationStep();
}

// Gives each dot to the first beam in list order within the search radius, or opens a new beam
// with it. Beam means move and new beams appear during the loop, so the result depends on the
// order of the dots.
void VgProjector::addPointsToBeams(const std::vector<cv::Point3f>& points, const std::vector<DotInfoType>& dotInfos,
                                   std::vector<LaserBeam>& list, const SensorPtr& sensor)
{
    const SensorPtr& use = sensor ? sensor : projectorSensor;
    std::vector<cv::Point2f> image;
    if (!points.empty())
        use->projectPoints(points, image, true, false);
    int good = 0;
    const double r2 = beamSearchRadius * beamSearchRadius;
    // Looks the beam up by index at each call, so it returns the current mean and stays valid when
    // push_back moves the list's storage.
    const auto at = [&list](int k) {
        const LaserBeam& b = list[static_cast<std::size_t>(k)];
        return cv::Point2f(b.x, b.y);
    };
    const bool grid = beamSearch == BeamSearch::Grid;
    // Beams start on a dot and their means only move towards dots, so the present beams and the
    // new dots span, up to rounding, every position a beam can take during this call.
    std::vector<cv::Point2f> reach;
    if (grid) {
        reach.reserve(list.size() + image.size());
        for (std::size_t k = 0; k < list.size(); ++k)
            reach.push_back(at(static_cast<int>(k)));
        reach.insert(reach.end(), image.begin(), image.end());
    }
    BeamGrid cells(beamSearchRadius, reach);
    if (grid)
        for (std::size_t k = 0; k < list.size(); ++k)
            cells.insert(static_cast<int>(k), at(static_cast<int>(k)));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f p = image[i];
        // Linear mode starts with kOffGrid and so always takes the plain scan; in grid mode the
        // scan serves only the dots for which the grid reports kOffGrid.
        int k = grid ? cells.firstWithin(at, p) : BeamGrid::kOffGrid;
        if (k == BeamGrid::kOffGrid)
            k = firstWithinLinear(at, static_cast<int>(list.size()), p, r2);
        if (k >= 0) {
            ++good;
            // Must be read before addPoint3d shifts the mean, because the grid needs both the old
            // and the new position to refile the beam.
            const cv::Point2f before = at(k);
            addPoint3d(points[i], dotInfos[i], p, list, k);
            if (grid)
                cells.move(k, before, at(k));
            continue;
        }
        // With a frozen list an unmatched dot is dropped, so the number of beams and their indices
        // stay as they are.
        if (beamListFrozen == 1)
            continue;
        LaserBeam b;
        b.x = p.x;
        b.y = p.y;
        b.useCount = 1;
        b.minZ = b.maxZ = points[i].z;
        b.points.push_back(points[i]);
        b.dotInfos.push_back(dotInfos[i]);
        list.push_back(std::move(b));
        // Entered at once, so that later dots of the same call can join this beam.
        if (grid)
            cells.insert(static_cast<int>(list.size() - 1), p);
    }
    KYR_LOG(1000, L"Good points found: %d", good);
}

// Updates the mean without re-reading the stored points: a beam at x = 10 with 4 points and a dot
// at 15 gives (40 + 15) / 5 = 11. The old count is the weight, so useCount may be raised only
// after both coordinates are done.
void VgProjector::addPoint3d(const cv::Point3f& point, const DotInfoType& info, const cv::Point2f& imagePos,
                             std::vector<LaserBeam>& list, int index)
{
    LaserBeam& b = list[static_cast<std::size_t>(index)];
    const double n = b.useCount;
    const double inv = 1.0 / (n + 1.0);
    b.x = static_cast<float>(static_cast<double>(static_cast<float>(b.x * n) + imagePos.x) * inv);
    b.y = static_cast<float>(static_cast<double>(static_cast<float>(b.y * n) + imagePos.y) * inv);
    b.useCount += 1;
    b.points.push_back(point);
    b.dotInfos.push_back(info);
    if (point.z > b.maxZ)
        b.maxZ = point.z;
    if (!(point.z >= b.minZ))
        b.minZ = point.z;
    // A beam turns long with its 11th point at the earliest, once its depth range exceeds
    // minBeamLength: at 0.7 m, depths of 0.9 to 1.5 are too short and 0.9 to 1.7 suffice. Testing
    // isLong first enters each index only once.
    if (!b.isLong && b.useCount > 10 && static_cast<double>(std::abs(b.maxZ - b.minZ)) > minBeamLength) {
        b.isLong = true;
        longBeamIndices.push_back(index);
    }
}

// Fits a line to the 3-D points of each beam, intersects all lines, drops those far from the
// result and intersects the rest. The beams' image positions are not used, so the outcome depends
// on the projector pose only through its rotation and through how the dots were grouped.
bool VgProjector::calcPosition(cv::Point3f& position, const std::vector<LaserBeam>& list) const
{
    if (list.empty())
        return false;
    KYR_LOG(1000, L" step 1 calc new projector position with %d beams\n", static_cast<int>(list.size()));
    std::vector<Line> lines;
    for (const LaserBeam& b : list) {
        // Two points always fit a line exactly, however noisy they are, so they would say nothing
        // about its quality.
        if (b.points.size() < 3)
            continue;
        cv::Vec6f f;
        // The Huber distance limits the pull of stray dots. The result holds the direction in
        // elements 0 to 2 and a point on the line in 3 to 5.
        cv::fitLine(b.points, f, cv::DIST_HUBER, 0.5, 0.001, 0.001);
        const Eigen::Vector3d v(f[0], f[1], f[2]);
        if (!(v.norm() > 0.0))
            continue;
        lines.push_back({v.normalized(), Eigen::Vector3d(f[3], f[4], f[5])});
    }
    if (lines.empty())
        return false;
    // The pointers refer into lines, which must not grow from here on.
    std::vector<const Line*> all;
    for (const Line& l : lines)
        all.push_back(&l);
    Eigen::Vector3d P;
    if (!intersect(all, P)) {
        KYR_LOG(5, L" projector position: the %d beam lines do not meet in a point", static_cast<int>(lines.size()));
        return false;
    }
    std::vector<double> dist(lines.size());
    double sum2 = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        dist[i] = distanceToLine(P, lines[i]);
        sum2 += dist[i] * dist[i];
        worst = std::max(worst, dist[i]);
    }
    const double rms = std::sqrt(sum2 / static_cast<double>(lines.size()));
    KYR_LOG(5, L" projector position with beams: num beams %d  rms: %fmm max:%fmm\n ", static_cast<int>(lines.size()),
            rms * 1000.0, worst * 1000.0);
    std::vector<const Line*> inliers;
    // Distances of 1, 1, 1 and 5 mm have an RMS of 2.65 mm, so the limit of 3.97 mm drops the last
    // line. The comparison includes equality because lines meeting exactly have an RMS of 0 and
    // must all stay.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (dist[i] <= 1.5 * rms)
            inliers.push_back(&lines[i]);
    if (inliers.empty())
        return false;
    Eigen::Vector3d P2;
    if (!intersect(inliers, P2)) {
        KYR_LOG(5, L" projector position: the %d inlier lines do not meet in a point", static_cast<int>(inliers.size()));
        return false;
    }
    double sum2b = 0.0, worstb = 0.0;
    for (const Line* l : inliers) {
        const double d = distanceToLine(P2, *l);
        sum2b += d * d;
        worstb = std::max(worstb, d);
    }
    // Already in millimetres, unlike rms above, and taken over the inliers only, measured from the
    // refitted point.
    const double rms2 = std::sqrt(sum2b / static_cast<double>(inliers.size())) * 1000.0;
    const double max2 = worstb * 1000.0;
    KYR_LOG(5, L" projector position with 1.5 sigma beams only: : num %d  rms: %fmm max:%fmm\n ",
            static_cast<int>(inliers.size()), rms2, max2);
    PatternPictures::addBeamLineDistances(dist, 1.5 * rms);
    VgCalibrationReport::setValue<double>(L"Step1ProjectorPositionRMS-mm", rms2);
    VgCalibrationReport::setValue<double>(L"Step1ProjectorPositionMaxErr-mm", max2);
    VgCalibrationReport::setValue<double>(L"Step1ProjectorPosition1.5SigmaBeams", static_cast<double>(inliers.size()));
    const cv::Matx33d& R = projectorSensor->rotation();
    // The optical centre C is the point the pose maps to zero, so R C + t = 0 gives t = -R C. With
    // no rotation, a centre at (0.1, 0, 0) yields t = (-0.1, 0, 0).
    const cv::Vec3d t = -(R * cv::Vec3d(P2.x(), P2.y(), P2.z()));
    position = cv::Point3f(static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]));
    return true;
}

// Needed after a pose change, when the stored means no longer fit the sensor. The grouping of the
// points, the depth range and the long mark stay as they are.
void VgProjector::updateProjections(std::vector<LaserBeam>& list, const SensorPtr& sensor) const
{
    const SensorPtr& use = sensor ? sensor : projectorSensor;
    std::vector<cv::Point2f> image;
    for (LaserBeam& b : list) {
        image.clear();
        if (!b.points.empty())
            use->projectPoints(b.points, image, true, false);
        float sx = 0.0f, sy = 0.0f;
        for (const cv::Point2f& q : image) {
            sx += q.x;
            sy += q.y;
        }
        const float inv = 1.0f / static_cast<float>(image.size());
        b.x = sx * inv;
        b.y = sy * inv;
        b.useCount = static_cast<int>(image.size());
    }
}

// Position and grouping depend on each other: the lines come from the grouped dots, and the
// grouping comes from projections through the current pose. Each pass therefore moves the
// projector and then sorts all dots afresh; the second pass starts from the better groups.
void VgProjector::updateProjectionsAndBeams(std::vector<LaserBeam>& list)
{
    cv::Mat R, t;
    for (int pass = 0; pass < 2; ++pass) {
        cv::Point3f P(0.0f, 0.0f, 0.0f);
        projectorSensor->getExtrinsicParameters(R, t);
        // A cv::Mat copy shares its data, so without clone the writes to t below would change this
        // one too and the logged shift would be 0.
        const cv::Mat before = t.clone();
        if (calcPosition(P, list)) {
            t.at<double>(0) = P.x;
            t.at<double>(1) = P.y;
            t.at<double>(2) = P.z;
            projectorSensor->setExtrinsicParameters(R, t);
        } else {
            KYR_LOG(5, L" no projector position found, the position is kept");
        }
        // The dots exist only inside the beams, so they are gathered before the list is cleared,
        // with points and records in the same order.
        std::vector<cv::Point3f> points;
        std::vector<DotInfoType> infos;
        for (const LaserBeam& b : list) {
            points.insert(points.end(), b.points.begin(), b.points.end());
            infos.insert(infos.end(), b.dotInfos.begin(), b.dotInfos.end());
        }
        list.clear();
        // These indices point into the list just emptied; addPoint3d collects them again while the
        // dots are sorted.
        longBeamIndices.clear();
        // Requires that beamListFrozen is not 1: starting from an empty list, a frozen run would
        // open no beam and lose every dot.
        addPointsToBeams(points, infos, list, nullptr);
        KYR_LOG(5, L"Projector position changed by %f m", cv::norm(t - before));
    }
    // Read back from the sensor, so the report shows the pose in force after both passes, also
    // when no new position was found. The values are the pose's translation t, not the optical
    // centre in the common frame.
    projectorSensor->getExtrinsicParameters(R, t);
    VgCalibrationReport::setValue<double>(L"Step1ProjectorPosX", t.at<double>(0));
    VgCalibrationReport::setValue<double>(L"Step1ProjectorPosY", t.at<double>(1));
    VgCalibrationReport::setValue<double>(L"Step1ProjectorPosZ", t.at<double>(2));
    KYR_LOG(5, L" estimated projector position on bright dot beams %f %f %f", t.at<double>(0), t.at<double>(1),
            t.at<double>(2));
}

} // namespace Kyr::Projector
