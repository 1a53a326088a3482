/*
 * Checks that the detector reads a "doe" table, finds the cross of dots around the pattern's
 * centre and fits the design to measured dots. The calls build on each other: loadOriginalPattern,
 * setMeasuredDots, expandMeasuredCross, then calcTrafo, which leaves one row per design dot in
 * correctedPattern. Measured dots are made from the detector's own bright dots, so the right
 * answer is known in closed form. Unusable design tables must make the load return -1 and leave
 * the design held before untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>

#include "tests/support/ReconstructionFixture.h"
#include "tests/support/DamagedStorageTexts.h"
#include "tests/support/ScratchFolder.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Reconstruction/PatternRotationDetector.h"
#include "sim/calibration/DoePattern.h"
#include <cstdlib>

using Kyr::Tools::PatternRotationDetector;
using recon_test::logged;

namespace {

// A file of the test's own scratch folder.
std::string inFolder(const scratch_test::ScratchFolder& folder, const char* name)
{
    return (folder.path() / name).string();
}

// Does not check the table's shape, so that tests can store tables the loader has to refuse.
void writeDoe(const std::string& path, const cv::Mat& table)
{
    // The destructor closes the storage on return, so the table is complete on disk before a
    // caller loads it.
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    fs << "doe" << table;
}

} // namespace

TEST(PatternRotation, RecoversRotationAndScaleFromARotatedDesign)
{
    const scratch_test::ScratchFolder folder("recon_pattern");
    const std::string path = inFolder(folder, "recon_test_doe.yml");
    ASSERT_TRUE(recon_test::world().pattern.writeDoe(path));
    VgCalibrationReport::startService(Vek_1_1::String(inFolder(folder, "recon_test_report.xml").c_str()));
    const auto report = VgCalibrationReport::getService();
    ASSERT_TRUE(report);
    PatternRotationDetector detector;
    ASSERT_EQ(detector.loadOriginalPattern(path), 0);
    const auto& arms = detector.getDesignArms();
    // Seven dots in each of the four arms are what the bound of 28 on the measured cross rests on.
    for (const auto& arm : arms)
        EXPECT_GE(arm.size(), 7u);
    EXPECT_TRUE(detector.crossImage().empty());  // the design call draws nothing

    // Measured dots: the design turned by 0.02 rad, scaled by 1.01 and shifted.
    const double angle = 0.02, scale = 1.01;
    const cv::Point2f shift(3.f, -2.f);
    std::vector<cv::Point2f> measured;
    // Turn, then scale, then shift: a dot at (100, 0) goes to 1.01 * (99.98, 2.00) + (3, -2) =
    // (103.98, 0.02).
    for (const cv::Point2f& p : detector.getBrightDots())
        measured.emplace_back(static_cast<float>(scale * (std::cos(angle) * p.x - std::sin(angle) * p.y)) + shift.x,
                              static_cast<float>(scale * (std::sin(angle) * p.x + std::cos(angle) * p.y)) + shift.y);
    measured.push_back({900.f, 900.f});  // one more than the design's bright list: the measured call
    detector.setMeasuredDots(measured);
    // The shift serves as the guess for the centre, because turning and scaling leave the origin
    // where it is.
    const int crossDots = detector.expandMeasuredCross(shift);
    EXPECT_GE(crossDots, 28);
    EXPECT_FALSE(detector.crossImage().empty());
    EXPECT_EQ(getAttrValue<double>(*report, L"Step3CrossCenterX", 0.0), shift.x);
    // Arm 0 is the one reported as "Up".
    EXPECT_EQ(getAttrValue<std::uint64_t>(*report, L"Step3CrossPointsUp", 0), detector.crossArm(0).size());
    VgCalibrationReport::stopService(false);

    detector.calcTrafo();
    const cv::Mat& corrected = detector.correctedPattern();
    // Asserted before the loop, which reads corrected by row index; Mat::at does not check its
    // range in release builds.
    ASSERT_EQ(corrected.rows, recon_test::world().pattern.size());
    double worst = 0;
    for (int i = 0; i < corrected.rows; ++i) {
        // Row i of the corrected table must belong to dot i of the design. Columns 1 and 2 hold
        // the moved position, column 3 the constant 1000.
        const cv::Point2f p = detector.getAllDots()[i];
        const cv::Point2d expect(scale * (std::cos(angle) * p.x - std::sin(angle) * p.y) + shift.x,
                                 scale * (std::sin(angle) * p.x + std::cos(angle) * p.y) + shift.y);
        worst = std::max(worst, cv::norm(cv::Point2d(corrected.at<double>(i, 1), corrected.at<double>(i, 2)) - expect));
        ASSERT_EQ(corrected.at<double>(i, 3), 1000.0);
    }
    // The worst dot of the whole pattern counts, not an average, so a fit that is good only near
    // the cross fails. A rotation error of 1e-5 rad already moves a dot 200 units out by 2e-3.
    EXPECT_LT(worst, 1e-3);
}

TEST(PatternRotation, FailuresTable)
{
    const scratch_test::ScratchFolder folder("recon_pattern");
    PatternRotationDetector detector;
    // Missing file and a table of three columns.
    EXPECT_EQ(detector.loadOriginalPattern(inFolder(folder, "recon_test_missing.yml")), -1);
    const std::string bad = inFolder(folder, "recon_test_doe3.yml");
    writeDoe(bad, cv::Mat::ones(5, 3, CV_64F));
    // gtest allows one stderr capture at a time, so this one must be ended by GetCapturedStderr
    // before the next starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(detector.loadOriginalPattern(bad), -1);
    std::string log = testing::internal::GetCapturedStderr();
    // The 3 in the message is the table's width: it has 5 rows and 3 columns.
    EXPECT_TRUE(logged(log, "DOE invalid number of rows: 3 - expected 4")) << log;
    // A direction with W = 0 has no coordinates.
    cv::Mat zeroW = cv::Mat::ones(5, 4, CV_64F);
    // One bad row among five is enough to refuse the whole table.
    zeroW.at<double>(2, 3) = 0;
    writeDoe(bad, zeroW);
    EXPECT_EQ(detector.loadOriginalPattern(bad), -1);

    struct Case {
        const char* name;
        std::vector<cv::Point2f> dots;
        const char* log;
    };
    // The first case has four dots, one short of a centre with four neighbours. The other two have
    // five and get past that check: one steps 8 to the right but 14 to the left, the other has no
    // dot straight above or below the centre.
    const Case cases[] = {
        {"four dots near the guess", {{0, 0}, {8, 0}, {-8, 0}, {0, 8}}, " Not enough bright points around central point found."},
        {"asymmetric steps", {{0, 0}, {8, 0}, {-14, 0}, {0, 8}, {0, -8}}, " cannot expand cross, wrong distances detected"},
        {"an arm without a start", {{0, 0}, {8, 0}, {-8, 0}, {8, 1}, {-8, 1}}, " cannot expand cross, wrong distances detected"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The dots are passed in, so this needs no loaded design; the loads above were all
        // refused.
        EXPECT_EQ(detector.expandCross({0, 0}, c.dots), 0) << c.name;
        log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(logged(log, c.log)) << c.name << log;
    }

    // Two dots within sqrt(50) of a prediction end that arm.
    std::vector<cv::Point2f> cross{{0, 0}};
    for (int k = 1; k <= 4; ++k) {
        cross.push_back({8.f * k, 0});
        cross.push_back({-8.f * k, 0});
        cross.push_back({0, 8.f * k});
        cross.push_back({0, -8.f * k});
    }
    cross.push_back({17.f, 2.f});  // beside the second dot of the right arm
    // The right arm keeps (8, 0) and stops, as (16, 0) and (17, 2) both lie near its next
    // prediction, (16, 0). The other three keep four dots each. The sum is 13, so the centre is
    // not counted.
    EXPECT_EQ(detector.expandCross({0, 0}, cross), 1 + 4 + 4 + 4);
    EXPECT_EQ(detector.crossArm(1).size(), 1u);
}

// The design cross of the simulated full DOE (a lattice turned by 6 degrees,
// four neighbours at equal distances) is found whatever state the process's
// random numbers are in: the radius searches are exact.
TEST(PatternRotation, DesignCrossOfTheTurnedLatticeIsAlwaysFound)
{
    const scratch_test::ScratchFolder folder("recon_pattern");
    const std::string path = inFolder(folder, "recon_test_sim_doe.yml");
    sim::makeDoePattern().writeDoeFile(path);
    for (int state = 0; state < 400; state += 37) {
        // Restarting the sequence and discarding state * 37 numbers gives each round its own
        // repeatable state: 0 discarded in the first round, 1369 in the second, 13690 in the last.
        std::srand(1);
        for (int i = 0; i < state * 37; ++i)
            std::rand();
        // A new detector each round, so that a cross found earlier cannot hide a miss.
        PatternRotationDetector detector;
        ASSERT_EQ(detector.loadOriginalPattern(path), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_GE(detector.getDesignArms()[k].size(), 15u) << "arm " << k << ", random state " << state;
    }
}

// Damaged texts (those OpenCV's reader crashed or hung on among them) are
// refused before they are parsed; the design read before stands.
TEST(PatternRotation, DamagedDoeFilesAreRefusedBeforeTheyAreParsed)
{
    scratch_test::ScratchFolder folder("recon_doe_damaged");
    const std::string good = (folder / "doe.yml").string();
    ASSERT_TRUE(recon_test::world().pattern.writeDoe(good));
    PatternRotationDetector detector;
    ASSERT_EQ(detector.loadOriginalPattern(good), 0);
    // A copy, because a reference would follow a change made by a refused load and the comparison
    // below would miss it.
    const std::vector<cv::Point2f> bright = detector.getBrightDots();
    for (const KyrTestSupport::DamagedText& t : KyrTestSupport::damagedStorageTexts()) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(detector.loadOriginalPattern(KyrTestSupport::writeDamaged(folder.path(), t).string()), -1) << t.what;
        const std::string log = testing::internal::GetCapturedStderr();
        // The message has to name the path, so that a user can tell which file was refused.
        EXPECT_TRUE(logged(log, "DOE file " + (folder / t.name).string())) << t.what << ": " << log;
        EXPECT_EQ(detector.getBrightDots(), bright) << t.what;
    }
}

// A refused design file changes nothing: the design loaded before (its
// table, dots and cross) stays in use, and the fit still moves every one
// of its rows. A table of the wrong width once stayed behind and the fit
// wrote past its rows.
TEST(PatternRotation, ARefusedDesignLeavesTheOneLoadedBefore)
{
    scratch_test::ScratchFolder folder("recon_doe_refused");
    const std::string good = (folder / "doe.yml").string();
    ASSERT_TRUE(recon_test::world().pattern.writeDoe(good));
    PatternRotationDetector detector;
    ASSERT_EQ(detector.loadOriginalPattern(good), 0);
    std::vector<cv::Point2f> measured;
    for (const cv::Point2f& p : detector.getBrightDots())
        measured.emplace_back(p.x + 2.f, p.y - 1.f);
    detector.setMeasuredDots(measured);
    ASSERT_GT(detector.expandMeasuredCross({2.f, -1.f}), 0);
    detector.calcTrafo();
    // Cloned because a plain cv::Mat copy shares its data, and the calcTrafo calls below could
    // then change both sides of the comparison.
    const cv::Mat before = detector.correctedPattern().clone();
    ASSERT_EQ(before.rows, recon_test::world().pattern.size());
    const std::vector<cv::Point2f> dots = detector.getAllDots();
    const PatternRotationDetector::Arms arms = detector.getDesignArms();

    cv::Mat zeroW = cv::Mat::ones(6, 4, CV_64F);
    zeroW.at<double>(4, 3) = 0;
    // Infinity passes a test for zero alone, and dividing by it gives 0, an ordinary-looking dot
    // at the origin.
    cv::Mat infiniteW = cv::Mat::ones(6, 4, CV_64F);
    infiniteW.at<double>(1, 3) = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::function<void(cv::FileStorage&)> write;
    } cases[] = {
        {"three columns", [](cv::FileStorage& fs) { fs << "doe" << cv::Mat::ones(5, 3, CV_64F); }},
        {"five columns", [](cv::FileStorage& fs) { fs << "doe" << cv::Mat::ones(5, 5, CV_64F); }},
        {"one column of many rows", [](cv::FileStorage& fs) { fs << "doe" << cv::Mat::ones(2000, 1, CV_64F); }},
        {"a zero direction", [&](cv::FileStorage& fs) { fs << "doe" << zeroW; }},
        {"an infinite direction", [&](cv::FileStorage& fs) { fs << "doe" << infiniteW; }},
        {"\"doe\" a text", [](cv::FileStorage& fs) { fs << "doe" << "table"; }},
        {"no \"doe\"", [](cv::FileStorage& fs) { fs << "design" << cv::Mat::ones(5, 4, CV_64F); }},
    };
    for (const auto& c : cases) {
        const std::string path = (folder / "bad.yml").string();
        {
            // The inner scope closes the storage, so the text is fully written before the load
            // below reads it.
            cv::FileStorage fs(path, cv::FileStorage::WRITE);
            c.write(fs);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(detector.loadOriginalPattern(path), -1) << c.what;
        // The text is dropped here; the call is needed to end the capture before the next case.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(detector.getAllDots(), dots) << c.what;
        EXPECT_EQ(detector.getDesignArms(), arms) << c.what;
        // The measured dots and cross are not set again, so they too must have survived the
        // refused load.
        detector.calcTrafo();
        const cv::Mat& after = detector.correctedPattern();
        // Must stop the test on a mismatch, since cv::norm throws for matrices of different sizes.
        ASSERT_EQ(after.size(), before.size()) << c.what;
        // Exactly zero: the same design and measured dots go through the same arithmetic.
        EXPECT_EQ(cv::norm(after, before, cv::NORM_INF), 0.0) << c.what;
    }
}
