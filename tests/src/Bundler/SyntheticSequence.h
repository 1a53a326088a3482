// A synthetic recorded sequence with known truth: frames along a path looking
// at a field of targets, features with linearised and pixel positions (and
// optionally 3-D points), noise, and helpers to perturb and measure.
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/FrameFlag.h"

namespace kyrtest {

using Tamv6m2p4i30t0::Feature;
using Tamv6m2p4i30t0::Frame;
using Tamv6m2p4i30t0::SequenceData;
using Tamv6m2p4i30t0::Target;
using Vek_1_1::SmartPtr;

// Distances are in the units of the path and target coordinates. The default focal length turns
// 0.001 of linearised noise into 0.5 pixels.
struct SequenceOptions {
    int frames = 6;
    int targets = 40;
    double noise = 0.0;        // image noise, linearised units
    double fraction3d = 0.0;   // share of features with a 3-D point
    double depthNoise = 0.0;   // relative noise of the 3-D points
    double focal = 500.0;      // pixels
    double pathLength = 1.2;   // of the camera centres along x
    double viewRadius = 0.0;   // frames see targets within this x distance (0: all)
    unsigned seed = 5;
    // Which frame sees which target; all of them when empty.
    std::function<bool(int frame, int target)> sees;
};

// The constructor builds everything, and afterwards R, t and X hold the truth. The perturbing
// methods and setPose change the Frame and Target objects alone, so the error methods can compare
// them with the truth at any time. Index i is shared by frames, R and t, and index j by targets
// and X.
struct SyntheticSequence {
    SequenceOptions opt;
    SequenceData seq;
    std::vector<SmartPtr<Frame>> frames;
    std::vector<SmartPtr<Target>> targets;
    std::vector<Eigen::Matrix3d> R;   // true world-to-camera rotations
    std::vector<Eigen::Vector3d> t;   // true positions
    std::vector<Eigen::Vector3d> X;   // true target positions

    explicit SyntheticSequence(const SequenceOptions& o = {}) : opt(o)
    {
        SmartPtr<KyrCamera> camera(new KyrCamera());
        camera->init();
        seq = SequenceData(nullptr, nullptr, nullptr, camera);
        setIntrinsics(*camera);
        generate();
    }
    // Generated into the containers and the camera of `into`.
    SyntheticSequence(const SequenceOptions& o, SequenceData into) : opt(o), seq(std::move(into))
    {
        setIntrinsics(*seq.camera());
        generate();
    }

    void setIntrinsics(KyrCamera& camera) const
    {
        // Starts from the camera's present matrix, so entries not set below keep their values.
        Vek_1_1::Mat4d<double> k = camera.intrinsic();
        k(0, 0) = k(1, 1) = opt.focal;
        // The principal point (320, 240) is written out again in generate(). Both places must
        // agree, or the pixel and linearised positions of a feature no longer describe the same
        // ray.
        k(0, 2) = 320.0;
        k(1, 2) = 240.0;
        camera.intrinsic(k);
    }

    static Eigen::Vector3d v(const Vek_1_1::Vec3d<double>& p) { return {p.x, p.y, p.z}; }
    static Vek_1_1::Vec3d<double> v(const Eigen::Vector3d& p) { return {p.x(), p.y(), p.z()}; }

    // Poses map world to camera, x = R X + t, so the centre is the point that maps to zero.
    // generate() uses the inverse relation, t = -R c.
    Eigen::Vector3d centre(int i) const { return -R[i].transpose() * t[i]; }

    // Null is a possible answer: generate() makes no feature for pairs that `sees` or viewRadius
    // rules out.
    Feature* feature(int i, int j) const { return seq.featureOf(frames[i], targets[j]); }

    // Poses and positions set back to the truth.
    void reset()
    {
        for (int i = 0; i < opt.frames; ++i) setPose(i, R[i], t[i]);
        for (int j = 0; j < opt.targets; ++j) targets[j]->position(v(X[j]));
    }

    void setPose(int i, const Eigen::Matrix3d& r, const Eigen::Vector3d& p)
    {
        Tamv6m2p4i30t0::frameRotation(*frames[i], r);
        Tamv6m2p4i30t0::framePosition(*frames[i], p);
    }

    // Frame i turned by `angle` about a fixed axis and moved by `shift`.
    void perturbFrame(int i, double angle, double shift)
    {
        const Eigen::Matrix3d dR = Eigen::AngleAxisd(angle, Eigen::Vector3d(0.3, 1.0, -0.2).normalized()).matrix();
        // Starts from the true pose, not the current one, so repeated calls do not add up. The
        // shift vector has 1.319 times the length of `shift`: 0.1 gives a positionError of about
        // 0.132.
        setPose(i, dR * R[i], t[i] + Eigen::Vector3d(shift, -0.5 * shift, 0.7 * shift));
    }

    // Frames before fromFrame keep the pose they have at the call, which is the truth only if
    // nothing moved them earlier. All targets are moved from their true positions, and the same
    // seed repeats the same disturbance.
    void perturbAll(int fromFrame, double angle, double shift, double targetShift, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<double> n(0.0, 1.0);
        for (int i = fromFrame; i < opt.frames; ++i) {
            const Eigen::Vector3d axis(n(rng), n(rng), n(rng));
            const Eigen::Matrix3d dR = Eigen::AngleAxisd(angle * n(rng), axis.normalized()).matrix();
            setPose(i, dR * R[i], t[i] + shift * Eigen::Vector3d(n(rng), n(rng), n(rng)));
        }
        for (int j = 0; j < opt.targets; ++j)
            targets[j]->position(v(X[j] + targetShift * Eigen::Vector3d(n(rng), n(rng), n(rng))));
    }

    // Measures the translation t, not the camera centre. The two differ as soon as the rotation is
    // off.
    double positionError(int i) const { return (Tamv6m2p4i30t0::framePosition(*frames[i]) - t[i]).norm(); }
    double rotationError(int i) const
    {
        // The angle in radians of the rotation left over between the current and the true pose.
        return Eigen::AngleAxisd(Tamv6m2p4i30t0::frameRotation(*frames[i]) * R[i].transpose()).angle();
    }
    double targetError(int j) const { return (v(targets[j]->position()) - X[j]).norm(); }

    // RMS of the image residuals of all usable features at the current poses and positions.
    double reprojectionRms() const
    {
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < opt.frames; ++i)
            for (int j = 0; j < opt.targets; ++j) {
                const Feature* f = feature(i, j);
                if (!f || !(f->flags() & 0x1)) continue;
                const Eigen::Vector3d c = v(frames[i]->to(targets[j]->position()));
                sum += std::pow(c.x() / c.z() - f->positionLin().x, 2) + std::pow(c.y() / c.z() - f->positionLin().y, 2);
                // Two residuals per feature, so the result is an RMS per coordinate and at the
                // true poses comes out near opt.noise. At least one usable feature is needed, as
                // the sum is divided by n.
                n += 2;
            }
        return std::sqrt(sum / n);
    }

private:
    void generate()
    {
        // One generator serves targets first and features after them. Changing `noise` therefore
        // rescales the same draws, while changing fraction3d alters how many are taken and so the
        // later image noise.
        std::mt19937 rng(opt.seed);
        const double half = 0.5 * opt.pathLength + 0.4;
        std::uniform_real_distribution<double> along(-half, half), box(-1.0, 1.0), depth(4.0, 6.0), unit(0.0, 1.0);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int i = 0; i < opt.frames; ++i) {
            // s runs evenly from -0.5 to 0.5: six frames give -0.5, -0.3, -0.1, 0.1, 0.3 and 0.5.
            // A single frame sits at 0, which also avoids dividing by zero.
            const double s = opt.frames > 1 ? static_cast<double>(i) / (opt.frames - 1) - 0.5 : 0.0;
            const Eigen::Vector3d c(opt.pathLength * s, 0.2 * std::sin(3.0 * s), 0.3 * s * s);
            R.push_back((Eigen::AngleAxisd(-0.15 * s, Eigen::Vector3d::UnitY()) *
                         Eigen::AngleAxisd(0.05 * s, Eigen::Vector3d::UnitX()))
                            .matrix());
            t.push_back(-R.back() * c);
            SmartPtr<Frame> f(new Frame());
            f->init();
            f->index(static_cast<std::uint32_t>(i));
            f->timestamp(1000u + 125u * static_cast<std::uint64_t>(i));
            f->flags(Tamv6m2p4i30t0::PoseValid);
            frames.push_back(f);
            setPose(i, R.back(), t.back());
            seq.frames().add(f);
        }
        for (int j = 0; j < opt.targets; ++j) {
            // On a path longer than 2 the targets are spread along it and 0.4 beyond each end. For
            // length 3 that is x from -1.9 to 1.9 instead of -1 to 1.
            X.emplace_back(opt.pathLength > 2.0 ? along(rng) : box(rng), box(rng), depth(rng));
            SmartPtr<Target> target(new Target());
            target->init();
            target->position(v(X.back()));
            target->flags(0x1);
            targets.push_back(target);
            seq.targets().add(target);
        }
        for (int j = 0; j < opt.targets; ++j)
            for (int i = 0; i < opt.frames; ++i) {
                // An empty std::function throws when called, so it is tested first.
                if (opt.sees && !opt.sees(i, j)) continue;
                if (opt.viewRadius > 0.0 && std::abs(centre(i).x() - X[j].x()) > opt.viewRadius) continue;
                const Eigen::Vector3d c = R[i] * X[j] + t[i];
                SmartPtr<Feature> f(new Feature());
                f->init();
                f->frame(frames[i]->id());
                f->target(targets[j]->id());
                const Vek_1_1::SVec2d<double> lin(c.x() / c.z() + opt.noise * noise(rng),
                                                  c.y() / c.z() + opt.noise * noise(rng));
                f->positionLin(lin);
                f->position({opt.focal * lin.x + 320.0, opt.focal * lin.y + 240.0});
                std::uint32_t flags = 0x1;
                if (unit(rng) < opt.fraction3d) {
                    // Scales the whole camera-space point, so it stays on its true viewing ray and
                    // errs in depth alone: relative noise of 0.01 at depth 5 is about 0.05.
                    f->position3D(v(c * (1.0 + opt.depthNoise * noise(rng))));
                    flags |= 0x4;
                }
                f->flags(flags);
                seq.features().add(f);
            }
    }
};

} // namespace kyrtest
