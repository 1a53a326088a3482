/*
 * Simulates infrared frames by casting the projector's beams into the scene, projecting the hits
 * into a camera and adding a spot for those it can see to an ambient image, with noise and 8-bit
 * rounding last. The beam cast does not depend on the camera, so one cast can serve both channels
 * through the render overload that takes beams. The constructor prepares a coarse grid of camera
 * rays per infrared channel, which the ambient image needs. Parallel loops write to separate
 * elements or rows, while the spots, which may overlap, are added in one thread.
 */
#include "sim/world/IrRenderer.h"

#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "Parallel/ParallelRanges.h"

namespace sim {

namespace {

// At this power and pulse length the dot strength equals dotGain; half of both gives a quarter of
// it.
constexpr double kReferencePower = 150.0;
constexpr double kReferenceExposureMs = 5.0;

cv::Vec3d toVec(const cv::Point3d& p) { return {p.x, p.y, p.z}; }

// Per-row noise stream: the same seed gives the same image on any thread count.
std::uint64_t rowSeed(std::uint64_t seed, int channel, int row)
{
    // Rows of different channels get different inputs as long as an image has at most 4099 rows:
    // channel 0 ends at 4099 and channel 1 starts at 4100.
    return mix64(seed + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(channel * 4099 + row + 1));
}

} // namespace

IrRenderer::IrRenderer(ScannerRig rig, DotPattern pattern) : m_rig(std::move(rig)), m_pattern(std::move(pattern))
{
    for (auto [channel, rays] : {std::pair{VgCaptureCalibration::kIr0, &m_rays0},
                                 std::pair{VgCaptureCalibration::kIr1, &m_rays1}}) {
        const auto& sensor = *m_rig.sensor(channel);
        const cv::Size size = sensor.imageSize();
        // Rounds up and adds one, so that the last pixel has a sample on both sides: 640 pixels at
        // a step of 4 give 161 samples, at 0 to 640.
        rays->size = cv::Size((size.width + rays->step - 1) / rays->step + 1, (size.height + rays->step - 1) / rays->step + 1);
        std::vector<cv::Point2d> pixels;
        pixels.reserve(static_cast<std::size_t>(rays->size.area()));
        for (int y = 0; y < rays->size.height; ++y)
            for (int x = 0; x < rays->size.width; ++x)
                pixels.emplace_back(x * rays->step, y * rays->step);
        std::vector<cv::Point3d> directions;
        // The rays stay in camera coordinates, so they hold for any rig pose and are computed
        // once.
        sensor.rayReconstruction(pixels, directions, false);
        rays->directions.resize(directions.size());
        std::transform(directions.begin(), directions.end(), rays->directions.begin(), toVec);
    }
}

const IrRenderer::CoarseRays& IrRenderer::coarseRays(int channel) const
{
    if (channel == VgCaptureCalibration::kIr0)
        return m_rays0;
    if (channel == VgCaptureCalibration::kIr1)
        return m_rays1;
    throw std::invalid_argument("not an infrared camera channel");
}

std::vector<BeamHit> IrRenderer::castBeams(const Scene& scene, const Pose& rigPose, const PatternState& state) const
{
    const std::vector<cv::Point2d> coords = m_pattern.effectiveCoordinates(state);
    const Pose rigToWorld = rigPose.inverse();
    const auto& projector = *m_rig.projector;
    const cv::Matx33d toWorld = rigToWorld.R * projector.rotation().t();
    const cv::Vec3d origin = rigToWorld.apply(projector.center());
    std::vector<BeamHit> hits(coords.size());
    parallel::forEachRange(coords.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) {
            BeamHit& h = hits[i];
            // Set for misses too: the result has one entry per beam, in pattern order.
            h.beam = static_cast<int>(i);
            if (!std::isfinite(coords[i].x) || !std::isfinite(coords[i].y))
                continue;
            // The pattern's focal length is 1000, so a beam at (100, 0) leaves along (0.1, 0, 1),
            // about 5.7 degrees off the axis.
            const cv::Vec3d d = cv::normalize(toWorld * cv::Vec3d(coords[i].x / 1000.0, coords[i].y / 1000.0, 1.0));
            const Hit hit = scene.intersect(origin, d);
            if (!hit.valid())
                continue;
            h.hit = true;
            h.world = hit.point;
            h.normal = hit.normal;
            h.albedo = hit.albedo;
        }
    }, 256);
    return hits;
}

cv::Mat IrRenderer::ambientImage(int channel, const Scene& scene, const Pose& rigPose, const IrExposure& exposure) const
{
    const auto& sensor = *m_rig.sensor(channel);
    const cv::Size size = sensor.imageSize();
    // The zero image is a fresh one, as render adds its spots in place.
    if (exposure.ambient <= 0 || scene.empty())
        return cv::Mat::zeros(size, CV_32F);
    const CoarseRays& rays = coarseRays(channel);
    const Pose rigToWorld = rigPose.inverse();
    const cv::Matx33d toWorld = rigToWorld.R * sensor.rotation().t();
    const cv::Vec3d origin = rigToWorld.apply(sensor.center());
    // Ambient light builds up over the whole exposure, unlike the laser's, which is limited to its
    // pulse.
    const double level = exposure.ambient * exposure.exposureMs;
    cv::Mat coarse(rays.size, CV_32F);
    parallel::forEachRange(static_cast<std::size_t>(rays.size.height), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            auto* row = coarse.ptr<float>(y);
            for (int x = 0; x < rays.size.width; ++x) {
                const cv::Vec3d d = toWorld * rays.directions[static_cast<std::size_t>(y * rays.size.width + x)];
                const Hit hit = scene.intersect(origin, d);
                // The absolute value makes the brightness independent of which way the normal
                // points.
                row[x] = hit.valid() ? static_cast<float>(level * hit.albedo * std::abs(hit.normal.dot(d))) : 0.0f;
            }
        }
    });
    // The coarse grid samples every step-th pixel; stretch it so that its
    // samples land on those pixels again.
    cv::Mat full;
    // Coarse sample i lands on pixel i * step. At a step of 4, pixel 13 takes three quarters of
    // sample 3 and one quarter of sample 4.
    const cv::Matx23d affine(rays.step, 0, 0, 0, rays.step, 0);
    cv::warpAffine(coarse, full, affine, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return full;
}

IrImage IrRenderer::render(int channel, const Scene& scene, const Pose& rigPose, const IrExposure& exposure) const
{
    if (!exposure.laserOn || exposure.laserPower <= 0)
        return render(channel, scene, rigPose, exposure, {});
    return render(channel, scene, rigPose, exposure, castBeams(scene, rigPose, exposure.pattern));
}

// The beams must come from castBeams with the same scene and rig pose, because their world points
// are projected and tested for occlusion with the ones given here. The pattern state in the
// exposure is not read.
IrImage IrRenderer::render(int channel, const Scene& scene, const Pose& rigPose, const IrExposure& exposure,
                           const std::vector<BeamHit>& beams) const
{
    const auto& sensor = *m_rig.sensor(channel);
    coarseRays(channel); // checks the channel
    const cv::Size size = sensor.imageSize();
    cv::Mat signal = ambientImage(channel, scene, rigPose, exposure);

    IrImage result;
    const bool laser = exposure.laserOn && exposure.laserPower > 0;
    if (laser && !beams.empty()) {
        // A 2 ms pulse in a 5 ms exposure counts as 2 ms, an 8 ms pulse as 5 ms; a pulse of 0
        // means the laser is on throughout.
        const double pulse = exposure.pulseMs > 0 ? std::min(exposure.exposureMs, exposure.pulseMs) : exposure.exposureMs;
        const double strength = exposure.dotGain * (exposure.laserPower / kReferencePower) * (pulse / kReferenceExposureMs);
        const Pose rigToWorld = rigPose.inverse();
        const cv::Vec3d camera = rigToWorld.apply(sensor.center());

        // World points of the hits in rig coordinates for projection.
        std::vector<cv::Point3d> rigPoints;
        std::vector<int> index;
        rigPoints.reserve(beams.size());
        for (std::size_t i = 0; i < beams.size(); ++i) {
            if (!beams[i].hit)
                continue;
            const cv::Vec3d p = rigPose.apply(beams[i].world);
            rigPoints.emplace_back(p[0], p[1], p[2]);
            index.push_back(static_cast<int>(i));
        }
        std::vector<cv::Point2d> image;
        sensor.projectPoints(rigPoints, image, true, false);

        // Visibility from the camera, in parallel; the spots are drawn afterwards in beam order.
        std::vector<DotTruth> candidates(index.size());
        std::vector<char> visible(index.size(), 0);
        // Dots centred up to 4 pixels outside are kept, since part of their spot can still reach
        // into the image.
        const double margin = 4.0;
        parallel::forEachRange(index.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k != end; ++k) {
                const BeamHit& h = beams[static_cast<std::size_t>(index[k])];
                const cv::Point2d& u = image[k];
                // Written as a negated conjunction so that a NaN pixel is skipped as well.
                if (!(u.x > -margin && u.y > -margin && u.x < size.width - 1 + margin && u.y < size.height - 1 + margin))
                    continue;
                const cv::Vec3d inCamera = sensor.rotation() * cv::Vec3d(rigPoints[k].x, rigPoints[k].y, rigPoints[k].z) +
                                           sensor.translation();
                // The pixel test is not enough, because a point behind the camera may still
                // project into the image.
                if (inCamera[2] <= 0)
                    continue;
                const cv::Vec3d toCamera = camera - h.world;
                const double distance = cv::norm(toCamera);
                const double facing = h.normal.dot(toCamera) / distance;
                // Drops surfaces turned away or seen edge-on first, which saves their occlusion
                // ray.
                if (facing <= 0 || scene.occluded(h.world, camera))
                    continue;
                DotTruth& t = candidates[k];
                t.beam = h.beam;
                t.image = u;
                t.world = cv::Point3d(h.world[0], h.world[1], h.world[2]);
                t.bright = m_pattern.isBright(h.beam);
                // The signal falls with the square of the distance to the camera: a dot at 2 m has
                // a quarter of the peak it has at 1 m. The facing angle does not enter.
                t.peak = strength * m_pattern.brightness(h.beam) * h.albedo / (distance * distance);
                visible[k] = 1;
            }
        }, 128);

        const double sigma = exposure.psfSigma;
        const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
        const double root2s = std::sqrt(2.0) * sigma;
        // The spot is a product of a column and a row weight, so a radius of 4 needs 9 weights per
        // axis instead of 81 separate integrals.
        std::vector<double> wx(static_cast<std::size_t>(2 * radius + 1)), wy(wx.size());
        result.dots.reserve(index.size());
        // Kept serial and in beam order: overlapping spots add to the same floats, so threads
        // would race and another order could round differently.
        for (std::size_t k = 0; k < index.size(); ++k) {
            if (!visible[k])
                continue;
            const DotTruth& t = candidates[k];
            const int cx = static_cast<int>(std::lround(t.image.x)), cy = static_cast<int>(std::lround(t.image.y));
            // Each pixel integrates the spot over its area; the peak is that of the spot itself.
            const double scale = std::sqrt(CV_PI / 2.0) * sigma;
            // The scaled difference of two erf values is the integral of the Gaussian across one
            // pixel. With a sigma of 1.3 and the dot on a pixel centre, that pixel's weight is
            // about 0.976 per axis, so it receives about 0.95 of the peak.
            for (int o = -radius; o <= radius; ++o) {
                const double dx = cx + o - t.image.x, dy = cy + o - t.image.y;
                wx[static_cast<std::size_t>(o + radius)] = scale * (std::erf((dx + 0.5) / root2s) - std::erf((dx - 0.5) / root2s));
                wy[static_cast<std::size_t>(o + radius)] = scale * (std::erf((dy + 0.5) / root2s) - std::erf((dy - 0.5) / root2s));
            }
            for (int j = -radius; j <= radius; ++j) {
                const int y = cy + j;
                if (y < 0 || y >= size.height)
                    continue;
                auto* row = signal.ptr<float>(y);
                const double a = t.peak * wy[static_cast<std::size_t>(j + radius)];
                for (int i = -radius; i <= radius; ++i) {
                    const int x = cx + i;
                    if (x >= 0 && x < size.width)
                        row[x] += static_cast<float>(a * wx[static_cast<std::size_t>(i + radius)]);
                }
            }
            // Dots in the margin have been drawn by now but stay out of the ground truth.
            if (t.image.x >= 0 && t.image.y >= 0 && t.image.x <= size.width - 1 && t.image.y <= size.height - 1)
                result.dots.push_back(t);
        }
    }

    result.image.create(size, CV_8UC1);
    parallel::forEachRange(static_cast<std::size_t>(size.height), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            cv::RNG rng(rowSeed(exposure.seed, channel, y));
            const float* in = signal.ptr<float>(y);
            auto* out = result.image.ptr<std::uint8_t>(y);
            for (int x = 0; x < size.width; ++x) {
                const double s = in[x];
                // Read and shot noise add as variances: a readNoise of 2, a shotNoise of 0.5 and a
                // signal of 100 give sqrt(4 + 50), about 7.3.
                const double sd = std::sqrt(exposure.readNoise * exposure.readNoise + exposure.shotNoise * std::max(0.0, s));
                // Rounds and clamps to 0 to 255, so in dark areas the negative half of the noise
                // becomes 0.
                out[x] = cv::saturate_cast<std::uint8_t>(s + sd * rng.gaussian(1.0));
            }
        }
    });
    return result;
}

} // namespace sim
