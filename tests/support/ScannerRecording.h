// The simulated scanner's recording for the per-frame program's run and
// benchmark: the path frames of the standard world at 640x480 (or at the
// scanner's own 1280x1024), each with its
// colour image, the sparse dots of the scanner (the projector's beams cast
// into the scene and seen by the colour camera, camera coordinates with
// 0.3 mm noise per axis) and the true world-to-camera pose. Rendered once per
// program; immutable afterwards.
#pragma once

#include "tests/support/SimWorldFixture.h"

#include "sim/world/DotPattern.h"
#include "sim/world/GroundTruth.h"
#include "sim/world/IrRenderer.h"

#include <opencv2/core.hpp>

#include <vector>

namespace tracking_test {

constexpr int kFrames = SimWorld::kPathFrames;
constexpr double kDotNoise = 0.0003; // metres, per axis
constexpr int kDotStep = 2;          // every second beam

struct Recorded {
    cv::Mat image;
    cv::Mat dots;       // rows u, v, x, y, z (camera coordinates)
    sim::Pose camera;   // world to colour camera
};

// Renders the first `count` frames of the recording.
inline std::vector<Recorded> renderRecording(bool vga, int count)
{
    const SimWorld& world = SimWorld::instance();
    const sim::ScannerRig& rig = vga ? world.vgaRig : world.rig;
    const sim::ColourRenderer& renderer = vga ? world.vga : world.colour;
    const cv::Size size = renderer.size();
    const sim::IrRenderer ir(rig, sim::makeDotPattern());
    std::vector<Recorded> out;
    for (int n = 0; n < count; ++n) {
        Recorded r;
        const sim::Pose rigPose = world.pose(n);
        sim::ColourExposure exposure;
        exposure.seed = static_cast<std::uint64_t>(n + 1);
        r.image = renderer.render(world.scene, rigPose, exposure).image;
        const cv::Matx33d& R = rig.color->rotation();
        r.camera = {R * rigPose.R, R * rigPose.t + rig.color->translation()};
        cv::RNG rng(static_cast<std::uint64_t>(n + 7));
        std::vector<cv::Vec<float, 5>> rows;
        const auto hits = ir.castBeams(world.scene, rigPose, sim::PatternState());
        for (std::size_t i = 0; i < hits.size(); i += kDotStep) {
            if (!hits[i].hit) continue;
            const auto pixel = sim::projectWorld(*rig.color, rigPose, hits[i].world);
            if (!pixel || pixel->x < 0 || pixel->y < 0 || pixel->x > size.width - 1 || pixel->y > size.height - 1)
                continue;
            if (!sim::visible(world.scene, *rig.color, rigPose, hits[i].world, 1e-4)) continue;
            const cv::Vec3d c = r.camera.R * hits[i].world + r.camera.t;
            rows.push_back({static_cast<float>(pixel->x), static_cast<float>(pixel->y),
                            static_cast<float>(c[0] + rng.gaussian(kDotNoise)),
                            static_cast<float>(c[1] + rng.gaussian(kDotNoise)),
                            static_cast<float>(c[2] + rng.gaussian(kDotNoise))});
        }
        r.dots = cv::Mat(static_cast<int>(rows.size()), 5, CV_32F, rows.data()).clone();
        out.push_back(std::move(r));
    }
    return out;
}

// The 640x480 recording, rendered once per program.
inline const std::vector<Recorded>& recording()
{
    static const std::vector<Recorded> frames = renderRecording(true, kFrames);
    return frames;
}

} // namespace tracking_test
