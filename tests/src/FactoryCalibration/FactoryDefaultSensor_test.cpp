// The factory run's starting camera for each sensor type, the sensor
// differences (a sensor against itself, against a known change of the
// camera matrix), the x and y RMS of residual vectors and the depth term of
// the depth-dependent sensor.
#include "src/FactoryCalibration/FactoryDefaultSensor.h"

#include "src/Base/PluginOption.h"

#include "VekCamCal/CameraSensorDepthDependent.h"
#include "VekCamCal/SingleCameraCalibration.h"
#include "tests/support/OptionsOnly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using namespace FactoryCalibrationHelpers;

// Focal lengths in x and y, then the principal point in x and y.
const double kNominalK[4] = {1087.2, 1087.3, 637.3, 499.4};
// In OpenCV's order: k1, k2, p1, p2, k3.
const double kNominalD[5] = {-0.118707, 0.143518, 0.000245, -0.000259, 0.007821};

// Compares exactly, so the nominal numbers must pass through the sensor unchanged. A fatal failure
// leaves only this helper, not the test that called it; `what` tells which call it was.
void expectNominal(const Tam::CameraSensor& s, const char* what)
{
    cv::Mat K, D;
    ASSERT_TRUE(s.getBestFitCVModel(K, D));
    EXPECT_EQ(K.at<double>(0, 0), kNominalK[0]) << what;
    EXPECT_EQ(K.at<double>(1, 1), kNominalK[1]) << what;
    EXPECT_EQ(K.at<double>(0, 2), kNominalK[2]) << what;
    EXPECT_EQ(K.at<double>(1, 2), kNominalK[3]) << what;
    EXPECT_EQ(K.at<double>(0, 1), 0.0) << what;
    EXPECT_EQ(K.at<double>(2, 2), 1.0) << what;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(D.at<double>(i), kNominalD[i]) << what << " coefficient " << i;
}

// 20 by 16 points 64 px apart, from (32, 32) to (1248, 992): the middles of the 64 px cells of a
// 1280 x 1024 picture.
std::vector<cv::Point2f> imageGrid()
{
    std::vector<cv::Point2f> points;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 20; ++i)
            points.emplace_back(32.f + 64.f * static_cast<float>(i), 32.f + 64.f * static_cast<float>(j));
    return points;
}

TEST(DefaultCameraSensor, TypeTable)
{
    tracking_test::OptionsOnly options;
    // The option is missing: created with 0, a depth-dependent sensor at the distance.
    const auto first = getDefaultCameraSensor(0.8);
    ASSERT_NE(first, nullptr);
    // The default 5 passed here would come back if the option were still missing, so 0 proves that
    // the call above created it.
    EXPECT_EQ(getOptionByName<int>(*PluginServices::opts(), L"CameraSensorType", 5), 0);
    // typeid compares the exact class, where a dynamic_cast would also accept a derived one. Being
    // fatal, it also guards the static_cast on the next line.
    ASSERT_EQ(typeid(*first), typeid(Tam::CameraSensorDepthDependent));
    EXPECT_EQ(static_cast<const Tam::CameraSensorDepthDependent&>(*first).distance(), 0.8);
    expectNominal(*first, "type 0");
    // The caller is the sole owner: the function keeps no copy that a later call could hand out
    // again.
    EXPECT_EQ(first.use_count(), 1);

    const auto second = getDefaultCameraSensor(0.8);
    EXPECT_NE(second.get(), first.get()) << "a new sensor per call";
    EXPECT_EQ(static_cast<const Tam::CameraSensorDepthDependent&>(*second).distance(), 0.8);

    // Unknown types still give a depth-dependent sensor with the nominal values, but the distance
    // passed in is not applied: it stays at 1.0 instead of 0.8.
    for (int type : {-1, 7}) {
        setPluginOptionValue<int>(L"CameraSensorType", type);
        const auto s = getDefaultCameraSensor(0.8);
        ASSERT_EQ(typeid(*s), typeid(Tam::CameraSensorDepthDependent)) << type;
        EXPECT_EQ(static_cast<const Tam::CameraSensorDepthDependent&>(*s).distance(), 1.0) << "no distance step";
        expectNominal(*s, "fallback");
    }
    setPluginOptionValue<int>(L"CameraSensorType", 1);
    const auto single = getDefaultCameraSensor(0.8);
    EXPECT_EQ(typeid(*single), typeid(Tam::SingleCameraCalibration));
    expectNominal(*single, "type 1");

    setPluginOptionValue<int>(L"CameraSensorType", 2);
    const auto simple = getDefaultCameraSensor(0.8);
    ASSERT_EQ(typeid(*simple), typeid(Tam::CameraSensorSimpleCV));
    const auto& cv = static_cast<const Tam::CameraSensorSimpleCV&>(*simple);
    // Type 2 leaves both the ratio of the focal lengths and k3 free, whereas type 1, read through
    // the same class below, keeps k3 fixed.
    EXPECT_FALSE(cv.sameFocalLengthFixed());
    EXPECT_FALSE(cv.k3Fixed());
    EXPECT_TRUE(static_cast<const Tam::CameraSensorSimpleCV&>(*single).k3Fixed()) << "other models keep the fixes";
    expectNominal(*simple, "type 2");
}

TEST(ProjectionDifferences, ASensorWithItselfIsZero)
{
    const auto sensor = getDefaultCameraSensor(1.0); // no plug-in: type 0
    const std::vector<cv::Point2f> points = imageGrid();
    const std::vector<cv::Point2f> d = getProjectionDifferences(points, sensor, sensor);
    ASSERT_EQ(d.size(), points.size());
    double largest = 0;
    for (const cv::Point2f& p : d)
        largest = std::max(largest, static_cast<double>(std::hypot(p.x, p.y)));
    std::printf("sensor against itself over %zu points: largest difference %.3g px\n", d.size(), largest);
    // Between 512 and 1024 neighbouring floats are 6.1e-5 apart, so the limit allows about eight
    // such steps for the way to a ray and back.
    EXPECT_LT(largest, 5e-4) << "float pixels";
}

TEST(ProjectionDifferences, KnownChangeOfTheCameraMatrix)
{
    // Pinhole cameras: the second has 1 % more focal length and cx 2 px on,
    // so a pixel u moves to 1.01 (u - cx) + cx + 2 and v to 1.01 (v - cy) + cy.
    const cv::Matx33d K(1000, 0, 640, 0, 1000, 512, 0, 0, 1), K2(1010, 0, 642, 0, 1010, 512, 0, 0, 1);
    // Without distortion the mapping between the two cameras is linear, which is what makes the
    // expected differences exact.
    const auto a = std::make_shared<Tam::CameraSensorSimpleCV>(K, cv::noArray());
    const auto b = std::make_shared<Tam::CameraSensorSimpleCV>(K2, cv::noArray());
    const std::vector<cv::Point2f> points = imageGrid();
    const std::vector<cv::Point2f> d = getProjectionDifferences(points, a, b);
    ASSERT_EQ(d.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The difference is second minus first: u = 1248 moves to 1.01 * 608 + 642 = 1256.08,
        // which is 8.08 = 0.01 * 608 + 2.
        EXPECT_NEAR(d[i].x, 0.01 * (points[i].x - 640) + 2, 1e-3) << i;
        EXPECT_NEAR(d[i].y, 0.01 * (points[i].y - 512), 1e-3) << i;
    }
    // A missing sensor is reported by an exception, not by an empty result.
    EXPECT_THROW(getProjectionDifferences(points, a, nullptr), std::invalid_argument);
}

TEST(ResidualRms, XAndYVectors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Residuals alternate x, y. The x, y and 2-D values divide by the number of whole pairs, the
    // 1-D value by the number of entries: {3, 4, 6} has one pair, so x is sqrt((9 + 36) / 1) and
    // 1-D is sqrt(61 / 3). Without a whole pair the first three are NaN.
    const struct {
        std::vector<double> r;
        double x, y, twoD, oneD;
    } cases[] = {
        {{3, -4}, 3, 4, 5, std::sqrt(12.5)},
        {{1, 0, 3, 0}, std::sqrt(5.0), 0, std::sqrt(5.0), std::sqrt(2.5)},
        {{3, 4, 6}, std::sqrt(45.0), 4, 5, std::sqrt(61.0 / 3)}, // the unpaired 6 counts in x, not in 2-D
        {{}, nan, nan, nan, nan},
        {{2}, nan, nan, nan, 2},
    };
    for (const auto& c : cases) {
        const Eigen::VectorXd r = Eigen::Map<const Eigen::VectorXd>(c.r.data(), static_cast<Eigen::Index>(c.r.size()));
        // NaN is not equal to itself, so an expected NaN has to be matched with isnan.
        auto same = [](double got, double want) { return std::isnan(want) ? std::isnan(got) : std::abs(got - want) < 1e-12; };
        EXPECT_TRUE(same(getXRMS(r), c.x)) << r.transpose() << " x " << getXRMS(r);
        EXPECT_TRUE(same(getYRMS(r), c.y)) << r.transpose() << " y " << getYRMS(r);
        EXPECT_TRUE(same(get2dRMS(r), c.twoD)) << r.transpose() << " 2d " << get2dRMS(r);
        EXPECT_TRUE(same(get1dRMS(r), c.oneD)) << r.transpose() << " 1d " << get1dRMS(r);
    }
}

TEST(DepthDependentSensor, ParametersRoundTripAndTheDepthTerm)
{
    const auto sensor = std::make_shared<Tam::CameraSensorDepthDependent>(nominalCameraMatrix(), nominalDistortion());
    auto basic = sensor->getBasicRepresentation();
    basic.distance = 0.5;
    basic.depthK1 = 0.02;
    // Starts with a leftover value, so the size check below shows that basicToParams replaces the
    // content instead of appending to it.
    std::vector<double> params{42.0};
    ASSERT_TRUE(Tam::CameraSensorDepthDependent::basicToParams(basic, params));
    ASSERT_EQ(params.size(), Tam::CameraSensorDepthDependent::kParams);
    EXPECT_EQ(sensor->initFromParamsVector(params), 0);
    EXPECT_EQ(sensor->distance(), 0.5);
    EXPECT_EQ(sensor->depthK1(), 0.02);
    // A vector of the wrong length is refused, and the sensor keeps its state: the k1At checks
    // below still rely on the distance 0.5 and the depth term 0.02.
    EXPECT_EQ(sensor->initFromParamsVector({1.0, 2.0}), -1);
    // The depth term uses 1 / distance, so a distance of 0 has no meaning. The refusal also
    // empties the output, leaving no old parameters to be used by mistake.
    basic.distance = 0.0;
    EXPECT_FALSE(Tam::CameraSensorDepthDependent::basicToParams(basic, params));
    EXPECT_TRUE(params.empty());

    // k1 at 0.5 m is the coefficients' own; at 0.25 m it grows by 0.02 (1/0.25 - 1/0.5).
    EXPECT_DOUBLE_EQ(sensor->k1At(0.5), kNominalD[0]);
    // 0.02 * (4 - 2) = 0.04 on top of k1 = -0.118707, which makes -0.078707.
    EXPECT_DOUBLE_EQ(sensor->k1At(0.25), kNominalD[0] + 0.04);
    // A point near the corner at 0.25 m: its pixel back to a ray is exact with
    // its depth and off without it.
    const std::vector<cv::Point3d> point{{0.12, 0.09, 0.25}};
    std::vector<cv::Point2d> pixel, withDepth, without;
    sensor->projectPoints(point, pixel);
    // The points passed last supply the depth for each pixel. The call after it leaves them out,
    // so k1 is not adapted to 0.25 m there.
    sensor->undistortPoints(pixel, withDepth, point);
    sensor->undistortPoints(pixel, without);
    const cv::Point2d truth(0.12 / 0.25, 0.09 / 0.25);
    EXPECT_LT(cv::norm(withDepth[0] - truth), 1e-9);
    EXPECT_GT(cv::norm(without[0] - truth), 1e-3);
}

} // namespace
