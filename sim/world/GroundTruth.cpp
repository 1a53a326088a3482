/*
 * Answers geometric questions about a view by projecting world points into the camera and casting
 * rays back through the scene. Projection marks points behind the camera with NaN, and the
 * visibility test rejects those first, then points off the image, then hidden ones. Edges and
 * markers are sampled as world points and pass through this same chain. The two flow functions
 * differ in where their world points come from: one casts a ray per point of view A, the other
 * reads the points stored in A's truth.
 */
#include "sim/world/GroundTruth.h"

#include "sim/world/RingMarker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "Parallel/ParallelRanges.h"

namespace sim {

namespace {

// Both borders are inclusive: an image 640 wide accepts x = 639 and rejects 639.2. NaN fails the
// comparisons and counts as outside.
bool inImage(const Camera& camera, const cv::Point2d& p)
{
    const cv::Size size = camera.imageSize();
    return p.x >= 0 && p.y >= 0 && p.x <= size.width - 1 && p.y <= size.height - 1;
}

double cameraZ(const Camera& camera, const cv::Vec3d& rigPoint)
{
    return (camera.rotation() * rigPoint + camera.translation())[2];
}

// Pixels of world points; NaN for points behind the camera.
std::vector<cv::Point2d> projectAll(const Camera& camera, const Pose& rigPose, const std::vector<cv::Vec3d>& world)
{
    std::vector<cv::Point3d> rig;
    std::vector<std::size_t> index;
    rig.reserve(world.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        const cv::Vec3d p = rigPose.apply(world[i]);
        // Points at or behind the camera plane must go before projection, since the perspective
        // division could give them a plausible pixel.
        if (cameraZ(camera, p) > 0) {
            rig.emplace_back(p[0], p[1], p[2]);
            index.push_back(i);
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<cv::Point2d> out(world.size(), cv::Point2d(nan, nan)), projected;
    camera.projectPoints(rig, projected, true, false);
    // Puts the results back in input order: if the second of three points is behind the camera,
    // index is {0, 2} and out[1] stays NaN.
    for (std::size_t k = 0; k < index.size(); ++k)
        out[index[k]] = projected[k];
    return out;
}

// The ray runs one metre past the point so that it can meet the surface the point lies on. That
// hit does not hide the point, because it is no more than the tolerance in front: for a point at 2
// m, a hit at 1.5 m hides it and one at 2 m does not.
bool unhidden(const Scene& scene, const cv::Vec3d& centre, const cv::Vec3d& world, double tolerance)
{
    const cv::Vec3d d = world - centre;
    const double length = cv::norm(d);
    // A point at the camera centre gives no ray direction; it counts as hidden, before the
    // division by length.
    if (length <= 0)
        return false;
    const Hit hit = scene.intersect(centre, d / length, 1e-9, length + 1.0);
    return !hit.valid() || hit.distance > length - tolerance;
}

// A projected point (NaN behind the camera) inside the image and not hidden.
bool seen(const Scene& scene, const Camera& camera, const cv::Vec3d& centre, const cv::Vec3d& world,
          const cv::Point2d& pixel, double tolerance)
{
    // The order matters for cost: a ray is cast only for points that project inside the image.
    return std::isfinite(pixel.x) && inImage(camera, pixel) && unhidden(scene, centre, world, tolerance);
}

} // namespace

cv::Vec3d cameraCentre(const Camera& camera, const Pose& rigPose)
{
    return rigPose.inverse().apply(camera.center());
}

std::optional<cv::Point2d> projectWorld(const Camera& camera, const Pose& rigPose, const cv::Vec3d& world)
{
    const cv::Point2d p = projectAll(camera, rigPose, {world})[0];
    if (!std::isfinite(p.x))
        return std::nullopt;
    return p;
}

bool visible(const Scene& scene, const Camera& camera, const Pose& rigPose, const cv::Vec3d& world, double tolerance)
{
    const std::optional<cv::Point2d> p = projectWorld(camera, rigPose, world);
    return p && seen(scene, camera, cameraCentre(camera, rigPose), world, *p, tolerance);
}

std::optional<cv::Vec3d> surfacePoint(const Scene& scene, const Camera& camera, const Pose& rigPose,
                                      const cv::Point2d& pixel)
{
    std::vector<cv::Point3d> directions;
    camera.rayReconstruction(std::vector<cv::Point2d>{pixel}, directions, false);
    const Pose rigToWorld = rigPose.inverse();
    // The reconstructed ray is in camera coordinates. The transposed rotation takes it to the rig
    // and the inverse pose to the world; being a direction, it gets no translation.
    const cv::Vec3d d = cv::normalize(rigToWorld.R * camera.rotation().t() *
                                      cv::Vec3d(directions[0].x, directions[0].y, directions[0].z));
    const Hit hit = scene.intersect(cameraCentre(camera, rigPose), d);
    if (!hit.valid())
        return std::nullopt;
    return hit.point;
}

std::vector<EdgeView> visibleEdges(const Scene& scene, const Camera& camera, const Pose& rigPose, double stepPx,
                                   double minLengthPx)
{
    const cv::Vec3d centre = cameraCentre(camera, rigPose);
    std::vector<EdgeView> out;
    for (const SceneEdge& e : scene.edges()) {
        const std::vector<cv::Point2d> ends = projectAll(camera, rigPose, {e.a, e.b});
        // With an end behind the camera the length in pixels is unknown, so 2000 is assumed.
        const double lengthPx = std::isfinite(ends[0].x) && std::isfinite(ends[1].x) ? cv::norm(ends[0] - ends[1]) : 2000.0;
        // An edge 100 px long at a step of 1 gets 101 samples. At least 2 are needed for the
        // division by n - 1 below, and the floor of 0.01 keeps a zero step from dividing by zero.
        const int n = std::clamp(static_cast<int>(std::ceil(lengthPx / std::max(stepPx, 0.01))) + 1, 2, 20000);
        std::vector<cv::Vec3d> samples(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            samples[static_cast<std::size_t>(k)] = e.a + (e.b - e.a) * (static_cast<double>(k) / (n - 1));
        const std::vector<cv::Point2d> pixels = projectAll(camera, rigPose, samples);
        // Chars rather than bools, because vector<bool> packs neighbours into shared bytes and the
        // threads below write neighbouring elements.
        std::vector<char> shown(samples.size());
        parallel::forEachRange(samples.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k != end; ++k)
                shown[k] = seen(scene, camera, centre, samples[k], pixels[k], 1e-7);
        }, 64);
        // Collects runs of visible samples: the flags 0 1 1 1 0 1 1 give one part from sample 1 to
        // 3 and another from 5 to 6. A single visible sample makes a part of zero length, which
        // any positive minLengthPx removes.
        for (std::size_t k = 0; k < samples.size();) {
            if (!shown[k]) {
                ++k;
                continue;
            }
            std::size_t last = k;
            while (last + 1 < samples.size() && shown[last + 1])
                ++last;
            EdgeView v;
            v.edge = e;
            v.a = samples[k];
            v.b = samples[last];
            v.imageA = pixels[k];
            v.imageB = pixels[last];
            // The edge lies in the planes of both its faces, so the signs below are the same from
            // any point on it; the midpoint is as good as another.
            const cv::Vec3d toCamera = centre - (v.a + v.b) * 0.5;
            const bool front0 = scene.faceNormal(e.surface, e.faces[0]).dot(toCamera) > 0;
            const bool front1 = scene.faceNormal(e.surface, e.faces[1]).dot(toCamera) > 0;
            v.silhouette = front0 != front1;
            if (cv::norm(v.imageA - v.imageB) >= minLengthPx)
                out.push_back(v);
            k = last + 1;
        }
    }
    return out;
}

std::vector<MarkerView> visibleMarkers(const Scene& scene, const Camera& camera, const Pose& rigPose)
{
    constexpr int kOutline = 64;
    const cv::Vec3d centre = cameraCentre(camera, rigPose);
    std::vector<MarkerView> out;
    const std::vector<RingMarker>& markers = scene.markers();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const RingMarker& m = markers[i];
        if (m.normal.dot(centre - m.centre) <= 0)
            continue; // seen from behind
        // Later code relies on this order: index 0 is the centre, 1 to 64 the outline of the
        // centre dot, 65 to 128 the outer extent.
        std::vector<cv::Vec3d> points{m.centre};
        for (double radius : {1.0, RingMarkerGeometry::kExtentFactor})
            for (int k = 0; k < kOutline; ++k) {
                const double a = 2.0 * std::numbers::pi * k / kOutline;
                points.push_back(m.world(cv::Point2d(radius * std::cos(a), radius * std::sin(a))));
            }
        const std::vector<cv::Point2d> pixels = projectAll(camera, rigPose, points);
        // The centre alone decides; a marker whose rim is hidden by something is still reported.
        if (!seen(scene, camera, centre, m.centre, pixels[0], 1e-7))
            continue;
        MarkerView v;
        v.code = m.code;
        v.marker = static_cast<int>(i);
        v.centre = m.centre;
        v.image = pixels[0];
        std::vector<cv::Point2f> dot;
        for (int k = 1; k <= kOutline; ++k)
            if (std::isfinite(pixels[static_cast<std::size_t>(k)].x))
                dot.emplace_back(pixels[static_cast<std::size_t>(k)]);
        // fitEllipse needs at least five points; with fewer, the ellipse keeps its default value.
        if (dot.size() >= 5)
            v.dot = cv::fitEllipse(dot);
        // Tests the outer circle against the image borders and not for occlusion, so a complete
        // marker may still be partly covered.
        v.complete = std::all_of(pixels.begin() + kOutline + 1, pixels.end(), [&](const cv::Point2d& p) {
            return std::isfinite(p.x) && inImage(camera, p);
        });
        out.push_back(v);
    }
    return out;
}

std::vector<std::optional<cv::Point2d>> pointFlow(const Scene& scene, const Camera& camera, const Pose& poseA,
                                                  const Pose& poseB, const std::vector<cv::Point2d>& pointsA)
{
    std::vector<cv::Point3d> directions;
    camera.rayReconstruction(pointsA, directions, false);
    const cv::Matx33d toWorld = poseA.inverse().R * camera.rotation().t();
    const cv::Vec3d centreA = cameraCentre(camera, poseA), centreB = cameraCentre(camera, poseB);
    std::vector<cv::Vec3d> world(pointsA.size());
    std::vector<char> hit(pointsA.size(), 0);
    parallel::forEachRange(pointsA.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) {
            const cv::Point3d& d = directions[i];
            const Hit h = scene.intersect(centreA, cv::normalize(toWorld * cv::Vec3d(d.x, d.y, d.z)));
            // A ray that meets nothing still leaves an entry in world, which is projected with the
            // rest; this flag keeps it out of the result.
            hit[i] = h.valid();
            world[i] = h.point;
        }
    }, 64);
    const std::vector<cv::Point2d> pixels = projectAll(camera, poseB, world);
    std::vector<std::optional<cv::Point2d>> out(pointsA.size());
    parallel::forEachRange(pointsA.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i)
            if (hit[i] && seen(scene, camera, centreB, world[i], pixels[i], 1e-7))
                out[i] = pixels[i];
    }, 64);
    return out;
}

cv::Mat flowField(const Scene& scene, const Camera& camera, const ViewTruth& truthA, const Pose& poseB)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Starts as NaN throughout, so pixels without a surface or hidden in view B need no further
    // handling.
    cv::Mat flow(truthA.points.size(), CV_32FC2, cv::Scalar(nan, nan));
    const cv::Vec3d centreB = cameraCentre(camera, poseB);
    parallel::forEachRange(static_cast<std::size_t>(truthA.points.rows), [&](std::size_t begin, std::size_t end) {
        std::vector<cv::Vec3d> world;
        std::vector<int> columns;
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            world.clear();
            columns.clear();
            const auto* points = truthA.points.ptr<cv::Vec3f>(y);
            for (int x = 0; x < truthA.points.cols; ++x)
                if (std::isfinite(points[x][0])) {
                    world.emplace_back(points[x]);
                    columns.push_back(x);
                }
            const std::vector<cv::Point2d> pixels = projectAll(camera, poseB, world);
            auto* row = flow.ptr<cv::Vec2f>(y);
            // The tolerance is looser than the 1e-7 used elsewhere because the truth holds floats:
            // rounding a coordinate between 2 and 4 m can move it by 1.2e-7 m, enough for a
            // surface to hide its own point.
            for (std::size_t k = 0; k < world.size(); ++k)
                if (seen(scene, camera, centreB, world[k], pixels[k], 1e-5))
                    row[columns[k]] = cv::Vec2f(static_cast<float>(pixels[k].x - columns[k]), static_cast<float>(pixels[k].y - y));
        }
    });
    return flow;
}

} // namespace sim
