// The reliability analysis and the marker location: on the simulated
// in-field capture, scored against the truth (with the true calibration the
// plane spread is the triangulation noise and the control distance holds;
// with the scanner's drifted one both show it), and on small hand-made
// point sets where the neighbourhood, the tie rule and the outlier rule can
// be seen.
#include "src/Infield/InFieldCalibrationReliability.h"

#include "tests/support/InfieldFieldCapture.h"
#include "tests/support/ScratchFolder.h"

#include "VekCamCal/CameraSensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using infield_test::FieldCapture;
using Reliability = InFieldCalibrationReliability;
using Vec3 = Reliability::Vec3;

// One steady frame per target of a short in-field capture.
const FieldCapture& fieldCapture()
{
    static const FieldCapture capture = [] {
        scratch_test::ScratchFolder scratch("reliabilitys7");
        sim::InfieldPlan plan = sim::InfieldPlan::full();
        plan.transitFrames = 0;
        plan.steadyFrames = 1;
        plan.blurredFrames = 0;
        return infield_test::makeFieldCapture(plan, scratch.path(), 0.05, {"steady"});
    }();
    return capture;
}

InFieldCalibrationDataAll firstFrameOnly(const InFieldCalibrationDataAll& all)
{
    InFieldCalibrationDataAll one;
    one.boardMarkers = all.boardMarkers;
    one.frames.emplace(*all.frames.begin());
    return one;
}

// A pinhole colour camera at the origin (1000 px focal length, 640 x 480).
std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> pinhole()
{
    const cv::Matx33d K(1000, 0, 320, 0, 1000, 240, 0, 0, 1);
    return std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(K, cv::noArray());
}

cv::Point2f imageOf(const Vec3& p) { return {static_cast<float>(320 + 1000 * p.x / p.z), static_cast<float>(240 + 1000 * p.y / p.z)}; }

} // namespace

TEST(InFieldCalibrationReliability, OneFieldFrameWithTheTrueCalibrationShowsOnlyTheNoise)
{
    const FieldCapture& c = fieldCapture();
    const InFieldCalibrationDataAll frame = firstFrameOnly(c.record);
    const auto& f = frame.frames.begin()->second;
    ASSERT_GT(f.dots0.size(), 500u);

    const Reliability::AnalysisResults truth = Reliability::analyseRMS(frame, c.truth, c.controlMarkers);
    ASSERT_EQ(truth.planeStats.size(), 1u);
    const double d = truth.planeStats.begin()->second.first;
    const auto plane = truth.planeStats.begin()->second.second.set();
    // Depth noise of a stereo pair: Z^2 sigma_disparity / (f B), the disparity
    // noise sigma sqrt(2) for 0.05 px in each image; f and B of the rig.
    const auto ir0 = c.truth.calibration(20), ir1 = c.truth.calibration(21);
    cv::Mat K, D;
    ir0->getBestFitCVModel(K, D);
    const double baseline = cv::norm(ir0->center() - ir1->center());
    const double z = c.planeDistances.front();
    const double expected = z * z * 0.05 * std::sqrt(2.0) / (K.at<double>(0, 0) * baseline);
    std::printf("frame at %.3f m (plane %.3f m), %zu dots: plane mean %.4f mm, std %.4f mm (stereo noise %.4f mm)\n", d, z,
                f.dots0.size(), 1e3 * plane.mean, 1e3 * plane.stdDev, 1e3 * expected);
    EXPECT_GT(plane.stdDev, 0.6 * expected);
    EXPECT_LT(plane.stdDev, 1.6 * expected);
    EXPECT_LT(std::abs(plane.mean), 3.0 * expected);

    const auto& control = truth.controlMarkerStats;
    ASSERT_EQ(control.first.count(), 1);
    // The last pair of the list is the y marker and the coded marker below it,
    // 3 by 2 pitches of 35 mm apart.
    EXPECT_NEAR(control.second, std::hypot(3 * 0.035, 2 * 0.035), 1e-7);
    const double controlError = control.first.mean() - control.second;
    std::printf("control distance %.4f mm, measured %.4f mm: error %.4f mm\n", 1e3 * control.second,
                1e3 * control.first.mean(), 1e3 * controlError);
    EXPECT_LT(std::abs(controlError), 0.2e-3);
    // The scanner's beam table carries the in-field set's pattern drift, which
    // the projector error shows.
    const auto projector = truth.projStats.begin()->second.second.set();
    std::printf("projector error %.4f px\n", projector.mean);
    EXPECT_GT(projector.mean, 0.3);

    // The scanner's drifted calibration shows in the same frame.
    const Reliability::AnalysisResults drifted = Reliability::analyseRMS(frame, c.device, c.controlMarkers);
    const auto bad = drifted.planeStats.begin()->second.second.set();
    std::printf("drifted calibration: plane mean %.4f mm, std %.4f mm, projector %.4f px\n", 1e3 * bad.mean,
                1e3 * bad.stdDev, drifted.projStats.begin()->second.second.mean());
    EXPECT_GT(std::abs(bad.mean), 10 * std::abs(plane.mean) + 0.5e-3);
}

TEST(InFieldCalibrationReliability, ContainerListsFramesByKeyAndMarkerPairsByIds)
{
    const FieldCapture& c = fieldCapture();
    const Reliability::AnalysisResults r = Reliability::analyseRMS(c.record, c.truth, c.controlMarkers);
    const auto container = r.getAttrContainer();
    ASSERT_TRUE(container);
    const std::size_t frames = c.record.frames.size();
    ASSERT_EQ(container->distances().size(), frames);
    ASSERT_EQ(container->planeRMS().size(), frames);
    ASSERT_EQ(container->meanProjRMS().size(), frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const auto& f = c.record.frames.at(static_cast<int>(k));
        EXPECT_NEAR(container->distances()[k], cv::norm(f.tvec), 1e-12) << "frame " << k;
        EXPECT_LT(container->planeRMS()[k], 0.3e-3) << "frame " << k;
    }
    EXPECT_TRUE(container->outliers().size() <= 1u) << "a frame or none lies outside two deviations of ten";
    EXPECT_LT(std::abs(container->meanDistToPlane()), 0.05e-3);

    // Four control markers (origin o, x, y, control c = y - 5), in list order
    // o, x, y, c: six pairs, listed ascending by (id 1, id 2).
    const sim::InfieldCodes k = sim::infieldCodes();
    const std::vector<int> ids1{k.origin, k.origin, k.origin, k.x, k.x, k.y};
    const std::vector<int> ids2{k.control, k.x, k.y, k.control, k.y, k.control};
    EXPECT_EQ(container->markerStatsIDs1(), (KyrInfield::Ints(ids1.begin(), ids1.end())));
    EXPECT_EQ(container->markerStatsIDs2(), (KyrInfield::Ints(ids2.begin(), ids2.end())));
    const KyrInfield::Points3 distances = container->markerStatsDistances();
    ASSERT_EQ(distances.size(), 6u);
    const double p = 0.035;
    const double nominal[6] = {std::hypot(3 * p, 2 * p), 7 * p, 4 * p, std::hypot(4 * p, 2 * p), std::hypot(7 * p, 4 * p),
                               std::hypot(3 * p, 2 * p)};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(distances[static_cast<std::size_t>(i)].y, nominal[i], 1e-7) << "pair " << i;
        EXPECT_LT(std::abs(distances[static_cast<std::size_t>(i)].x), 0.2e-3) << "pair " << i;
    }
    EXPECT_NEAR(container->controlMarkerDistanceTrue(), std::hypot(3 * p, 2 * p), 1e-7);
    EXPECT_NEAR(container->controlMarkerDistanceMea(), std::hypot(3 * p, 2 * p), 0.2e-3);
    EXPECT_GT(container->controlMarkerDistanceRMS(), 0.0);
}

TEST(InFieldCalibrationReliability, FramesWithoutDotsOrMarkersAndBadInput)
{
    const FieldCapture& c = fieldCapture();
    InFieldCalibrationDataAll record = firstFrameOnly(c.record);
    InFieldCalibrationDataFrame& f = record.frames.begin()->second;
    f.dots0.clear(), f.dots1.clear(), f.dotsProj.clear();
    const Reliability::AnalysisResults empty = Reliability::analyseRMS(record, c.truth, c.controlMarkers);
    ASSERT_EQ(empty.planeStats.size(), 1u);
    EXPECT_EQ(empty.planeStats.begin()->second.second.count(), 0);
    EXPECT_EQ(empty.projStats.begin()->second.second.count(), 0);
    const auto control = empty.getAttrContainer();
    EXPECT_EQ(control->controlMarkerDistanceMea(), 0.0) << "no frame measured the control pair";
    EXPECT_DOUBLE_EQ(control->markerStatsDistances().front().x, -control->markerStatsDistances().front().y);

    // One control marker: no pairs, the control values stay 0.
    const auto single = Reliability::analyseRMS(firstFrameOnly(c.record), c.truth, {c.controlMarkers.front()});
    EXPECT_TRUE(single.markerStats.empty());
    EXPECT_EQ(single.getAttrContainer()->controlMarkerDistanceTrue(), 0.0);

    InFieldCalibrationDataAll uneven = firstFrameOnly(c.record);
    uneven.frames.begin()->second.dotsProj.pop_back();
    EXPECT_THROW(Reliability::analyseRMS(uneven, c.truth, c.controlMarkers), std::invalid_argument);
    VgCaptureCalibration noProjector = c.truth;
    noProjector.setCameraCalibration(31, nullptr);
    EXPECT_THROW(Reliability::analyseRMS(firstFrameOnly(c.record), noProjector, c.controlMarkers), std::invalid_argument);
}

TEST(InFieldCalibrationReliability, OutlierFramesLieBeyondTwoDeviations)
{
    // Eleven copies of one true frame, the board pose of one moved 5 mm
    // towards the scanner: its dots lie 5 mm off its board plane.
    const FieldCapture& c = fieldCapture();
    InFieldCalibrationDataAll record;
    const auto& source = c.record.frames.begin()->second;
    for (int k = 0; k < 11; ++k) {
        InFieldCalibrationDataFrame f = source;
        f.detectedMarkerCoords.clear(), f.detectedMarkerCoordIDs.clear();
        if (k == 6) {
            cv::Mat R;
            cv::Rodrigues(f.rvec, R);
            f.tvec -= R.col(2) * 0.005;
        }
        record.frames.emplace(10 * k, f);
    }
    const Reliability::AnalysisResults r = Reliability::analyseRMS(record, c.truth, {});
    ASSERT_EQ(r.outliers.size(), 1u);
    EXPECT_EQ(r.outliers.front().first, 60);
    EXPECT_NEAR(r.outliers.front().second, r.planeStats.at(60).first, 1e-15);
    EXPECT_NEAR(std::abs(r.planeStats.at(60).second.mean()), 0.005, 0.1e-3);
}

TEST(InFieldCalibrationReliability, MarkerPositionNeedsSevenDotsWithinFiveCentimetres)
{
    const auto camera = pinhole();
    // Dots on the plane z = 0.4, the marker at the seed (0, 0, 0.4).
    const Vec3 seed(0.0, 0.0, 0.4);
    const auto withNeighbours = [&](int n, double lastOffset) {
        Reliability::Points3 points{seed};
        for (int i = 1; i < n; ++i) {
            const double a = 2.0 * M_PI * i / n;
            points.push_back({0.03 * std::cos(a), 0.03 * std::sin(a), 0.4});
        }
        points.push_back({lastOffset, 0.0, 0.4});
        points.push_back({0.2, 0.2, 0.4}); // far from the seed
        return points;
    };
    struct Case {
        const char* what;
        int inside;     // seed and dots 3 cm around it
        double offset;  // one more dot at this x
        bool located;
    };
    const Case cases[] = {
        {"6 around and one at 0.049", 6, 0.049, true},
        {"6 around and one exactly at 0.05 (squared 0.0025000000000000005)", 6, 0.05, false},
        {"7 around, one at 0.05", 7, 0.05, true},
        {"5 around and one at 0.049", 5, 0.049, false},
    };
    for (const Case& k : cases) {
        const Vec3 p = Reliability::getMarkerPosition(withNeighbours(k.inside, k.offset), camera, imageOf(seed));
        if (k.located) {
            EXPECT_NEAR(p.x, 0.0, 1e-6) << k.what;
            EXPECT_NEAR(p.z, 0.4, 1e-6) << k.what;
        } else {
            EXPECT_EQ(p, Vec3()) << k.what;
        }
    }
    // A marker far from every dot still takes the nearest dot as its seed;
    // the ray through it meets the fitted plane (z = 0.5) beyond the dots.
    Reliability::Points3 grid;
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j) grid.push_back({0.01 * i, 0.01 * j, 0.5});
    const Vec3 far(0.3, -0.05, 0.5);
    const Vec3 p = Reliability::getMarkerPosition(grid, camera, imageOf(far));
    EXPECT_NEAR(p.x, far.x, 1e-6);
    EXPECT_NEAR(p.y, far.y, 1e-6);
    EXPECT_NEAR(p.z, far.z, 1e-6);
    EXPECT_EQ(Reliability::getMarkerPosition({}, camera, imageOf(seed)), Vec3()) << "no dots";
}

TEST(InFieldCalibrationReliability, EqualImageDistancesKeepTheFirstDotAsSeed)
{
    const auto camera = pinhole();
    // Two dots project equally far from the marker's image point; only the
    // first one (A, on the left) has neighbours enough. Ties keep the list's order.
    const Vec3 a(-0.1, 0.0, 0.4), b(0.1, 0.0, 0.4);
    Reliability::Points3 cluster;
    for (int i = 0; i < 8; ++i) cluster.push_back({-0.1 - 0.004 * (i + 1), 0.002 * (i % 3), 0.4});
    Reliability::Points3 aFirst{a, b};
    aFirst.insert(aFirst.end(), cluster.begin(), cluster.end());
    Reliability::Points3 bFirst{b, a};
    bFirst.insert(bFirst.end(), cluster.begin(), cluster.end());
    const cv::Point2f marker = imageOf({0.0, 0.0, 0.4});
    for (int run = 0; run < 20; ++run) {
        const Vec3 p = Reliability::getMarkerPosition(aFirst, camera, marker);
        EXPECT_NEAR(p.z, 0.4, 1e-6) << "seed A, run " << run;
        EXPECT_EQ(Reliability::getMarkerPosition(bFirst, camera, marker), Vec3()) << "seed B, run " << run;
    }
}

TEST(InFieldCalibrationReliability, MarkerDistancesNeedBothMarkers)
{
    const auto camera = pinhole();
    Reliability::Points3 points;
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j) points.push_back({0.01 * i, 0.01 * j, 0.5});
    Reliability::MarkerMap markers;
    const auto mark = [&](int id, const Vec3& at) {
        Tamv6m2p4i30t0::CircularMarker m;
        m.ellipse = cv::RotatedRect(imageOf(at), cv::Size2f(3, 3), 0);
        m.id = id;
        markers[id] = m;
    };
    mark(1, {-0.05, 0.0, 0.5});
    mark(2, {0.07, 0.0, 0.5});
    Vec3 p1(9, 9, 9), p2(9, 9, 9);
    double distance = -1.0;
    EXPECT_FALSE(Reliability::getMarkerDistances(markers, points, 1, 3, camera, p1, p2, distance));
    EXPECT_EQ(p1, Vec3(9, 9, 9)) << "an unknown id leaves the outputs";
    EXPECT_EQ(distance, -1.0);
    ASSERT_TRUE(Reliability::getMarkerDistances(markers, points, 1, 2, camera, p1, p2, distance));
    EXPECT_NEAR(distance, 0.12, 1e-6);
    ASSERT_TRUE(Reliability::getMarkerDistances(markers, points, 2, 2, camera, p1, p2, distance));
    EXPECT_EQ(distance, 0.0);
}
