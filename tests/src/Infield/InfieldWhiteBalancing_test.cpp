// The in-field capture's per-frame white balance on the simulator's
// white-balance view: the colour camera answers the paper's light with red
// 0.5, green 1.0 and blue 0.7, amplified by its gains (gain g: factor
// 1 + 2.96 g / 100). Whatever gains a frame was taken with, the gains that
// balance that response are red (2 - 1) / 2.96 = 33.8 %, green 0 and blue
// (1 / 0.7 - 1) / 2.96 = 14.5 %, truncated to 33, 0, 14; a view taken with
// them shows the board's paper grey.
#include "src/Infield/InfieldWhiteBalancing.h"

#include "src/Projector/InfieldWhiteBalanceService.h"
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/WhiteBalanceScene.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>

namespace {

using KyrInfield::InfieldWhiteBalancing;
using Gains = std::array<int, 3>;

class InfieldWhiteBalanceView : public ::testing::Test {
protected:
    void SetUp() override { sim::writeBoardFile(boardFile(), source.board()); }
    std::string boardFile() const { return (scratch.path() / "InfieldBoard.cpd").string(); }

    // The colour frame of the view taken with `gains`, in BGR.
    cv::Mat view(const Gains& gains, int frame = 0)
    {
        KyrSim::ExposureRequest request;
        request.cameraIndex = 2;
        request.infrared = false;
        request.frameIndex = frame;
        for (int c = 0; c < 3; ++c) request.colourGains[c] = gains[static_cast<std::size_t>(c)];
        cv::Mat raw(rig.color->imageSize(), CV_8UC1), bgr;
        source.render(request, raw);
        cv::cvtColor(raw, bgr, cv::COLOR_BayerBG2BGR_EA);
        return bgr;
    }
    InfieldWhiteBalancing balancing(const InfieldWhiteBalance* service = &Kyr::Projector::infieldWhiteBalance())
    {
        return InfieldWhiteBalancing(service, rig.color, Vek_1_1::String(boardFile().c_str()), nullptr);
    }

    scratch_test::ScratchFolder scratch{"infieldwb"};
    sim::ScannerRig rig = sim::makeScannerRig();
    sim::WhiteBalanceImageSource source{rig};
};

// The red / green and blue / green ratios of the paper: the unsaturated
// pixels brighter than the board's print, in the image's middle half.
cv::Vec2d paperBalance(const cv::Mat& bgr)
{
    const cv::Mat middle = bgr(cv::Rect(bgr.cols / 4, bgr.rows / 4, bgr.cols / 2, bgr.rows / 2));
    cv::Vec3d sum(0, 0, 0);
    for (int y = 0; y < middle.rows; ++y)
        for (int x = 0; x < middle.cols; ++x) {
            const cv::Vec3b p = middle.at<cv::Vec3b>(y, x);
            if (p[0] < 230 && p[1] < 230 && p[2] < 230 && p[1] > 120) sum += cv::Vec3d(p[0], p[1], p[2]);
        }
    return {sum[2] / sum[1], sum[0] / sum[1]};
}

} // namespace

TEST_F(InfieldWhiteBalanceView, EveryFrameGivesTheBalancingGainsWhateverItWasTakenWith)
{
    InfieldWhiteBalancing wb = balancing();
    ASSERT_TRUE(wb.available()) << "the plug-in binds the measurement";
    // Gains that leave the paper below saturation (230 of 255 counts).
    const Gains taken[] = {{0, 0, 0}, {33, 0, 14}, {20, 0, 5}, {10, 0, 20}};
    int frame = 0;
    for (const Gains& g : taken) {
        SCOPED_TRACE(::testing::Message() << g[0] << " " << g[1] << " " << g[2]);
        InfieldWhiteBalancing one = balancing();
        ASSERT_TRUE(one.frame(view(g, frame), g));
        // Noise (0.5 grey levels over thousands of pixels) moves the
        // truncated gain by at most one step.
        EXPECT_NEAR(one.statistics(0).mean, 33, 1.0);
        EXPECT_NEAR(one.statistics(1).mean, 0, 1.0);
        EXPECT_NEAR(one.statistics(2).mean, 14, 1.0);
        ASSERT_TRUE(wb.frame(view(g, frame), g));
        ++frame;
    }
    // Collected over the frames: four frames, a spread within one step.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(wb.statistics(c).count, 4);
        EXPECT_LE(wb.statistics(c).max - wb.statistics(c).min, 1.0) << c;
    }

    // Independently: the view taken with the collected gains has grey paper.
    const Gains balanced{static_cast<int>(wb.statistics(0).mean + 0.5), static_cast<int>(wb.statistics(1).mean + 0.5),
                         static_cast<int>(wb.statistics(2).mean + 0.5)};
    const cv::Vec2d before = paperBalance(view({0, 0, 0})), after = paperBalance(view(balanced));
    std::printf("paper red/green, blue/green: %.3f %.3f unbalanced, %.3f %.3f balanced\n", before[0], before[1], after[0],
                after[1]);
    EXPECT_NEAR(before[0], 0.5, 0.05);
    // One gain step is 3 % of the factor; truncation leaves at most that.
    EXPECT_NEAR(after[0], 1.0, 0.04);
    EXPECT_NEAR(after[1], 1.0, 0.04);
}

TEST_F(InfieldWhiteBalanceView, NoBoardOrNoMeasurementCollectsNothing)
{
    {
        source.boardVisible = false;
        InfieldWhiteBalancing wb = balancing();
        EXPECT_FALSE(wb.frame(view({0, 0, 0}), {0, 0, 0}));
        EXPECT_FALSE(wb.frame(cv::Mat(), {0, 0, 0})) << "no colour image";
        EXPECT_EQ(wb.statistics(0).count, 0);
        source.boardVisible = true;
    }
    {
        InfieldWhiteBalancing wb(&Kyr::Projector::infieldWhiteBalance(), rig.color,
                                 Vek_1_1::String((scratch.path() / "missing.cpd").c_str()), nullptr);
        EXPECT_FALSE(wb.frame(view({0, 0, 0}), {0, 0, 0})) << "the board file cannot be read";
    }
    {
        InfieldWhiteBalancing wb = balancing(nullptr);
        EXPECT_FALSE(wb.available());
        EXPECT_FALSE(wb.frame(view({0, 0, 0}), {0, 0, 0})) << "without a measurement the run does without";
    }
}
