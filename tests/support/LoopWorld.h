// A finished recording of one loop of the simulated scanning path, built
// from the truth instead of being tracked, so the loop closing meets a known
// answer: every `pathStep`-th path frame becomes a frame (key frames every
// `keyEvery`, with rendered colour images), each frame starts
// `targetsPerFrame` targets at surface points it sees, and the targets are
// observed (image position with noise, own 3-D point with noise, flags 0x1
// and 0x4) only by the frames within `window` of it, as tracking would. So
// the end of the loop, which sees the start's place again, shares no target
// with the start. Every frame has the scanner's sparse depth (a pixel grid
// of surface points with noise) and the sequence is a depth recording.
//
// Drift: frame i of n gets its true camera pose followed by a world-side
// drift D(s), s = i / (n - 1): a turn about the vertical through the first
// camera centre by s * driftDeg and a shift by s * driftShift. Targets sit
// where their first frame's drifted pose puts them.
#pragma once

#include "tests/support/TrackingWorld.h"

#include "src/DataStructures/Features.h"
#include "src/Tracking/Point3dFinderSEQ.h"

#include "KyrData/DepthData.h"

#include <Eigen/Geometry>

#include <opencv2/core.hpp>

#include <random>
#include <vector>

namespace tracking_test {

struct LoopConfig {
    int loopFrames = SimWorld::kPathFrames; // frames of one loop of the path (seed 3, as the world's)
    int pathStep = 4;
    int keyEvery = 2;
    int window = 5;
    int targetsPerFrame = 30;
    double driftDeg = 2.0;
    cv::Vec3d driftShift{0.02, -0.01, 0.015}; // metres at the end of the loop
    double pixelNoise = 0.3;                  // pixels
    double depthNoise = 0.0003;               // metres per axis
    bool images = true;                       // render the key frames' images
};

class LoopWorld {
public:
    using FramePtr = SmartPtr<Tam::Frame>;

    explicit LoopWorld(const LoopConfig& config = {})
        : cfg(config), tw(true, true), path([&] {
              KyrSim::ScanPathConfig c;
              c.frames = config.loopFrames;
              c.seed = 3;
              return c;
          }()),
          rng(17)
    {
        tw.sequence->flags(tw.sequence->flags() | Tam::Sequence::DepthDelivered);
        const int n = cfg.loopFrames / cfg.pathStep;
        for (int i = 0; i < n; ++i) addFrame(i, n);
        pivot = cameraToWorld(0).t;
        for (int i = 0; i < n; ++i) addTargets(i);
        for (int i = 0; i < n; ++i) {
            TrackingWorld::setPose(*frames[static_cast<std::size_t>(i)], drifted(i));
            Kyr::Tools::Point3dFinderSEQ::linearizeFrame(tw.sequence, frames[static_cast<std::size_t>(i)]);
        }
    }

    bool isKey(int i) const { return i % cfg.keyEvery == 0 || i + 1 == static_cast<int>(frames.size()); }
    const sim::Pose& truth(int i) const { return cameras[static_cast<std::size_t>(i)]; } // world to camera

    // Camera to world of the frame's current pose, as a pose.
    static sim::Pose estimated(const Tam::Frame& f)
    {
        const Vek_1_1::Mat4d<double> m = f.getTrafoOut();
        sim::Pose p;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) p.R(r, c) = m(r, c);
            p.t[r] = m(r, 3);
        }
        return p;
    }

    // Position error (metres) of the last frame relative to the first:
    // where the last camera sits seen from the first, estimated against true.
    double endToStartError() const
    {
        const sim::Pose a = estimated(*frames.front()), b = estimated(*frames.back());
        const sim::Pose ta = truth(0).inverse(), tb = truth(static_cast<int>(frames.size()) - 1).inverse();
        const cv::Vec3d est = a.R.t() * (b.t - a.t);
        const cv::Vec3d real = ta.R.t() * (tb.t - ta.t);
        return cv::norm(est - real);
    }

    // Absolute trajectory error (RMS, metres) of the posed frames' camera
    // centres after the best rigid alignment to the truth.
    double ate() const
    {
        std::vector<int> posed;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i]->flags() & Tam::PoseValid) posed.push_back(static_cast<int>(i));
        Eigen::Matrix3Xd est(3, posed.size()), real(3, posed.size());
        for (std::size_t k = 0; k < posed.size(); ++k) {
            const cv::Vec3d e = estimated(*frames[static_cast<std::size_t>(posed[k])]).t;
            const cv::Vec3d r = truth(posed[k]).inverse().t;
            est.col(static_cast<Eigen::Index>(k)) << e[0], e[1], e[2];
            real.col(static_cast<Eigen::Index>(k)) << r[0], r[1], r[2];
        }
        const Eigen::Matrix4d T = Eigen::umeyama(est, real, false);
        const Eigen::Matrix3Xd aligned = (T.topLeftCorner<3, 3>() * est).colwise() + T.block<3, 1>(0, 3);
        return std::sqrt((aligned - real).colwise().squaredNorm().mean());
    }

    double pathLength() const
    {
        double sum = 0.0;
        for (std::size_t i = 1; i < cameras.size(); ++i)
            sum += cv::norm(cameras[i].inverse().t - cameras[i - 1].inverse().t);
        return sum;
    }

    LoopConfig cfg;
    TrackingWorld tw;
    std::vector<FramePtr> frames;
    std::vector<sim::Pose> rigs;    // world to rig
    std::vector<sim::Pose> cameras; // world to camera
    cv::Vec3d pivot;
    const KyrSim::ScanTrajectory path;

private:
    sim::Pose cameraToWorld(int i) const { return truth(i).inverse(); }

    // Camera-to-world pose with the drift, returned as world to camera.
    sim::Pose drifted(int i) const
    {
        const double s = static_cast<double>(i) / static_cast<double>(frames.size() - 1);
        const double a = s * cfg.driftDeg * CV_PI / 180.0;
        const cv::Matx33d Rd(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
        const sim::Pose c = cameraToWorld(i);
        const sim::Pose m{Rd * c.R, Rd * (c.t - pivot) + pivot + s * cfg.driftShift};
        return m.inverse();
    }
    cv::Vec3d driftedPoint(int i, const cv::Vec3d& x) const
    {
        const sim::Pose d = drifted(i).inverse(); // camera to drifted world
        return d.apply(truth(i).apply(x));
    }

    void addFrame(int i, int n)
    {
        const int pathFrame = i * cfg.pathStep;
        const sim::Pose rig = KyrSim::WorldImageSource::rigPose(path.pose(pathFrame / path.config().framesPerSecond));
        const cv::Matx33d& R = tw.rig.color->rotation();
        rigs.push_back(rig);
        cameras.push_back({R * rig.R, R * rig.t + tw.rig.color->translation()});
        const auto time = static_cast<std::uint64_t>(std::llround(1000.0 * pathFrame / 8.0));
        FramePtr f;
        const bool key = i % cfg.keyEvery == 0 || i + 1 == n;
        if (key && cfg.images) {
            sim::ColourExposure exposure;
            exposure.seed = static_cast<std::uint64_t>(i + 1);
            f = tw.addImage(tw.renderer.render(tw.world.scene, rig, exposure).image, static_cast<std::uint32_t>(i), time);
        } else {
            f = FramePtr(new Tam::Frame());
            f->init();
            f->index(static_cast<std::uint32_t>(i));
            f->timestamp(time);
            tw.sequence->add(f);
        }
        f->flags(f->flags() | Tam::PoseValid | (key ? Tam::KeyFrame : 0u));
        f->depthData()->sparse(depthDots(i));
        frames.push_back(f);
    }

    cv::Mat depthDots(int i)
    {
        std::normal_distribution<double> noise(0.0, cfg.depthNoise);
        std::vector<cv::Vec<float, 5>> rows;
        for (int v = 10; v < 480; v += 20)
            for (int u = 10; u < 640; u += 20) {
                const auto p = sim::surfacePoint(tw.world.scene, *tw.rig.color, rigs[static_cast<std::size_t>(i)], {double(u), double(v)});
                if (!p) continue;
                const cv::Vec3d c = truth(i).apply(*p);
                rows.push_back({float(u), float(v), float(c[0] + noise(rng)), float(c[1] + noise(rng)), float(c[2] + noise(rng))});
            }
        return cv::Mat(static_cast<int>(rows.size()), 5, CV_32F, rows.data()).clone();
    }

    std::optional<cv::Point2d> seen(int j, const cv::Vec3d& x) const
    {
        const sim::Pose& rig = rigs[static_cast<std::size_t>(j)];
        if (!sim::visible(tw.world.scene, *tw.rig.color, rig, x, 1e-4)) return std::nullopt;
        const auto p = sim::projectWorld(*tw.rig.color, rig, x);
        if (!p || p->x < 8 || p->y < 8 || p->x > 631 || p->y > 471) return std::nullopt;
        return p;
    }

    void addTargets(int i)
    {
        std::uniform_real_distribution<double> u(20.0, 620.0), v(20.0, 460.0);
        std::normal_distribution<double> pixel(0.0, cfg.pixelNoise), depth(0.0, cfg.depthNoise);
        const int n = static_cast<int>(frames.size());
        for (int k = 0; k < cfg.targetsPerFrame; ++k) {
            const auto x = sim::surfacePoint(tw.world.scene, *tw.rig.color, rigs[static_cast<std::size_t>(i)], {u(rng), v(rng)});
            if (!x) continue;
            SmartPtr<Tam::Target> t(new Tam::Target());
            t->init();
            const cv::Vec3d p = driftedPoint(i, *x);
            t->position({p[0], p[1], p[2]});
            t->flags(Tam::TargetFlag::Valid);
            tw.sequence->add(t);
            for (int j = std::max(0, i - cfg.window); j <= std::min(n - 1, i + cfg.window); ++j) {
                const auto px = seen(j, *x);
                if (!px) continue;
                const cv::Vec3d c = truth(j).apply(*x);
                SmartPtr<Tam::Feature> f(new Tam::Feature());
                f->init();
                f->position({px->x + pixel(rng), px->y + pixel(rng)});
                f->position3D({c[0] + depth(rng), c[1] + depth(rng), c[2] + depth(rng)});
                f->flags(Tam::FeatureFlag::Valid | Tam::FeatureFlag::Has3D);
                tw.sequence->add(f, frames[static_cast<std::size_t>(j)], t);
            }
        }
    }

    std::mt19937 rng;
};

} // namespace tracking_test
