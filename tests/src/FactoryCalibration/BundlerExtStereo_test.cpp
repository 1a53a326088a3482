// Stereo calibration of camera pairs and the three-camera initialisation on
// the simulator's board capture with distorted pixel positions (0.05 px per
// axis), scored against the capture's truth. OpenCV's RMS is the root of
// the mean squared point distance over both cameras, so pure noise gives
// sigma sqrt(2) = 0.071 px; 15 % either side allows for the noise draw and
// the refined intrinsics. The chained pose of camera 2 is held to 0.02
// degrees and 0.1 mm (expected about a tenth of that).
#include "src/FactoryCalibration/BundlerExt.h"
#include "sim/calibration/PoseTools.h"
#include "tests/src/FactoryCalibration/BundleWorld.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using kyrtest::BundleSequence;
using kyrtest::BundleStart;

namespace {

sim::BundlePlan stereoPlan()
{
    sim::BundlePlan plan;
    plan.frames = 32;
    return plan;
}

const sim::BundleCapture& capture()
{
    static const sim::BundleCapture c = sim::makeBundleCapture(stereoPlan());
    return c;
}

// Device-to-camera poses of the truth relative to camera a: X_b = R X_a + T.
sim::Pose relative(const sim::BundleCapture& c, int a, int b)
{
    return sim::compose(c.extrinsics[b], c.extrinsics[a].inverse());
}

kyrtest::PoseError matError(const cv::Mat& R, const cv::Mat& T, const sim::Pose& truth)
{
    Eigen::Matrix3d Re;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) Re(r, col) = R.at<double>(r, col);
    return kyrtest::poseError(Re, {T.at<double>(0), T.at<double>(1), T.at<double>(2)}, truth);
}

int logLinesWith(const wchar_t* text)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines()) n += line.text.view().find(text) != std::wstring::npos;
    return n;
}

} // namespace

TEST(BundlerExtStereo, PairRmsIsTheNoiseAndThePoseTheTruth)
{
    const sim::BundleCapture& c = capture();
    BundleSequence s(c, BundleStart(c));
    BundlerExt b;
    const double sigma = stereoPlan().noisePx;
    for (auto [a, bb] : {std::pair{1, 2}, std::pair{0, 1}, std::pair{0, 2}}) {
        cv::Mat R, T;
        Tam::Models::clearLog();
        const double rms = b.stereoCalibrate(R, T, a, bb, s.sequence, s.cameras);
        std::printf("stereo %d-%d: RMS %.4f px (sigma sqrt 2 = %.4f)\n", a, bb, rms, sigma * std::sqrt(2.0));
        EXPECT_NEAR(rms / (sigma * std::sqrt(2.0)), 1.0, 0.15) << a << "-" << bb;
        const kyrtest::PoseError e = matError(R, T, relative(c, a, bb));
        EXPECT_LT(e.angle, 0.02 * 3.14159265358979 / 180.0) << a << "-" << bb;
        EXPECT_LT(e.shift, 0.1e-3) << a << "-" << bb;
        EXPECT_EQ(logLinesWith(L"stereocalibrate"), 1);
        EXPECT_EQ(logLinesWith(L"rms:"), 1);
        EXPECT_EQ(logLinesWith(L"intrinsic differences"), 2);
    }
}

TEST(BundlerExtStereo, ViewsWithoutCommonPointsAreLeftOut)
{
    const sim::BundleCapture& c = capture();
    BundleSequence s(c, BundleStart(c));
    cv::Mat R0, T0;
    BundlerExt b;
    const double rms0 = b.stereoCalibrate(R0, T0, 1, 2, s.sequence, s.cameras);
    // A frame seen by camera 1 alone, and one with fewer common points than a view needs.
    const auto lonely = s.addFrame(c.boardPoses[0], 0x1);
    const auto sparse = s.addFrame(c.boardPoses[1], 0x1);
    for (const sim::BundleObservation& o : c.observations) {
        if (o.frame == 0 && o.camera == 1) s.addFeature(o, lonely);
        if (o.frame == 1 && o.camera != 0 && o.target < BundlerExt::kMinStereoPoints - 1) s.addFeature(o, sparse);
    }
    cv::Mat R, T;
    double rms = 0.0;
    ASSERT_NO_THROW(rms = b.stereoCalibrate(R, T, 1, 2, s.sequence, s.cameras));
    EXPECT_DOUBLE_EQ(rms, rms0);
    // A sequence where no frame has common points: -1 and no pose.
    Vek_1_1::SmartPtr<Sequence> empty(new Sequence());
    empty->init();
    cv::Mat R2 = cv::Mat::eye(3, 3, CV_64F), T2;
    EXPECT_EQ(b.stereoCalibrate(R2, T2, 1, 2, empty, s.cameras), -1.0);
    EXPECT_TRUE(R2.empty());
}

TEST(BundlerExtStereo, InitializeCamsChainsThePairs)
{
    const sim::BundleCapture& c = capture();
    BundleSequence s(c, BundleStart(c));
    BundlerExt b;
    ASSERT_EQ(b.initializeCams(s.cameras, s.sequence), 0);
    const kyrtest::PoseError e0 = kyrtest::sensorError(*s.cameras[0], sim::Pose{});
    EXPECT_EQ(e0.angle, 0.0);
    EXPECT_EQ(e0.shift, 0.0);
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::sensorError(*s.cameras[k], c.extrinsics[k]);
        std::printf("initialised camera %d: %.4f deg %.4f mm\n", k, e.angle * 180.0 / 3.14159265358979, 1e3 * e.shift);
        EXPECT_LT(e.angle, 0.02 * 3.14159265358979 / 180.0) << k;
        EXPECT_LT(e.shift, 0.1e-3) << k;
    }
}

TEST(BundlerExtStereo, InitializeCamsRefusesPoorPairsAndOtherCounts)
{
    const sim::BundleCapture& c = capture();
    // Extra noise of about 1 px on the chosen cameras' pixel positions.
    const auto noisy = [&](std::vector<int> cameras) {
        sim::BundleCapture n = c;
        for (sim::BundleObservation& o : n.observations)
            for (int k : cameras)
                if (o.camera == k) {
                    const double a = 2.399963 * (o.target + 97 * o.frame);
                    o.pixel += cv::Point2d(1.4 * std::cos(a), 1.4 * std::sin(a));
                }
        return n;
    };
    struct Case {
        const char* what;
        std::vector<int> noisyCameras;
        int expected;
    } cases[] = {
        {"pair 1-2 poor, pair 0-1 good", {2}, 0},
        {"both pairs poor", {1}, -1},
    };
    for (const Case& k : cases) {
        const sim::BundleCapture n = noisy(k.noisyCameras);
        BundleSequence s(n, BundleStart(n));
        cv::Mat R1, t1;
        s.cameras[1]->getExtrinsicParameters(R1, t1);
        EXPECT_EQ(BundlerExt().initializeCams(s.cameras, s.sequence), k.expected) << k.what;
        cv::Mat R, t;
        s.cameras[1]->getExtrinsicParameters(R, t);
        if (k.expected < 0) {
            EXPECT_EQ(cv::norm(t - t1, cv::NORM_INF), 0.0) << k.what << ": cameras unchanged";
        }
    }
    BundleSequence s(c, BundleStart(c));
    // A sequence without common views: the pairs fail (-1), the cameras stay.
    Vek_1_1::SmartPtr<Sequence> empty(new Sequence());
    empty->init();
    cv::Mat R1, t1;
    s.cameras[2]->getExtrinsicParameters(R1, t1);
    EXPECT_EQ(BundlerExt().initializeCams(s.cameras, empty), -1);
    cv::Mat R2, t2;
    s.cameras[2]->getExtrinsicParameters(R2, t2);
    EXPECT_EQ(cv::norm(t2 - t1, cv::NORM_INF), 0.0);
    BundlerExt::CameraList two(s.cameras.begin(), s.cameras.begin() + 2);
    Tam::Models::clearLog();
    EXPECT_EQ(BundlerExt().initializeCams(two, s.sequence), -1);
    EXPECT_EQ(logLinesWith(L"cams has to be size 3"), 1);
}
