// The calibration error measure on the simulator's observation-level board
// capture: 32 board poses of an 11 x 8 grid seen by the rig's three cameras
// (colour, right infrared, left infrared) with 0.05 px of image noise per
// axis. Each camera's observations are moved by a known offset on top, so
// that the three RMS values differ and must come out in the record's fields
// in camera order; the error picture of one view is saved and read back.
#include "src/Calibration/VgOrvandineErrVis.h"

#include "sim/calibration/BundleCapture.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Target.h"
#include "tests/support/ScratchFolder.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>

namespace {

using Vek_1_1::SmartPtr;

// Offsets added to every observation of camera 0, 1 and 2 (pixels, along x).
constexpr double kOffset[3] = {0.3, 0.6, 1.2};

struct CaptureSequence {
    sim::BundleCapture capture = sim::makeBundleCapture();
    SmartPtr<Tam::Sequence> sequence{new Tam::Sequence()};
    std::vector<SmartPtr<Tam::Frame>> frames;
    std::vector<SmartPtr<Tam::Target>> targets;
    std::vector<std::shared_ptr<Tam::CameraSensor>> cameras;

    CaptureSequence()
    {
        sequence->init();
        for (const cv::Vec3d& p : capture.targets) targets.push_back(addTarget(p, Tam::TargetFlag::Valid));
        for (const sim::Pose& pose : capture.boardPoses) {
            SmartPtr<Tam::Frame> frame(new Tam::Frame());
            frame->init();
            Eigen::Matrix3d R;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) R(r, c) = pose.R(r, c);
            const Eigen::Quaterniond q(R);
            frame->position(Vek_1_1::Vec3d<double>{pose.t[0], pose.t[1], pose.t[2]});
            frame->quaternion(Vek_1_1::Vec4d<double>(q.w(), q.x(), q.y(), q.z()));
            sequence->add(frame);
            frames.push_back(frame);
        }
        for (const sim::BundleObservation& o : capture.observations)
            addFeature(o.camera, o.frame, targets[o.target], {o.pixel.x + kOffset[o.camera], o.pixel.y},
                       Tam::FeatureFlag::Valid);
        for (const auto& s : capture.sensors) cameras.push_back(s->duplicate());
    }

    SmartPtr<Tam::Target> addTarget(const cv::Vec3d& p, std::uint32_t flags)
    {
        SmartPtr<Tam::Target> t(new Tam::Target());
        t->init();
        t->position(Vek_1_1::Vec3d<double>{p[0], p[1], p[2]});
        t->flags(flags);
        sequence->add(t);
        return t;
    }

    void addFeature(int camera, int frame, const SmartPtr<Tam::Target>& target, cv::Point2d pixel, std::uint32_t flags)
    {
        SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->position({pixel.x, pixel.y});
        f->flags(flags);
        f->cam(static_cast<unsigned>(camera));
        sequence->add(f, frames[frame], target);
    }
};

// RMS of an observation moved by `offset` with Gaussian noise sigma per axis.
double expectedRms(double offset, double sigma) { return std::sqrt(offset * offset + 2.0 * sigma * sigma); }

TEST(ErrVis, PerCameraRmsOfASimulatedCaptureComesInColourRightLeftOrder)
{
    CaptureSequence world;
    const double sigma = sim::BundlePlan{}.noisePx;
    // What must not count: features without flag 0x1, features of a target
    // without flag 0x1, and features whose target is not in the sequence;
    // each is 50 px off.
    const SmartPtr<Tam::Target> invalid = world.addTarget(world.capture.targets[5], 0);
    SmartPtr<Tam::Target> foreign(new Tam::Target());
    foreign->init();
    foreign->flags(Tam::TargetFlag::Valid);
    for (const sim::BundleObservation& o : world.capture.observations) {
        if (o.frame != 3 || o.target != 5) continue;
        const cv::Point2d off(o.pixel.x + 50.0, o.pixel.y);
        world.addFeature(o.camera, o.frame, world.targets[5], off, 0);
        world.addFeature(o.camera, o.frame, invalid, off, Tam::FeatureFlag::Valid);
        world.addFeature(o.camera, o.frame, foreign, off, Tam::FeatureFlag::Valid);
    }

    ErrVis::RmsValues rms;
    ErrVis::calcPerCamRMS(world.sequence, world.cameras, rms, false);
    // The standard error of a camera's sample RMS over its 2816 observations is
    // about sigma / sqrt(N) = 0.001 px: each value within 4 of them, far
    // closer than the 0.3 px between the cameras' offsets.
    EXPECT_NEAR(rms.color, expectedRms(kOffset[0], sigma), 0.004);
    EXPECT_NEAR(rms.rightIR, expectedRms(kOffset[1], sigma), 0.004);
    EXPECT_NEAR(rms.leftIR, expectedRms(kOffset[2], sigma), 0.004);
    const double meanSq = (kOffset[0] * kOffset[0] + kOffset[1] * kOffset[1] + kOffset[2] * kOffset[2]) / 3.0;
    EXPECT_NEAR(rms.overall, std::sqrt(meanSq + 2.0 * sigma * sigma), 0.004);
    std::printf("RMS colour %.4f right %.4f left %.4f overall %.4f px (expected %.4f %.4f %.4f)\n", rms.color,
                rms.rightIR, rms.leftIR, rms.overall, expectedRms(kOffset[0], sigma), expectedRms(kOffset[1], sigma),
                expectedRms(kOffset[2], sigma));

    // A camera without observations keeps 0 and adds nothing to the overall value.
    std::vector<std::shared_ptr<Tam::CameraSensor>> four = world.cameras;
    four.push_back(world.cameras[0]->duplicate());
    ErrVis::RmsValues withSpare;
    ErrVis::calcPerCamRMS(world.sequence, four, withSpare, false);
    EXPECT_DOUBLE_EQ(withSpare.overall, rms.overall);
    EXPECT_DOUBLE_EQ(withSpare.leftIR, rms.leftIR);

    // A short camera list leaves the missing cameras at 0; no observation at all gives NaN.
    ErrVis::RmsValues shortList;
    ErrVis::calcPerCamRMS(world.sequence, {world.cameras[0]}, shortList, true);
    EXPECT_NEAR(shortList.color, rms.color, 1e-12);
    EXPECT_EQ(shortList.rightIR, 0.0);
    EXPECT_EQ(shortList.leftIR, 0.0);
    EXPECT_NEAR(shortList.overall, rms.color, 1e-12);
    SmartPtr<Tam::Sequence> empty(new Tam::Sequence());
    empty->init();
    ErrVis::RmsValues none;
    ErrVis::calcPerCamRMS(empty, world.cameras, none, false);
    EXPECT_EQ(none.color, 0.0);
    EXPECT_TRUE(std::isnan(none.overall));
}

// Whether some pixel of the region has exactly `colour`.
bool hasColour(const cv::Mat& image, cv::Rect region, const cv::Vec3b& colour)
{
    region &= cv::Rect(0, 0, image.cols, image.rows);
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x)
            if (image.at<cv::Vec3b>(y, x) == colour) return true;
    return false;
}

TEST(ErrVis, TheErrorPictureShowsItsVectorsCaptionAndCross)
{
    scratch_test::ScratchFolder folder("errvis");
    CaptureSequence world;
    // The error vectors of frame 0 in the right infrared camera: observed
    // against the true camera's projection of the target.
    std::vector<cv::Vec4f> errors;
    std::vector<cv::Point3f> points;
    std::vector<cv::Point2d> observed;
    for (const sim::BundleObservation& o : world.capture.observations) {
        if (o.frame != 0 || o.camera != 1) continue;
        const cv::Vec3d p = world.capture.boardPoses[0].R * world.capture.targets[o.target] + world.capture.boardPoses[0].t;
        points.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
        observed.push_back(o.pixel);
    }
    std::vector<cv::Point2f> projected;
    world.capture.sensors[1]->projectPoints(points, projected, true, false);
    for (std::size_t i = 0; i < points.size(); ++i)
        errors.emplace_back(static_cast<float>(observed[i].x), static_cast<float>(observed[i].y), projected[i].x,
                            projected[i].y);
    ASSERT_EQ(errors.size(), 88u);

    const cv::Point2f origin(800.0f, 600.0f);
    cv::Mat picture;
    ErrVis::drawProjectionErrors(picture, errors, 30.0, std::string("8.000000 fps - IR1"), origin - cv::Point2f(640, 512),
                                 40, true);
    ASSERT_EQ(picture.size(), cv::Size(1600, 1200));
    const auto file = folder.path() / "errors.png";
    ASSERT_TRUE(cv::imwrite(file.string(), picture));
    const cv::Mat read = cv::imread(file.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(read.size(), picture.size());

    const cv::Vec3b white(255, 255, 255), grey(100, 100, 100), green(0, 255, 0), red(0, 0, 255);
    // The caption: white text from (10, 40) on.
    EXPECT_TRUE(hasColour(read, {10, 40, 600, 30}, white));
    EXPECT_FALSE(hasColour(read, {0, 100, 1600, 1100}, white)) << "nothing else is white";
    // The cross through the origin (160, 88), over the whole canvas.
    for (const cv::Point at : {cv::Point(3, 88), cv::Point(1590, 88), cv::Point(160, 1195), cv::Point(160, 3)})
        EXPECT_EQ(read.at<cv::Vec3b>(at), grey) << at;
    // The vectors: a green start and a red tip for the observations.
    const cv::Point2f start(errors[0][0] + 160.0f, errors[0][1] + 88.0f);
    EXPECT_TRUE(hasColour(read, cv::Rect(cvRound(start.x) - 1, cvRound(start.y) - 1, 3, 3), green));
    EXPECT_TRUE(hasColour(read, cv::Rect(0, 0, 1600, 1200), red));

    // Without vectors, and with none: only the caption and the cross.
    for (const bool withVectors : {false, true}) {
        cv::Mat plain;
        ErrVis::drawProjectionErrors(plain, withVectors ? std::vector<cv::Vec4f>{} : errors, 30.0, std::nullopt,
                                     origin, 40, withVectors);
        EXPECT_TRUE(hasColour(plain, {10, 40, 600, 30}, white));
        EXPECT_EQ(plain.at<cv::Vec3b>(600, 5), grey);
        EXPECT_EQ(plain.at<cv::Vec3b>(5, 800), grey);
        EXPECT_FALSE(hasColour(plain, cv::Rect(0, 0, 1600, 1200), green));
        EXPECT_FALSE(hasColour(plain, cv::Rect(0, 0, 1600, 1200), red));
    }

    // A background is copied, not drawn into; the cross keeps the fixed canvas size.
    const cv::Mat background(600, 800, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat onBackground;
    ErrVis::drawProjectionErrors(onBackground, {}, 1.0, std::string("bg"), {100.0f, 50.0f}, 40, true, background);
    EXPECT_EQ(onBackground.size(), background.size());
    EXPECT_EQ(background.at<cv::Vec3b>(50, 5), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(onBackground.at<cv::Vec3b>(50, 5), grey);
    EXPECT_EQ(onBackground.at<cv::Vec3b>(590, 100), grey);

    std::vector<cv::Point2f> marks{{20.4f, 30.6f}};
    cv::Mat dots = cv::Mat::zeros(100, 100, CV_8UC3);
    ErrVis::drawPoints(dots, marks, cv::Scalar(0, 255, 0), 2, -1);
    EXPECT_EQ(dots.at<cv::Vec3b>(31, 20), green);
    EXPECT_EQ(dots.at<cv::Vec3b>(31, 24), cv::Vec3b(0, 0, 0));
}

} // namespace
