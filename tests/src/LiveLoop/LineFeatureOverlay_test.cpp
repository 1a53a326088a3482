#include "src/LiveLoop/LineFeatureOverlay.h"

#include "tests/src/LiveLoop/DrawingScene.h"

#include <gtest/gtest.h>

#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"

using namespace drawing_test;

namespace {

const cv::Scalar kBlue(255, 0, 0), kMagenta(255, 0, 255), kCyan(255, 255, 0);

} // namespace

TEST(LineFeatureOverlay, ColourRule)
{
    EXPECT_EQ(LineFeatureOverlay::lineColor(true, 0), kBlue);
    EXPECT_EQ(LineFeatureOverlay::lineColor(true, 99), kBlue);
    EXPECT_EQ(LineFeatureOverlay::lineColor(false, 1), kMagenta);
    EXPECT_EQ(LineFeatureOverlay::lineColor(false, 2), kCyan);
}

// Lines of a pinhole camera without distortion land where their end points
// are, times the scale; invalid lines are not drawn, and the colour follows the
// target's mark and, with "edgesColorDetected", its count.
TEST(LineFeatureOverlay, DrawsValidLinesColouredByTheirTargets)
{
    DrawingScene scene;
    Vek_1_1::Mat4d<double> k = Vek_1_1::Mat4d<double>::identity();
    k(0, 0) = 500, k(1, 1) = 500, k(0, 2) = 100, k(1, 2) = 80;
    scene.sequence->camera()->intrinsic(k);
    scene.sequence->camera()->distortion(std::vector<double>(5, 0.0));
    const SmartPtr<Tam::Frame> frame = scene.addFrame(cv::Mat(160, 200, CV_8UC3, cv::Scalar::all(0)), 1);

    const auto addTarget = [&](std::uint32_t flags, std::uint32_t count) {
        SmartPtr<Tam::LineTarget> t(new Tam::LineTarget());
        t->init();
        t->flags(flags);
        t->trackCount(count);
        scene.sequence->lineTargets()->add(t);
        return t->id();
    };
    const auto addLine = [&](std::array<double, 4> segment, std::uint32_t target, std::uint32_t flags) {
        SmartPtr<Tam::LineFeature> l(new Tam::LineFeature());
        l->init();
        l->frameId(frame->id());
        l->targetId(target);
        l->segment(segment);
        l->flags(flags);
        scene.sequence->lineFeatures()->add(l);
    };
    cv::Mat empty(160, 200, CV_8UC3, cv::Scalar::all(0));
    LineFeatureOverlay::drawLineFeatures(empty, *scene.sequence, *frame, 1.0);
    EXPECT_EQ(cv::countNonZero(empty.reshape(1)), 0) << "no line features";

    addLine({20, 20, 180, 20}, addTarget(0x4, 0), 0);  // marked: blue
    addLine({20, 60, 180, 60}, addTarget(0x0, 1), 0);  // one observation
    addLine({20, 100, 180, 100}, 9999, 0);             // no target
    addLine({20, 140, 180, 140}, addTarget(0, 5), 0x3); // invalid: not drawn

    struct Case {
        bool byCount;
        cv::Scalar second, third;
    };
    for (const Case& c : {Case{false, kCyan, kCyan}, Case{true, kMagenta, kMagenta}}) {
        scene.set<bool>(L"edgesColorDetected", c.byCount);
        cv::Mat image(320, 400, CV_8UC3, cv::Scalar::all(0));
        LineFeatureOverlay::drawLineFeatures(image, *scene.sequence, *frame, 2.0);
        EXPECT_EQ(image.at<cv::Vec3b>(40, 200), cv::Vec3b(255, 0, 0));
        const auto at = [&](int y) { const cv::Vec3b p = image.at<cv::Vec3b>(y, 200); return cv::Scalar(p[0], p[1], p[2]); };
        EXPECT_EQ(at(120), c.second) << c.byCount;
        EXPECT_EQ(at(200), c.third) << c.byCount;
        EXPECT_EQ(at(280), cv::Scalar(0, 0, 0)) << "invalid line";
    }
}
