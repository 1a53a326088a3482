// The extended bundle's set-up from a sequence and its write-back: counts,
// which parameters the flags and fixed-camera sets leave active, the
// equations the feature flags make, the round trip of unchanged parameters,
// and the sequence entry point scored against the capture's truth.
#include "src/FactoryCalibration/BundlerExt.h"
#include "tests/src/FactoryCalibration/BundleWorld.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using kyrtest::BundleSequence;
using kyrtest::BundleStart;

namespace {

// A small capture: 3 cameras, `frames` frames, a 5 x 4 grid.
sim::BundleCapture smallCapture(int frames = 10, double noisePx = 0.05)
{
    sim::BundlePlan plan;
    plan.frames = frames;
    plan.columns = 5;
    plan.rows = 4;
    plan.pitch = 0.03;
    plan.noisePx = noisePx;
    return sim::makeBundleCapture(plan);
}

} // namespace

TEST(BundlerExtSetup, CountsAndActiveParameters)
{
    const sim::BundleCapture c = smallCapture();
    BundleSequence s(c, BundleStart(c));
    for (const auto& t : s.targets) t->flags(TargetFlag::Valid); // nothing fixed
    BundlerExt b;
    VariablesExt vars;
    b.setupVariables(vars, &s.cameras, s.frames, s.targets);
    EXPECT_EQ(vars.numVariables(), 5 + 10 * 13 + 60);
    EXPECT_EQ(vars.numActive(), 6 * 13 + 60);
    // Dense numbering in parameter order.
    int expected = 0;
    for (int p = 0; p < vars.numVariables(); ++p)
        if (vars.activeIndex[p] >= 0) { EXPECT_EQ(vars.activeIndex[p], expected++) << p; }
    EXPECT_EQ(vars.params.head<5>(), (Eigen::Matrix<double, 5, 1>() << 100, 0, 0, 1, 0).finished());
}

TEST(BundlerExtSetup, FlagsAndFixedSetsDecideWhatIsAdjusted)
{
    const sim::BundleCapture c = smallCapture(3);
    BundleSequence s(c, BundleStart(c));
    s.targets[0]->flags(TargetFlag::Valid);
    s.targets[1]->flags(TargetFlag::Valid | TargetFlag::FixedHeight);
    s.targets[2]->flags(TargetFlag::Valid | TargetFlag::Fixed);
    s.frames[1]->flags(0x1 | 0x2);
    BundlerExt b;
    b.setFixCamPositions({0, 2});
    b.setFixCamRotationsX({0});
    b.setFixCamRotationsY({0, 1});
    b.setFixCamRotationsZ({0, 7}); // 7 names no camera: no effect
    VariablesExt v;
    b.setupVariables(v, &s.cameras, s.frames, s.targets);
    const auto active = [&](int p) { return v.activeIndex[p] >= 0; };
    struct Case {
        const char* what;
        int first;
        std::vector<bool> expected;
    } cases[] = {
        {"camera 0 in all four sets", v.idxExtrinsic(0), {false, false, false, false, false, false}},
        {"camera 1: y rotation fixed", v.idxExtrinsic(1), {true, false, true, true, true, true}},
        {"camera 2: position fixed", v.idxExtrinsic(2), {true, true, true, false, false, false}},
        {"frame 0 free", v.idxFrame(0), {true, true, true, true, true, true}},
        {"frame 1 flag 0x2", v.idxFrame(1), {false, false, false, false, false, false}},
        {"target 0 free", v.idxTarget(0), {true, true, true}},
        {"target 1 flag 0x8", v.idxTarget(1), {true, true, false}},
        {"target 2 flag 0x2", v.idxTarget(2), {false, false, false}},
    };
    for (const Case& k : cases)
        for (std::size_t i = 0; i < k.expected.size(); ++i)
            EXPECT_EQ(active(k.first + static_cast<int>(i)), k.expected[i]) << k.what << " parameter " << i;
    // Reference quaternions never.
    for (int b2 = 0; b2 < 3 + 3; ++b2)
        for (int i = 6; i < 10; ++i) EXPECT_FALSE(active(v.idxExtrinsic(b2) + i));

    // Without a camera list: one fixed identity extrinsic set.
    VariablesExt w;
    b.setupVariables(w, nullptr, s.frames, s.targets);
    EXPECT_EQ(w.numExtrinsics, 1);
    EXPECT_EQ(w.params.segment<10>(w.idxExtrinsic(0)),
              (Eigen::Matrix<double, 10, 1>() << 0, 0, 0, 0, 0, 0, 1, 0, 0, 0).finished());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(w.activeIndex[w.idxExtrinsic(0) + i] >= 0);
}

TEST(BundlerExtSetup, FeatureFlagsMakeTheEquations)
{
    const sim::BundleCapture c = smallCapture(1);
    BundleSequence s(c, BundleStart(c));
    // A second frame with three features of target 0 by camera 1.
    const auto frame = s.addFrame(c.boardPoses[0], 0x1);
    s.frames.push_back(frame);
    sim::BundleObservation o = c.observations[c.targets.size()]; // camera 1, target 0
    // One feature per camera, frame and target (the feature container's rule).
    s.addFeature(o, frame, 0x1 | 0x4 | 0x400);
    o.camera = 2;
    s.addFeature(o, frame, 0x4);
    o.camera = 0;
    s.addFeature(o, frame, 0x2); // neither: no equation
    BundlerExt b;
    VariablesExt v;
    EquationsExt e;
    b.setupVariables(v, &s.cameras, s.frames, s.targets);
    b.setupEquations(s.targets, s.frames, s.sequence, e, v.numExtrinsics);
    // Target 0: 3 image equations of frame 0, then frame 1's 2-D, 3-D, 3-D.
    ASSERT_EQ(e.numMeasurements(), 3 * 20 + 3);
    EXPECT_EQ(e.intrinsicIdx.head<6>(), (Eigen::Matrix<int, 6, 1>() << 0, 0, 0, 0, -1, -1).finished());
    EXPECT_EQ(e.frameIdx.head<6>(), (Eigen::Matrix<int, 6, 1>() << 0, 0, 0, 1, 1, 1).finished());
    EXPECT_EQ(e.extrinsicIdx.head<6>(), (Eigen::Matrix<int, 6, 1>() << 0, 1, 2, 1, 1, 2).finished());
    EXPECT_EQ(e.targetIdx.head<6>(), Eigen::VectorXi::Zero(6));
    EXPECT_EQ(e.numActive(), 2 * (3 * 20 + 1) + 3 * 2);
    // Values: 100 x the normalised position; the low-weight 2-D rows 0.001, the 3-D rows 1.
    EXPECT_DOUBLE_EQ(e.values[0], 100.0 * c.observations[0].normalised.x);
    EXPECT_EQ(e.weights.segment<2>(6), Eigen::Vector2d::Constant(0.001));
    EXPECT_EQ(e.weights.segment<6>(8), Eigen::VectorXd::Ones(6));
    EXPECT_EQ(e.weights.head<6>(), Eigen::VectorXd::Ones(6));
}

TEST(BundlerExtSetup, FeaturesOfCamerasWithoutExtrinsicSetGiveNoEquation)
{
    const sim::BundleCapture c = smallCapture(2);
    BundleSequence s(c, BundleStart(c));
    BundlerExt b;
    VariablesExt v;
    EquationsExt e;
    // No camera list: one extrinsic set, so only camera 0's features count.
    b.setupVariables(v, nullptr, s.frames, s.targets);
    b.setupEquations(s.targets, s.frames, s.sequence, e, v.numExtrinsics);
    EXPECT_EQ(e.numMeasurements(), 2 * 20);
    for (int n = 0; n < e.numMeasurements(); ++n) EXPECT_EQ(e.extrinsicIdx[n], 0);
    // The sequence entry point without cameras adjusts the colour camera's view alone.
    const ResultExt r = b.bundle(s.sequence, s.frames, nullptr);
    EXPECT_NE(r.code, 1) << r;
}

TEST(BundlerExtSetup, UnchangedParametersWriteBackThePosesTheyCameFrom)
{
    const sim::BundleCapture c = smallCapture(4);
    BundleSequence s(c, BundleStart(c));
    BundlerExt b;
    VariablesExt v;
    b.setupVariables(v, &s.cameras, s.frames, s.targets);
    std::vector<cv::Mat> R0, t0;
    for (const auto& cam : s.cameras) {
        cv::Mat R, t;
        cam->getExtrinsicParameters(R, t);
        R0.push_back(R.clone());
        t0.push_back(t.clone());
    }
    std::vector<Vek_1_1::Vec3d<double>> p0;
    std::vector<Vek_1_1::Vec4d<double>> q0;
    for (const auto& f : s.frames) p0.push_back(f->position()), q0.push_back(f->quaternion());
    b.updateCameras(&s.cameras, v);
    b.updateFrames(v, s.frames);
    b.updateTargets(v, s.targets);
    for (std::size_t k = 0; k < s.cameras.size(); ++k) {
        cv::Mat R, t;
        s.cameras[k]->getExtrinsicParameters(R, t);
        EXPECT_LT(cv::norm(R - R0[k], cv::NORM_INF), 1e-12) << k;
        EXPECT_EQ(cv::norm(t - t0[k], cv::NORM_INF), 0.0) << k;
    }
    for (std::size_t f = 0; f < s.frames.size(); ++f) {
        const auto p = s.frames[f]->position();
        const auto q = s.frames[f]->quaternion();
        EXPECT_NEAR(p.x, p0[f].x, 1e-12);
        EXPECT_NEAR(p.y, p0[f].y, 1e-12);
        EXPECT_NEAR(p.z, p0[f].z, 1e-12);
        EXPECT_NEAR(std::fabs(q.x * q0[f].x + q.y * q0[f].y + q.z * q0[f].z + q.w * q0[f].w), 1.0, 1e-12);
    }
    b.updateCameras(nullptr, v); // nothing to do, no crash
}

TEST(BundlerExtSetup, SequenceWithUnmarkedFramesWritesBackToTheRightFrames)
{
    // The capture's frames interleaved with unmarked frames (flag 0x1 clear)
    // that carry their own poses: the adjustment takes the marked ones, and
    // their results must land on them, not on the sequence's first frames.
    const sim::BundleCapture c = smallCapture(8);
    const BundleStart start(c);
    BundleSequence s(c, start);
    // Rebuild the frame order: unmarked frame, marked frame, ...
    BundleSequence mixed(c, start);
    Vek_1_1::SmartPtr<Sequence> seq(new Sequence());
    seq->init();
    for (const auto& t : mixed.targets) seq->add(t);
    std::vector<Vek_1_1::SmartPtr<Frame>> unmarked;
    std::vector<Vek_1_1::SmartPtr<Frame>> marked;
    for (std::size_t f = 0; f < c.boardPoses.size(); ++f) {
        Vek_1_1::SmartPtr<Frame> u(new Frame());
        u->init();
        kyrtest::setFramePose(*u, sim::perturbPose(c.boardPoses[f], {0, 0, 1}, 0.2, {0.1, 0, 0}));
        u->flags(0);
        seq->add(u);
        unmarked.push_back(u);
        Vek_1_1::SmartPtr<Frame> m(new Frame());
        m->init();
        kyrtest::setFramePose(*m, start.frames[f]);
        m->flags(0x1);
        seq->add(m);
        marked.push_back(m);
    }
    for (const sim::BundleObservation& o : c.observations) {
        Vek_1_1::SmartPtr<Feature> f(new Feature());
        f->init();
        f->positionLin({o.normalised.x, o.normalised.y});
        f->position({o.pixel.x, o.pixel.y});
        f->flags(FeatureFlag::Valid);
        f->cam(static_cast<unsigned>(o.camera));
        seq->add(f, marked[o.frame], mixed.targets[o.target]);
    }
    std::vector<Vek_1_1::Vec3d<double>> unmarkedBefore;
    for (const auto& u : unmarked) unmarkedBefore.push_back(u->position());

    BundlerExt b;
    b.setFixCamPositions({0});
    b.setFixCamRotationsX({0});
    b.setFixCamRotationsY({0});
    b.setFixCamRotationsZ({0});
    const ResultExt r = b.bundle(seq, &mixed.cameras);
    EXPECT_TRUE(r.code == 5 || r.code == 7) << r;
    for (std::size_t f = 0; f < marked.size(); ++f) {
        const kyrtest::PoseError e = kyrtest::frameError(*marked[f], c.boardPoses[f]);
        EXPECT_LT(e.angle, 1e-3) << "marked frame " << f;
        EXPECT_LT(e.shift, 0.2e-3) << "marked frame " << f;
        const auto p = unmarked[f]->position();
        EXPECT_EQ(p.x, unmarkedBefore[f].x) << "unmarked frame " << f;
        EXPECT_EQ(p.y, unmarkedBefore[f].y) << "unmarked frame " << f;
        EXPECT_EQ(p.z, unmarkedBefore[f].z) << "unmarked frame " << f;
    }
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::sensorError(*mixed.cameras[k], c.extrinsics[k]);
        EXPECT_LT(e.angle, 3e-4) << k;
        EXPECT_LT(e.shift, 0.1e-3) << k;
    }
}

TEST(BundlerExtSetup, BoardSequenceRefinesTheCameraSensors)
{
    // S1 through the sequence entry point the factory run calls: the camera
    // sensors, frames and targets are refined in place.
    const sim::BundleCapture c = sim::makeBundleCapture();
    BundleSequence s(c, BundleStart(c));
    BundlerExt b;
    b.setFixCamPositions({0});
    b.setFixCamRotationsX({0});
    b.setFixCamRotationsY({0});
    b.setFixCamRotationsZ({0});
    // Plain weights: the robust variant is scored in memory
    // (BundlerExtAccuracy); from this start (frames 1 degree and 5 mm off)
    // its first reweightings cut the observations that start farthest off,
    // and the cameras' translations end 27 and 62 micrometres off.
    const ResultExt r = b.bundle(s.sequence, &s.cameras);
    EXPECT_TRUE(r.code == 5 || r.code == 7) << r;
    EXPECT_LE(r.iterations, 30);
    cv::Mat R, t;
    s.cameras[0]->getExtrinsicParameters(R, t);
    EXPECT_EQ(cv::norm(R - cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(t, cv::NORM_INF), 0.0);
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::sensorError(*s.cameras[k], c.extrinsics[k]);
        std::printf("sequence camera %d: %.3g rad %.3g mm\n", k, e.angle, 1e3 * e.shift);
        EXPECT_LT(e.angle, 1e-4) << k;
        EXPECT_LT(e.shift, 0.02e-3) << k;
    }
    double worst = 0.0;
    for (std::size_t f = 0; f < s.frames.size(); ++f)
        worst = std::max(worst, kyrtest::frameError(*s.frames[f], c.boardPoses[f]).shift);
    EXPECT_LT(worst, 0.05e-3);
    // The free targets moved by less than a tenth of a millimetre from the
    // true grid (the truth is the nominal grid).
    double targetWorst = 0.0;
    for (std::size_t j = 0; j < s.targets.size(); ++j) {
        const auto P = s.targets[j]->position();
        targetWorst = std::max(targetWorst, cv::norm(cv::Vec3d(P.x, P.y, P.z) - c.targets[j]));
    }
    EXPECT_LT(targetWorst, 0.1e-3);
}
