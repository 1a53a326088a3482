// The paraboloid that moves the design pattern onto the measured beams, and
// the pairing of the bright beams that feeds it.
#include <gtest/gtest.h>

#include "src/Base/VgCalibrationReport.h"
#include "tests/src/Projector/ProjectorFixture.h"
#include "tests/support/ReconstructionFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace projector_test;
using recon_test::logged;

namespace {

// A 7 x 7 lattice of 30 px, bright where (i + j) is even.
cv::Mat lattice()
{
    cv::Mat m(49, 4, CV_64F);
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) {
            const int r = j * 7 + i;
            m.at<double>(r, 0) = (i + j) % 2 == 0 ? 1.0 : 0.0;
            m.at<double>(r, 1) = 30.0 * (i - 3);
            m.at<double>(r, 2) = 30.0 * (j - 3);
            m.at<double>(r, 3) = 1000.0;
        }
    return m;
}

double reported(const wchar_t* key)
{
    return getAttrValue<double>(*VgCalibrationReport::getService(), Vek_1_1::String(key), -1.0);
}

} // namespace

TEST(DoeUndistortion, PureShiftIsRecoveredAndItsSizeReported)
{
    scratch_test::ScratchFolder scratch("projector-doe");
    VgCalibrationReport::startService(Vek_1_1::String((scratch.path() / "report.xml").string()));
    VgProjector run(pinholeProjector(), optionStore());
    const cv::Mat design = lattice();
    cv::Mat m = design.clone();
    // Measured: every bright beam shifted by (1.5, -0.75).
    std::vector<cv::Point2f> measured;
    for (int r = 0; r < m.rows; ++r)
        if (m.at<double>(r, 0) > 0.5)
            measured.emplace_back(static_cast<float>(m.at<double>(r, 1) + 1.5), static_cast<float>(m.at<double>(r, 2) - 0.75));
    run.getUndistortDOE(m, measured);
    for (int r = 0; r < m.rows; ++r) {
        // Dim rows move with the bright ones.
        EXPECT_NEAR(m.at<double>(r, 1) - design.at<double>(r, 1), 1.5, 1e-6) << r;
        EXPECT_NEAR(m.at<double>(r, 2) - design.at<double>(r, 2), -0.75, 1e-6) << r;
        EXPECT_EQ(m.at<double>(r, 3), 1000.0);
    }
    EXPECT_EQ(getAttrValue<int>(*VgCalibrationReport::getService(), L"Step4ParaboloidCompensationCorespondences", 0), 25);
    EXPECT_NEAR(reported(L"Step4ParaboloidCompensationRmsX"), 1.5, 1e-6);
    EXPECT_NEAR(reported(L"Step4ParaboloidCompensationRmsY"), 0.75, 1e-6);

    // A quadratic field (as the true beams have) is taken out exactly.
    cv::Mat q = design.clone();
    std::vector<cv::Point2f> bent;
    std::vector<int> rows;
    for (int r = 0; r < q.rows; ++r) {
        const double x = q.at<double>(r, 1), y = q.at<double>(r, 2);
        bent.emplace_back(static_cast<float>(x + 2e-4 * x * x - 1e-4 * x * y), static_cast<float>(y + 3e-4 * y * y + 0.2));
        rows.push_back(r);
    }
    run.applyParaboloidCompensation(q, bent, rows);
    for (int r = 0; r < q.rows; ++r) {
        EXPECT_NEAR(q.at<double>(r, 1), bent[static_cast<std::size_t>(r)].x, 1e-4);
        EXPECT_NEAR(q.at<double>(r, 2), bent[static_cast<std::size_t>(r)].y, 1e-4);
    }
    VgCalibrationReport::stopService(false);
}

TEST(DoeUndistortion, OnlyUnambiguousPairsAndBadCorrespondences)
{
    scratch_test::ScratchFolder scratch("projector-doe");
    VgCalibrationReport::startService(Vek_1_1::String((scratch.path() / "report.xml").string()));
    VgProjector run(pinholeProjector(), optionStore());
    const auto pairs = [] {
        return getAttrValue<int>(*VgCalibrationReport::getService(), L"Step4ParaboloidCompensationCorespondences", -1);
    };
    cv::Mat m = lattice();
    // Bright design dots at (-90, -90), (-30, -90), ... 60 px apart on a row.
    struct Case {
        const char* name;
        std::vector<cv::Point2f> measured;
        int pairs;
    };
    const Case cases[] = {
        {"one each", {{-89, -90}, {-31, -90}}, 2},
        {"two measured at one design dot", {{-89, -90}, {-93, -88}}, 0},
        {"none within 10 px", {{-75, -90}}, 0},
    };
    for (const Case& c : cases) {
        cv::Mat copy = m.clone();
        run.getUndistortDOE(copy, c.measured);
        EXPECT_EQ(pairs(), c.pairs) << c.name;
    }
    // Two bright design dots within 10 px of the measured one (bright row 2
    // moved from -30 next to row 0 at -90).
    cv::Mat close = lattice();
    close.at<double>(2, 1) = -84.0;
    run.getUndistortDOE(close, {{-87.0f, -90.0f}});
    EXPECT_EQ(pairs(), 0);

    // Rows outside the matrix are set aside; lists of different length change nothing.
    cv::Mat a = lattice(), before = a.clone();
    testing::internal::CaptureStderr();
    run.applyParaboloidCompensation(a, {{1, 1}, {2, 2}}, {0, 49});
    EXPECT_TRUE(logged(testing::internal::GetCapturedStderr(), "name no row of the laser dot matrix"));
    EXPECT_EQ(pairs(), 1);
    VgCalibrationReport::stopService(false);
    VgCalibrationReport::startService(Vek_1_1::String((scratch.path() / "report2.xml").string()));
    a = before.clone();
    testing::internal::CaptureStderr();
    run.applyParaboloidCompensation(a, {{1, 1}}, {0, 1});
    EXPECT_TRUE(logged(testing::internal::GetCapturedStderr(), " index vector and point vector sizes do not match"));
    EXPECT_EQ(cv::countNonZero(a != before), 0);
    EXPECT_EQ(pairs(), -1);
    VgCalibrationReport::stopService(false);
}
