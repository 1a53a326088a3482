// Marker correspondences on a hand-made view with known answers: the
// board face-on 1 m before a pinhole camera (f 1000 px, principal point
// (640, 512), no distortion), so board point (x, y) shows at (640 + 1000 x,
// 512 + 1000 y) and a circle's ellipse needs no correction. The grid's 44
// circles are seen exactly; the additional markers and their detections are
// placed to hit the edges of the matching rules.
#include "src/Calibration/Calibration.h"

#include "TamLib/Models.h"
#include "VekCamCal/SingleCameraCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace Tam = Tamv6m2p4i30t0;

int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

const cv::Matx33d kK(1000, 0, 640, 0, 1000, 512, 0, 0, 1);

cv::Point2f pixelOf(cv::Point3f p) { return {640.f + 1000.f * p.x, 512.f + 1000.f * p.y}; }

Tam::CircularMarker circleAt(cv::Point2f centre)
{
    Tam::CircularMarker m;
    m.ellipse = cv::RotatedRect(centre, cv::Size2f(20, 20), 0);
    m.id = 1;
    return m;
}

// Additional markers, by name.
enum Additional { A, B, C1, C2, D, E, F, kAdditional };
const cv::Point3f kAdditionalAt[kAdditional] = {
    {0.75f, 0.f, 0.f},    // A: its detection exactly 750 px from the principal point
    {0.f, -0.75f, 0.f},   // B: its detection 750.01 px from it
    {-0.2f, 0.1f, 0.f},   // C1, C2: 4 px apart, one detection between them
    {-0.196f, 0.1f, 0.f},
    {-0.3f, 0.3f, 0.f},   // D: its detection 3 px off
    {-0.4f, 0.3f, 0.f},   // E: its detection 5.1 px off
    {-0.5f, 0.2f, 0.f},   // F: two detections, 1 px either side
};

class CalibrationCorrespondences : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
        std::vector<Calibration::CalibrationMarker> additional;
        for (int i = 0; i < kAdditional; ++i)
            additional.push_back({1, i, kAdditionalAt[i], {}, {}});
        c.setAdditionalCalibrationPts(additional);
        c.setInitCam(cv::Mat(kK), cv::Mat::zeros(5, 1, CV_64F));

        std::vector<Tam::CircularMarker> detections;
        std::vector<cv::Point3f> grid;
        c.getMarkerClassPts(0, grid);
        for (const cv::Point3f& p : grid)
            detections.push_back(circleAt(pixelOf(p)));
        detections.push_back(circleAt(pixelOf(kAdditionalAt[A])));
        detections.push_back(circleAt(pixelOf(kAdditionalAt[B]) + cv::Point2f(0.f, -0.01f)));
        detections.push_back(circleAt((pixelOf(kAdditionalAt[C1]) + pixelOf(kAdditionalAt[C2])) / 2));
        detections.push_back(circleAt(pixelOf(kAdditionalAt[D]) + cv::Point2f(3.f, 0.f)));
        detections.push_back(circleAt(pixelOf(kAdditionalAt[E]) + cv::Point2f(5.1f, 0.f)));
        detections.push_back(circleAt(pixelOf(kAdditionalAt[F]) + cv::Point2f(-1.f, 0.f)));
        detections.push_back(circleAt(pixelOf(kAdditionalAt[F]) + cv::Point2f(1.f, 0.f)));
        ASSERT_TRUE(c.detectPatternInMarkers(detections, {1280, 1024}));
        ASSERT_EQ(c.grab(), 0);
        ASSERT_TRUE(c.updateFramePoses());
    }

    const Calibration::MarkerObservation& additional(int which) const
    {
        return c.markers().at(1)[static_cast<std::size_t>(which)].observations[0];
    }

    Calibration c;
};

} // namespace

TEST_F(CalibrationCorrespondences, MatchingRulesAtTheirEdges)
{
    double rms = -1;
    EXPECT_EQ(c.updateCorrespondencesByClass(0, rms, true), 44);
    EXPECT_LT(rms, 1e-3);

    EXPECT_EQ(c.updateCorrespondencesByClass(1, rms, false), 4) << "A, D and F's two detections";
    struct Expect {
        int marker;
        bool matched;
        const char* why;
    };
    const Expect expected[] = {
        {A, true, "exactly 750 px from the principal point"},
        {B, false, "750.01 px from the principal point"},
        {C1, false, "two markers within 5 px"},
        {C2, false, "two markers within 5 px"},
        {D, true, "3 px off"},
        {E, false, "5.1 px off"},
        {F, true, "two detections"},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(!(additional(e.marker).weight < 0.f), e.matched) << e.why;
    // Two detections of one marker: the later one's point, counted once per match.
    EXPECT_NEAR(additional(F).point.x, pixelOf(kAdditionalAt[F]).x + 1.f, 1e-3);
    EXPECT_NEAR(additional(D).residual.x, -3.f, 1e-3);
    EXPECT_NEAR(additional(D).residual.y, 0.f, 1e-3);
    // Residuals 0 (A), 3 (D) and 1 (F, twice) pixels.
    EXPECT_NEAR(rms, std::sqrt(11.0 / 4.0), 1e-3);

    // A class that is missing: 0, its message, the RMS as it was.
    Tam::Models::clearLog();
    rms = 123.0;
    EXPECT_EQ(c.updateCorrespondencesByClass(5, rms, true), 0);
    EXPECT_EQ(rms, 123.0);
    EXPECT_EQ(logLinesWith(L" Class 5 not valid"), 1);
}

TEST_F(CalibrationCorrespondences, InvalidationByResidualLength)
{
    double rms = 0;
    ASSERT_EQ(c.updateCorrespondencesByClass(1, rms, true), 4);
    const double d = std::hypot(static_cast<double>(additional(D).residual.x), static_cast<double>(additional(D).residual.y));
    // A residual as long as the threshold stays valid.
    EXPECT_EQ(c.invalidatePtsByRms(1, d), 0);
    EXPECT_EQ(c.invalidatePtsByRms(1, std::nan("")), 0);
    EXPECT_EQ(c.invalidatePtsByRms(1, d * (1 - 1e-6)), 1);
    EXPECT_LT(additional(D).weight, 0.f);
    EXPECT_FALSE(additional(F).weight < 0.f);
    EXPECT_EQ(c.invalidatePtsByRms(7, 0.0), 0);
}

TEST_F(CalibrationCorrespondences, NothingMatchedGivesAnRmsOfZeroNotANumber)
{
    // The principal point 10 px off in both axes: every projection lands
    // midway between circles of the 20 px lattice, 14 px from the nearest.
    c.setInitCam(cv::Mat(cv::Matx33d(1000, 0, 650, 0, 1000, 522, 0, 0, 1)), cv::Mat::zeros(5, 1, CV_64F));
    double rms = -1;
    EXPECT_EQ(c.updateCorrespondencesByClass(0, rms, true), 0);
    EXPECT_EQ(rms, 0.0);
    EXPECT_EQ(c.updateCorrespondencesByClass(1, rms, true), 0);
    EXPECT_EQ(rms, 0.0);
    EXPECT_EQ(c.invalidatePtsByRms(0, 2 * rms), 0);
}

TEST(CalibrationPairWise, ReprojectionThreshold)
{
    const auto camera = std::make_shared<Tam::SingleCameraCalibration>(cv::Mat(kK), cv::Mat());
    const std::vector<cv::Point3f> points{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0.1f, 0, 1}};
    const std::vector<cv::Point2f> image{{643, 516}, {643.001f, 516}, {NAN, NAN}, {740, 512}};
    const std::vector<bool> pass = Calibration::getOutliersPairWise(points, camera, image, 5.0);
    EXPECT_EQ(pass, (std::vector<bool>{true, false, true, true}));
}

TEST(CalibrationTargets, RefinedPositionsReplaceTheNearestMarker)
{
    // Grid marker 0 at the origin; an additional marker 2^-8 m to its left.
    struct Case {
        const char* what;
        cv::Point3f p;
        int movedClass; // -1: nothing moves
    };
    const Case cases[] = {
        {"5 mm from grid marker 0", {0.f, 0.005f, 0.f}, 0},
        {"5.1 mm from every marker", {0.f, -0.0051f, 0.f}, -1},
        {"as near to grid marker 0 as to the additional marker", {-0.001953125f, 0.f, 0.f}, 0},
        {"nearer to the additional marker", {-0.0035f, 0.f, 0.f}, 1},
    };
    for (const Case& k : cases) {
        Calibration c;
        c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
        c.setAdditionalCalibrationPts({{1, 0, {-0.00390625f, 0.f, 0.f}, {}, {}}});
        c.updateTargetPositions({k.p});
        const cv::Point3f grid0 = c.markers().at(0)[0].position;
        const cv::Point3f add0 = c.markers().at(1)[0].position;
        EXPECT_EQ(grid0 == k.p, k.movedClass == 0) << k.what;
        EXPECT_EQ(add0 == k.p, k.movedClass == 1) << k.what;
        EXPECT_EQ(c.markers().at(0)[1].position, cv::Point3f(0.04f, 0.f, 0.f)) << k.what;
    }
}
