// A sequence of simulated colour frames for the tracking tests and benchmarks:
// the sequence's camera and sensor are the simulated colour camera's, each
// frame gets the rendered image of a rig pose, its colour pyramid (as the
// tracker takes it), its time stamp and, on demand, its true pose. The truth
// of a feature is the world point its first position sees; later frames are
// scored by where that point appears in them.
//
// Poses: sim::Pose is world to rig; a frame's camera is the colour camera
// (the rig pose followed by the sensor's extrinsics); the sequence's
// coordinates are the world's.
#pragma once

#include "tests/support/SimWorldFixture.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"

#include "KyrData/ColorData.h"
#include "sim/world/GroundTruth.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace tracking_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

// Pyramid settings of the tracker's defaults ("trackingKLTPyramids", "trackingKLTWinSize").
constexpr int kPyramidLevels = 4;
constexpr int kPyramidWindow = 27;

class TrackingWorld {
public:
    // `vga`: the 640x480 camera of the world, else the 1280x1024 one.
    explicit TrackingWorld(bool vga = true, bool noise = true)
        : world(SimWorld::instance()), rig(vga ? world.vgaRig : world.rig),
          renderer(vga ? world.vga : world.colour), m_noise(noise)
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->setName(Vek_1_1::String(L"Tracking"));
        cv::Mat K, D;
        rig.color->getBestFitCVModel(K, D);
        Vek_1_1::Mat4d<double> k = Vek_1_1::Mat4d<double>::identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) k(r, c) = K.at<double>(r, c);
        sequence->camera()->intrinsic(k);
        sequence->camera()->width(static_cast<std::uint32_t>(renderer.size().width));
        sequence->camera()->height(static_cast<std::uint32_t>(renderer.size().height));
        sequence->camera()->distortion(std::vector<double>(D.begin<double>(), D.end<double>()));
        sequence->cameraSensor(Tam::Sequence::SensorPtr(new Tam::SequenceCameraSensor(rig.color)));
    }

    // A frame of the rig pose, with its image and pyramid, added to the sequence.
    SmartPtr<Tam::Frame> addFrame(const sim::Pose& rigPose, std::uint32_t index, std::uint64_t timeMs)
    {
        sim::ColourExposure exposure;
        exposure.noise = m_noise;
        exposure.seed = index + 1;
        const SmartPtr<Tam::Frame> f = addImage(renderer.render(world.scene, rigPose, exposure).image, index, timeMs);
        m_poses[f.get()] = rigPose;
        return f;
    }
    // A frame of a given colour image (no truth).
    SmartPtr<Tam::Frame> addImage(const cv::Mat& bgr, std::uint32_t index, std::uint64_t timeMs)
    {
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(index);
        f->timestamp(timeMs);
        f->colorData()->colorImg() = bgr;
        f->colorData()->pyramid(0, kPyramidLevels, kPyramidWindow);
        sequence->add(f);
        return f;
    }
    // Path frame `n` of the world's scanning path (8 frames per second).
    SmartPtr<Tam::Frame> addPathFrame(int n, std::uint32_t index)
    {
        return addFrame(world.pose(n), index, static_cast<std::uint64_t>(std::llround(1000.0 * n / 8.0)) + 1000000);
    }

    const sim::Pose& rigPose(const Tam::Frame& f) const { return m_poses.at(&f); }
    sim::Pose cameraPose(const Tam::Frame& f) const
    {
        const sim::Pose& p = rigPose(f);
        const cv::Matx33d& R = rig.color->rotation();
        return {R * p.R, R * p.t + rig.color->translation()};
    }
    // Gives the frame its true pose (flag 0x1).
    void setTruePose(Tam::Frame& f) const { setPose(f, cameraPose(f)); }
    // Gives the frame the pose of a world-to-camera transform (flag 0x1). The
    // frame's transform holds the inverse: camera into sequence (world)
    // coordinates, its translation the camera centre.
    static void setPose(Tam::Frame& f, const sim::Pose& c)
    {
        const sim::Pose m = c.inverse();
        Vek_1_1::Mat4d<double> t = Vek_1_1::Mat4d<double>::identity();
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) t(r, k) = m.R(r, k);
            t(r, 3) = m.t[r];
        }
        f.setTrafoOut(t);
        f.flags(f.flags() | Tam::PoseValid);
    }

    // The world point a pixel of the frame sees.
    std::optional<cv::Vec3d> surfacePoint(const Tam::Frame& f, const cv::Point2d& pixel) const
    {
        return sim::surfacePoint(world.scene, *rig.color, rigPose(f), pixel);
    }
    // Where a world point appears in the frame, when it is visible there.
    std::optional<cv::Point2d> truePixel(const Tam::Frame& f, const cv::Vec3d& point) const
    {
        if (!sim::visible(world.scene, *rig.color, rigPose(f), point, 1e-4)) return std::nullopt;
        return sim::projectWorld(*rig.color, rigPose(f), point);
    }

    // The truth of every target that has a feature in `f` and none yet:
    // the world point its feature in `f` sees.
    void recordTruth(const SmartPtr<Tam::Frame>& f)
    {
        for (const auto& feature : sequence->featuresOf(f)) {
            if (m_truth.count(feature->target())) continue;
            const auto p = surfacePoint(*f, {feature->position().x, feature->position().y});
            if (p) m_truth[feature->target()] = *p;
        }
    }
    const cv::Vec3d* truthOf(const Tam::Uuid& target) const
    {
        const auto it = m_truth.find(target);
        return it == m_truth.end() ? nullptr : &it->second;
    }
    // Targets get their true positions in sequence coordinates (flag 0x1).
    void setTrueTargets() const
    {
        for (const auto& [id, point] : m_truth)
            if (Tam::Target* t = sequence->target(id)) {
                t->position({point[0], point[1], point[2]});
                t->flags(t->flags() | Tam::TargetFlag::Valid);
            }
    }

    // Where the targets of `f`'s features truly appear in it: for each
    // target, the image in `f` of its first observation's surface point.
    std::map<Tam::Uuid, cv::Point2d> trueTrack(const SmartPtr<Tam::Frame>& f) const
    {
        std::map<Tam::Uuid, cv::Point2d> out;
        for (const auto& feature : sequence->featuresOf(f))
            if (const cv::Vec3d* truth = truthOf(feature->target()))
                if (const auto pixel = truePixel(*f, *truth)) out[feature->target()] = *pixel;
        return out;
    }
    // Where the surface points of P's tracked features truly appear in C:
    // the truth of one tracking step, free of the drift of earlier steps.
    std::map<Tam::Uuid, cv::Point2d> trueStep(const SmartPtr<Tam::Frame>& P, const SmartPtr<Tam::Frame>& C) const
    {
        std::map<Tam::Uuid, cv::Point2d> out;
        for (const auto& feature : sequence->featuresOf(P)) {
            if (!(feature->flags() & Tam::FeatureFlag::Valid)) continue;
            if (const auto point = surfacePoint(*P, {feature->position().x, feature->position().y}))
                if (const auto pixel = truePixel(*C, *point)) out[feature->target()] = *pixel;
        }
        return out;
    }

    // Score of the tracked features of `f` against true positions of their targets.
    struct Score {
        int expected = 0;   // features of f whose true position lies in the image
        int tracked = 0;    // of them, tracked
        int wrong = 0;      // tracked more than 2 pixels from the truth
        double meanError = 0.0, p95Error = 0.0; // pixels, of the tracked ones within 2 pixels
        double share() const { return expected ? static_cast<double>(tracked) / expected : 0.0; }
    };
    Score score(const SmartPtr<Tam::Frame>& f, const std::map<Tam::Uuid, cv::Point2d>& truth) const
    {
        Score s;
        std::vector<double> errors;
        for (const auto& feature : sequence->featuresOf(f)) {
            const auto it = truth.find(feature->target());
            if (it == truth.end()) continue;
            const cv::Point2d& pixel = it->second;
            if (pixel.x < 0 || pixel.y < 0 || pixel.x > renderer.size().width - 1 ||
                pixel.y > renderer.size().height - 1)
                continue;
            ++s.expected;
            if (!(feature->flags() & Tam::FeatureFlag::Valid)) continue;
            ++s.tracked;
            const double e = std::hypot(feature->position().x - pixel.x, feature->position().y - pixel.y);
            if (e > 2.0) ++s.wrong;
            else errors.push_back(e);
        }
        if (!errors.empty()) {
            double sum = 0.0;
            for (double e : errors) sum += e;
            s.meanError = sum / static_cast<double>(errors.size());
            std::sort(errors.begin(), errors.end());
            s.p95Error = errors[static_cast<std::size_t>(0.95 * static_cast<double>(errors.size() - 1))];
        }
        return s;
    }
    Score score(const SmartPtr<Tam::Frame>& f) const { return score(f, trueTrack(f)); }

    const SimWorld& world;
    const sim::ScannerRig& rig;
    const sim::ColourRenderer& renderer;
    SmartPtr<Tam::Sequence> sequence;

private:
    bool m_noise;
    std::map<const Tam::Frame*, sim::Pose> m_poses;
    std::map<Tam::Uuid, cv::Vec3d> m_truth;
};

} // namespace tracking_test
