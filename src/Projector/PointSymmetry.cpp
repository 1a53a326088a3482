// Re-aiming the projector model and the point-symmetry test about a centre.
#include "src/Projector/VgProjector.h"

#include <cmath>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/PictureFile.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/Reconstruction/PlanarPointIndex.h"
#include "src/Projector/ProjectorOptions.h"

namespace Kyr::Projector {

namespace {

// Numbers the symmetry test's debug images.
int g_symmetryImageCounter = 0;

// The length must not be zero. The callers below meet this as long as the focal length is
// positive, since it keeps the z component of the first vector above zero.
cv::Vec3d unit(const cv::Vec3d& v) { return v * (1.0 / cv::norm(v)); }

} // namespace

// Builds the new axes as matrix rows: the ray through the point becomes z, x is chosen at right
// angles to it with no y part, and y completes the frame. The point (0, 0) gives the identity;
// with f = 1000, the point (1000, 0) gives z = (0.707, 0, 0.707) and x = (0.707, 0, -0.707). The
// previous rotation is replaced, not multiplied, and the translation is written back as read. With
// a null sensor, the model's own projectorSensor is changed.
int VgProjector::rotateProjectorToCenter(const cv::Point2f& point, const SensorPtr& sensor)
{
    const SensorPtr& use = sensor ? sensor : projectorSensor;
    cv::Mat R, T, K, D;
    use->getExtrinsicParameters(R, T);
    use->getBestFitCVModel(K, D);
    // One mean focal length puts the point's offsets and the ray's depth in the same unit.
    const double f = (K.at<double>(0, 0) + K.at<double>(1, 1)) / 2.0;
    const cv::Vec3d a = unit({point.x, point.y, f});
    const cv::Vec3d b = unit({a[2], 0.0, -a[0]});
    const cv::Vec3d c = unit(a.cross(b));
    const cv::Mat M = (cv::Mat_<double>(3, 3) << b[0], b[1], b[2], c[0], c[1], c[2], a[0], a[1], a[2]);
    use->setExtrinsicParameters(M, T);
    return 0;
}

// Turns a duplicate of the sensor towards the point, mirrors the projected beam positions through
// the origin and measures how well they meet other positions. A result of -1 means too few beams
// or no match, and matches then keeps the caller's value.
double VgProjector::getPointSymmetryRmsByCoordinate(const SensorPtr& sensor, cv::Point2f point, int& matches)
{
    // The rotation is set on a duplicate because rotateProjectorToCenter writes into the sensor it
    // is given.
    const SensorPtr aimed = (sensor ? sensor : projectorSensor)->duplicate();
    rotateProjectorToCenter(point, aimed);
    const bool debug = pluginOption<bool>(L"showSymmetryProjection");
    // Only the long beams take part; the debug image shows them all.
    std::vector<LaserBeam> copy;
    const std::vector<LaserBeam>& list = getUsedBeams();
    if (debug) {
        copy = list;
        updateProjections(copy, aimed);
    }
    std::vector<cv::Point2f> positions;
    if (debug) {
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].isLong)
                positions.emplace_back(copy[k].x, copy[k].y);
    } else {
        // The long beams' points in one projection, then each beam's mean.
        std::vector<cv::Point3f> points;
        // Each entry is one past a beam's last point in the joined list: beams with 3 and 2 points
        // give 3 and 5.
        std::vector<std::size_t> ends;
        for (const LaserBeam& b : list)
            if (b.isLong) {
                points.insert(points.end(), b.points.begin(), b.points.end());
                ends.push_back(points.size());
            }
        std::vector<cv::Point2f> image;
        if (!points.empty())
            aimed->projectPoints(points, image, true, false);
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            float sx = 0.0f, sy = 0.0f;
            for (std::size_t i = begin; i < end; ++i) {
                sx += image[i].x;
                sy += image[i].y;
            }
            const float inv = 1.0f / static_cast<float>(end - begin);
            positions.emplace_back(sx * inv, sy * inv);
            begin = end;
        }
    }
    // Set before the size check, so the number is also current when the test gives up.
    pointsNumber = static_cast<int>(positions.size());
    if (positions.size() < 100)
        return -1.0;

    const Kyr::Tools::PlanarPointIndex index(positions);
    double sum = 0.0;
    int found = 0;
    std::vector<int> hits;
    std::vector<float> d2;
    for (const cv::Point2f& p : positions) {
        // Querying the left half is enough, because the partner of a left position lies on the
        // right; otherwise each pair would be counted twice. Positions with x exactly 0 are still
        // queried.
        if (p.x > 0.0f)
            continue;
        const cv::Point2f q(-p.x, -p.y);
        // The position (-200, 50) is looked up at (200, -50), within a distance of 1. The limit of
        // 10 leaves room to tell one neighbour from several; an ambiguous position is logged and
        // adds nothing to the sum.
        const int n = index.radiusSearch(q, 1.0f, 10, hits, d2);
        if (n == 1) {
            const cv::Point2f m = positions[static_cast<std::size_t>(hits[0])];
            const float dx = q.x - m.x, dy = q.y - m.y;
            // A partner at (200.3, -50.4) for the query (200, -50) adds 0.09 + 0.16 = 0.25; as the
            // sole match it would give an RMS of 0.5.
            sum += static_cast<double>(dx * dx + dy * dy);
            ++found;
        } else if (n >= 2) {
            KYR_LOG(5, L"More than one neighbor at symmetry test found. Should not happen!");
        }
    }
    const double rms = found > 0 ? std::sqrt(sum / found) : -1.0;
    // Drawn before the check for no matches, so a failed test also leaves an image, with -1 as its
    // RMS.
    if (debug)
        drawSymmetryImage(copy, rms, found);
    if (found == 0)
        return -1.0;
    matches = found;
    return rms;
}

// Uses the image position stored in the beam, so that must be up to date before the call.
double VgProjector::getPointSymmetryRmsByBeam(const SensorPtr& sensor, const LaserBeam& beam, int& matches)
{
    return getPointSymmetryRmsByCoordinate(sensor, cv::Point2f(beam.x, beam.y), matches);
}

void VgProjector::drawSymmetryImage(const std::vector<LaserBeam>& list, double rms, int matches) const
{
    // The symmetry centre is drawn in the middle, at (800, 600): a beam at (-200, 50) lands on
    // pixel (600, 650).
    cv::Mat img = cv::Mat::zeros(1200, 1600, CV_8UC3);
    cv::line(img, {0, 600}, {1600, 600}, {100, 100, 100}, 1, cv::LINE_8);
    cv::line(img, {800, 0}, {800, 1200}, {100, 100, 100}, 1, cv::LINE_8);
    for (const LaserBeam& b : list) {
        const cv::Point at(static_cast<int>(std::lround(b.x + 800.0)), static_cast<int>(std::lround(b.y + 600.0)));
        if (b.useCount > 1)
            cv::circle(img, at, 2, useCountColour(b.useCount), 0, cv::LINE_8);
        if (step < Step::CentralBeam && b.isLong)
            cv::circle(img, at, 4, {255, 0, 0}, 0, cv::LINE_8);
    }
    char text[128];
    std::snprintf(text, sizeof text, "RMS: %f, Symmetry matches found: %d", rms, matches);
    RenderTools::drawText(img, Vek_1_1::String(std::string_view(text)), {80, 80}, {128, 128, 128}, 1.0, 2);
    // The counter advances even when no folder is set, so file numbers count drawn images, not
    // written ones.
    const int number = g_symmetryImageCounter++;
    // The images go into a folder of the run's own choosing, never a fixed one.
    if (debugImageFolder.length() == 0)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "proj%06d.jpg", number);
    // A debug image that cannot be written is not reported.
    (void)RenderTools::writePicture(std::filesystem::path(debugImageFolder.stringAnsi()) / name, img);
}

// On entry center.z holds the wanted depth; on success all of center is overwritten with the
// result. Both failure returns leave it as it was.
int VgProjector::estimateCenterByCentralBeam(cv::Point3f& center, const std::vector<cv::Point3f>& points) const
{
    if (points.size() < 2)
        return -1;
    cv::Vec6f line;
    // The Huber distance limits the pull of stray points on the line. The result holds the
    // direction first, then a point on the line.
    cv::fitLine(points, line, cv::DIST_HUBER, 0.5, 0.001, 0.001);
    const float vx = line[0], vy = line[1], vz = line[2], x0 = line[3], y0 = line[4], z0 = line[5];
    // A track without depth extent does not reach the depth asked for.
    if (!(std::abs(vz) > 1e-6f))
        return -1;
    // Steps along the line to the wanted depth: with z0 = 1, vz = 0.5 and a depth of 2, t is 2.
    const float t = (center.z - z0) / vz;
    const cv::Vec3d P(static_cast<float>(static_cast<double>(vx) * t) + x0,
                      static_cast<float>(static_cast<double>(vy) * t) + y0,
                      static_cast<float>(static_cast<double>(vz) * t) + z0);
    // The negated, rotated point is the translation that brings P to the origin once the sensor's
    // rotation is applied.
    const cv::Vec3d c = -(projectorSensor->rotation() * P);
    center = cv::Point3f(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    return 0;
}

} // namespace Kyr::Projector
