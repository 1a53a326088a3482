// Problems of the extended calibration bundle built from the simulator's
// observation-level board captures (sim/calibration/BundleCapture.h): the
// start (cameras 1 and 2 off by 0.5 degrees and 3 mm, frames by 1 degree and
// 5 mm), in memory as variables and equations or as a sequence with camera
// sensors, and the errors of a result against the capture's truth.
#pragma once

#include "sim/calibration/BundleCapture.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/FactoryCalibration/EquationsExt.h"
#include "src/FactoryCalibration/VariablesExt.h"

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace kyrtest {

namespace Tam = Tamv6m2p4i30t0;

// The start of an adjustment: every pose of the truth moved by a fixed
// rotation (about a direction that changes with the index) and shift.
struct BundleStart {
    std::vector<sim::Pose> cameras; // device to camera
    std::vector<sim::Pose> frames;  // board to device

    explicit BundleStart(const sim::BundleCapture& c, double cameraDeg = 0.5, double cameraMm = 3.0,
                         double frameDeg = 1.0, double frameMm = 5.0)
    {
        const double deg = 3.14159265358979323846 / 180.0;
        for (std::size_t k = 0; k < c.extrinsics.size(); ++k) {
            const cv::Vec3d axis(1.0, 0.5 * static_cast<double>(k), -0.7);
            const cv::Vec3d shift = cv::normalize(cv::Vec3d(0.3, -1.0, 0.5 + static_cast<double>(k))) * (cameraMm * 1e-3);
            cameras.push_back(k == 0 ? c.extrinsics[k] : sim::perturbPose(c.extrinsics[k], axis, cameraDeg * deg, shift));
        }
        for (std::size_t f = 0; f < c.boardPoses.size(); ++f) {
            const double a = 0.7 * static_cast<double>(f);
            const cv::Vec3d axis(std::cos(a), std::sin(a), 0.4);
            const cv::Vec3d shift = cv::normalize(cv::Vec3d(std::sin(a), 0.5, std::cos(a))) * (frameMm * 1e-3);
            frames.push_back(sim::perturbPose(c.boardPoses[f], axis, frameDeg * deg, shift));
        }
    }
};

inline Eigen::Vector4d quaternionOf(const cv::Matx33d& R)
{
    Eigen::Matrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = R(r, c);
    const Eigen::Quaterniond q(m);
    Eigen::Vector4d v(q.w(), q.x(), q.y(), q.z());
    return v[0] < 0 ? Eigen::Vector4d(-v) : v;
}

// S1 in memory: one intrinsic set (100, 0, 0, 1, 0), the three cameras
// (camera 0 fixed), the frames, the targets (Z fixed, the anchors fixed),
// one image equation per observation.
inline void buildProblem(const sim::BundleCapture& c, const BundleStart& start, Tam::VariablesExt& vars,
                         Tam::EquationsExt& eqs)
{
    const int nE = static_cast<int>(c.extrinsics.size()), nF = static_cast<int>(c.boardPoses.size()),
              nT = static_cast<int>(c.targets.size());
    vars.resize(1, nE, nF, nT);
    vars.params.head<5>() << 100.0, 0.0, 0.0, 1.0, 0.0;
    std::vector<bool> active(static_cast<std::size_t>(vars.numVariables()), false);
    const auto pose = [&](int first, const sim::Pose& p, bool adjusted) {
        vars.params.segment<3>(first).setZero();
        vars.params.segment<3>(first + 3) << p.t[0], p.t[1], p.t[2];
        vars.params.segment<4>(first + 6) = quaternionOf(p.R);
        for (int i = 0; i < 6; ++i) active[first + i] = adjusted;
    };
    for (int k = 0; k < nE; ++k) pose(vars.idxExtrinsic(k), start.cameras[k], k != 0);
    for (int f = 0; f < nF; ++f) pose(vars.idxFrame(f), start.frames[f], true);
    for (int j = 0; j < nT; ++j) {
        const int first = vars.idxTarget(j);
        vars.params.segment<3>(first) << c.targets[j][0], c.targets[j][1], c.targets[j][2];
        bool anchor = false;
        for (int a : c.anchorTargets) anchor = anchor || a == j;
        active[first] = active[first + 1] = !anchor;
    }
    int counter = 0;
    for (int p = 0; p < vars.numVariables(); ++p) vars.activeIndex[p] = active[p] ? counter++ : -1;

    const int m = static_cast<int>(c.observations.size());
    eqs.intrinsicIdx = Eigen::VectorXi::Zero(m);
    eqs.extrinsicIdx.resize(m);
    eqs.frameIdx.resize(m);
    eqs.targetIdx.resize(m);
    eqs.values.resize(2 * m);
    eqs.weights = Eigen::VectorXd::Ones(2 * m);
    for (int n = 0; n < m; ++n) {
        const sim::BundleObservation& o = c.observations[n];
        eqs.extrinsicIdx[n] = o.camera;
        eqs.frameIdx[n] = o.frame;
        eqs.targetIdx[n] = o.target;
        eqs.values[2 * n] = 100.0 * o.normalised.x;
        eqs.values[2 * n + 1] = 100.0 * o.normalised.y;
    }
}

// Angle (radians) between the rotation of a pose block and a true rotation,
// and the distance (metres) between the translations.
struct PoseError {
    double angle = 0.0, shift = 0.0;
};

inline PoseError poseError(const Eigen::Matrix3d& R, const Eigen::Vector3d& t, const sim::Pose& truth)
{
    Eigen::Matrix3d T;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) T(r, c) = truth.R(r, c);
    const Eigen::AngleAxisd d(R * T.transpose());
    return {std::fabs(d.angle()), (t - Eigen::Vector3d(truth.t[0], truth.t[1], truth.t[2])).norm()};
}

inline PoseError blockError(const Tam::VariablesExt& vars, int first, const sim::Pose& truth)
{
    return poseError(vars.poseRotation(first), vars.poseTranslation(first), truth);
}

inline PoseError sensorError(const Tam::CameraSensor& sensor, const sim::Pose& truth)
{
    cv::Mat R, t;
    sensor.getExtrinsicParameters(R, t);
    Eigen::Matrix3d Re;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Re(r, c) = R.at<double>(r, c);
    return poseError(Re, {t.at<double>(0), t.at<double>(1), t.at<double>(2)}, truth);
}

// The frame's pose as the bundle reads it: rotation of quaternion() and
// position() (board to device).
inline PoseError frameError(const Tam::Frame& frame, const sim::Pose& truth)
{
    const Vek_1_1::Vec4d<double> q = frame.quaternion();
    const Vek_1_1::Vec3d<double> t = frame.position();
    const Eigen::Matrix3d R = Eigen::Quaterniond(q.x, q.y, q.z, q.w).normalized().toRotationMatrix();
    return poseError(R, {t.x, t.y, t.z}, truth);
}

inline void setFramePose(Tam::Frame& frame, const sim::Pose& p)
{
    const Eigen::Vector4d q = quaternionOf(p.R);
    frame.position(Vek_1_1::Vec3d<double>{p.t[0], p.t[1], p.t[2]});
    frame.quaternion(Vek_1_1::Vec4d<double>(q[0], q[1], q[2], q[3]));
}

// The capture as a sequence: the targets (flag 0x8, the anchors 0x2 as
// well), one frame per board pose (flag 0x1), one image feature per
// observation (flag 0x1, its camera, normalised and pixel positions), and the
// camera sensors posed at the start.
struct BundleSequence {
    Vek_1_1::SmartPtr<Tam::Sequence> sequence;
    std::vector<Vek_1_1::SmartPtr<Tam::Frame>> frames;
    std::vector<Vek_1_1::SmartPtr<Tam::Target>> targets;
    std::vector<std::shared_ptr<Tam::CameraSensor>> cameras;

    BundleSequence(const sim::BundleCapture& c, const BundleStart& start) : sequence(new Tam::Sequence())
    {
        sequence->init();
        for (std::size_t j = 0; j < c.targets.size(); ++j) {
            Vek_1_1::SmartPtr<Tam::Target> t(new Tam::Target());
            t->init();
            t->position(Vek_1_1::Vec3d<double>{c.targets[j][0], c.targets[j][1], c.targets[j][2]});
            std::uint32_t flags = Tam::TargetFlag::Valid | Tam::TargetFlag::FixedHeight;
            for (int a : c.anchorTargets)
                if (a == static_cast<int>(j)) flags |= Tam::TargetFlag::Fixed;
            t->flags(flags);
            sequence->add(t);
            targets.push_back(t);
        }
        for (std::size_t f = 0; f < c.boardPoses.size(); ++f) frames.push_back(addFrame(start.frames[f], 0x1));
        for (const sim::BundleObservation& o : c.observations) addFeature(o, frames[o.frame]);
        for (std::size_t k = 0; k < c.sensors.size(); ++k) {
            std::shared_ptr<Tam::CameraSensor> s = c.sensors[k]->duplicate();
            s->setExtrinsicParameters(cv::Mat(start.cameras[k].R), cv::Mat(start.cameras[k].t));
            cameras.push_back(std::move(s));
        }
    }

    Vek_1_1::SmartPtr<Tam::Frame> addFrame(const sim::Pose& pose, std::uint32_t flags)
    {
        Vek_1_1::SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        setFramePose(*frame, pose);
        frame->flags(flags);
        sequence->add(frame);
        return frame;
    }

    void addFeature(const sim::BundleObservation& o, const Vek_1_1::SmartPtr<Tam::Frame>& frame,
                    std::uint32_t flags = Tam::FeatureFlag::Valid)
    {
        Vek_1_1::SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->positionLin({o.normalised.x, o.normalised.y});
        f->position({o.pixel.x, o.pixel.y});
        f->flags(flags);
        f->cam(static_cast<unsigned>(o.camera));
        sequence->add(f, frame, targets[o.target]);
    }
};

} // namespace kyrtest
