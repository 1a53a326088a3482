// The sphere search and plane fits of the set-up loops, on point sets whose
// spheres and planes are known: the two test spheres before a wall, a lone
// neighbourhood, planes with outliers and the beam window's borders.
#include <gtest/gtest.h>

#include "TamLib/AttrContainer.h"
#include "src/Base/AttrAccess.h"
#include "src/Projector/SetupFits.h"

#include <cmath>
#include <random>

using namespace Kyr::Projector;
using Vek_1_1::String;

namespace {

// The test scene as the scanner at the origin sees it: the wall z = 0.6 and
// the front caps of two 7 cm spheres at (+-0.15, 0, 0.55), a 4 mm grid of
// rays through the dot pattern's field, 0.2 mm noise along the ray.
std::vector<cv::Point3f> testScenePoints(double noise, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    const Eigen::Vector3d centres[2] = {{-0.15, 0, 0.55}, {0.15, 0, 0.55}};
    std::vector<cv::Point3f> points;
    for (double x = -0.3; x <= 0.3; x += 0.004)
        for (double y = -0.2; y <= 0.2; y += 0.004) {
            const Eigen::Vector3d d = Eigen::Vector3d(x, y, 0.6).normalized();
            double t = 0.6 / d.z();
            for (const auto& c : centres) {
                const double b = d.dot(c), disc = b * b - (c.squaredNorm() - 0.07 * 0.07);
                if (disc > 0)
                    t = std::min(t, b - std::sqrt(disc));
            }
            const Eigen::Vector3d p = d * (t + n(rng));
            points.emplace_back(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z()));
        }
    return points;
}

std::vector<Eigen::Vector3d> onSphere(const Eigen::Vector3d& c, double r, int count)
{
    std::vector<Eigen::Vector3d> out;
    for (int k = 0; k < count; ++k) {
        const double a = 0.7 * k, b = 0.3 + 0.9 * std::sin(0.37 * k);
        out.push_back(c + r * Eigen::Vector3d(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), -std::cos(b)));
    }
    return out;
}

} // namespace

TEST(SetupFits, SphereFitRecoversAKnownSphereAndRefusesThreePoints)
{
    const Eigen::Vector3d truth(0.1, -0.05, 0.5);
    Eigen::Vector3d centre(9, 9, 9);
    double radius = 9;
    EXPECT_LT(fitSphere(centre, radius, onSphere(truth, 0.07, 30)), 1e-9);
    EXPECT_LT((centre - truth).norm(), 1e-9);
    EXPECT_NEAR(radius, 0.07, 1e-9);

    centre = {9, 9, 9};
    radius = 9;
    EXPECT_EQ(fitSphere(centre, radius, onSphere(truth, 0.07, 3)), -1.0);
    EXPECT_EQ(centre, Eigen::Vector3d(9, 9, 9));
    EXPECT_EQ(radius, 9);
}

// The aim of the test loops' sphere search: both test spheres, their radius
// within 1 mm, their centres within 1 mm of the truth, every query point on
// a sphere; the wall alone gives none.
TEST(SetupFits, TestSceneGivesItsTwoSpheres)
{
    const std::vector<cv::Point3f> points = testScenePoints(0.0002);
    std::vector<cv::Vec4f> spheres;
    std::vector<int> queries{7};
    ASSERT_EQ(findSpheres(points, spheres, queries), 2);
    ASSERT_EQ(spheres.size(), 2u);
    for (const auto& s : spheres) {
        EXPECT_NEAR(s[3], 0.07, 0.001);
        const double x = s[0] < 0 ? -0.15 : 0.15;
        EXPECT_LT(std::hypot(s[0] - x, s[1], s[2] - 0.55), 0.001) << s;
    }
    EXPECT_NE(spheres[0][0] < 0, spheres[1][0] < 0);
    ASSERT_FALSE(queries.empty());
    for (int i : queries) {
        const cv::Point3f& p = points[static_cast<std::size_t>(i)];
        const double d = std::min(std::hypot(p.x + 0.15, p.y, p.z - 0.55), std::hypot(p.x - 0.15, p.y, p.z - 0.55));
        EXPECT_NEAR(d, 0.07, 0.003);
    }

    std::vector<cv::Point3f> wall;
    for (const auto& p : points)
        if (std::abs(p.z - 0.6) < 0.002)
            wall.push_back(p);
    EXPECT_EQ(findSpheres(wall, spheres, queries), 0);
    EXPECT_TRUE(spheres.empty());
    EXPECT_TRUE(queries.empty());
}

// A neighbourhood that only its centre point (a pole with a ring 45 mm
// around it) accepts: the cluster holds two
// entries and cannot be refitted; it keeps the fit of that neighbourhood.
TEST(SetupFits, ClusterOfOneQueryKeepsItsNeighbourhoodFit)
{
    const Eigen::Vector3d c(0.02, 0.01, 0.5);
    const double r = 0.07, polar = 2.0 * std::asin(0.045 / (2.0 * r));
    std::vector<cv::Point3f> points{{static_cast<float>(c.x()), static_cast<float>(c.y()), static_cast<float>(c.z() - r)}};
    // 30 ring points: the k-d tree's search may miss one or two of them.
    for (int k = 0; k < 30; ++k) {
        const double a = 2.0 * M_PI * k / 30.0;
        const Eigen::Vector3d p = c + r * Eigen::Vector3d(std::sin(polar) * std::cos(a), std::sin(polar) * std::sin(a), -std::cos(polar));
        points.emplace_back(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z()));
    }
    std::vector<cv::Vec4f> spheres;
    std::vector<int> queries;
    ASSERT_EQ(findSpheres(points, spheres, queries), 1);
    EXPECT_EQ(queries, std::vector<int>{0});
    EXPECT_NEAR(spheres[0][3], r, 1e-4);
    EXPECT_LT(std::hypot(spheres[0][0] - c.x(), spheres[0][1] - c.y(), spheres[0][2] - c.z()), 1e-4);
}

// The robust plane returns the fit through the wide (10 x RMS) selection it
// reports: its RMS is that of the reported points about it, which the
// narrower second fit's is not.
TEST(SetupFits, RobustPlaneReturnsTheFitOfTheReportedInliers)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.0005);
    std::vector<Eigen::Vector3d> points;
    std::vector<int> ids;
    for (int i = 0; i < 400; ++i) {
        const double x = (i % 20) * 0.01, y = (i / 20) * 0.01;
        double z = 0.6 + noise(rng);
        if (i % 40 == 7)
            z = 0.65; // gross outliers, 50 mm off
        points.emplace_back(x, y, z);
        ids.push_back(1000 + i);
    }
    std::vector<int> out{-5};
    const PlaneParam plane = fitPlaneRobust(points, out, ids);
    ASSERT_TRUE(plane.valid);
    ASSERT_EQ(out.front(), -5); // appended, not cleared
    out.erase(out.begin());
    double sum = 0.0;
    for (int id : out) {
        const double d = (points[static_cast<std::size_t>(id - 1000)] - plane.point).dot(plane.normal);
        sum += d * d;
        EXPECT_NE((id - 1000) % 40, 7) << "an outlier came back";
    }
    EXPECT_EQ(out.size(), 390u); // every wall point, none of the ten outliers
    EXPECT_NEAR(plane.rms, std::sqrt(sum / static_cast<double>(out.size())), 1e-12);
    EXPECT_NEAR(plane.rms, 0.0005, 0.0001);
    EXPECT_NEAR(std::abs(plane.distance()), 0.6, 1e-4);
    EXPECT_NEAR(std::abs(plane.normal.z()), 1.0, 1e-6);

    out.clear();
    EXPECT_FALSE(fitPlaneRobust({}, out, {}).valid);
    EXPECT_TRUE(out.empty());
}

// The fit keeps its precision far from the origin: the same noisy wall moved
// a kilometre off gives the same inliers and spread.
TEST(SetupFits, RobustPlaneFarFromTheOriginKeepsItsPrecision)
{
    for (const double offset : {0.0, 1000.0}) {
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(0.0, 0.0002);
        std::vector<Eigen::Vector3d> points;
        std::vector<int> ids;
        for (int i = 0; i < 600; ++i) {
            const double x = (i % 30) * 0.005, y = (i / 30) * 0.005;
            points.emplace_back(offset + x, offset + y, offset + 0.6 + 0.2 * x + noise(rng) + (i % 50 == 3 ? 0.02 : 0.0));
            ids.push_back(i);
        }
        std::vector<int> out;
        const PlaneParam plane = fitPlaneRobust(points, out, ids);
        ASSERT_TRUE(plane.valid) << offset;
        EXPECT_EQ(out.size(), 588u) << offset; // all but the twelve 20 mm outliers
        EXPECT_NEAR(plane.rms, 0.0002, 0.00003) << offset;
        const Eigen::Vector3d truth = Eigen::Vector3d(-0.2, 0.0, 1.0).normalized();
        EXPECT_GT(std::abs(plane.normal.dot(truth)), 1.0 - 1e-6) << offset;
    }
}

// Beams on the window's border are left out; the window follows the options.
TEST(SetupFits, BeamWindowIsStrictAndFollowsItsOptions)
{
    struct Case {
        int width, height, offX, offY;
        std::vector<int> inside; // beams whose points are kept
    };
    // Beam positions: 0 (0,0), 1 (299.9,0), 2 (300,0), 3 (0,-199.9), 4 (0,-200), 5 (-300,0), 6 (350,100)
    const cv::Mat beams = (cv::Mat_<double>(7, 3) << 1, 0, 0, 0, 299.9, 0, 0, 300, 0, 0, 0, -199.9, 0, 0, -200, 0,
                           -300, 0, 0, 350, 100);
    const Case cases[] = {
        {300, 200, 0, 0, {0, 1, 3}},
        {100, 200, 300, 0, {1, 2, 6}},
        {301, 201, 0, 0, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options(new Tamv6m2p4i30t0::AttrContainer());
        options->init();
        if (c.width != 300 || c.height != 200 || c.offX != 0) {
            setOptionByName<int>(*options, String(L"PlaneFitWidth"), c.width);
            setOptionByName<int>(*options, String(L"PlaneFitHeight"), c.height);
            setOptionByName<int>(*options, String(L"PlaneFitOffX"), c.offX);
            setOptionByName<int>(*options, String(L"PlaneFitOffY"), c.offY);
        }
        // Four points on z = 0.5 per beam, spread so that every subset spans a plane.
        std::vector<cv::Point3f> points;
        std::vector<std::int32_t> flags;
        for (int b = 0; b < beams.rows; ++b)
            for (int k = 0; k < 4; ++k) {
                points.emplace_back(0.01f * b + 0.003f * (k % 2), 0.01f * (k / 2) + 0.002f * b, 0.5f);
                flags.push_back(b | 0x10000);
            }
        std::vector<int> ids{99};
        const PlaneParam plane = fitPlaneInBeamWindow(points, flags, beams, *options, ids);
        std::vector<int> kept;
        for (int i : ids)
            if (kept.empty() || kept.back() != flags[static_cast<std::size_t>(i)] % 0x10000)
                kept.push_back(flags[static_cast<std::size_t>(i)] % 0x10000);
        EXPECT_EQ(kept, c.inside) << c.width << " " << c.offX;
        EXPECT_TRUE(plane.valid);
        EXPECT_NEAR(std::abs(plane.distance()), 0.5, 1e-6);
    }
}

// The window options are found however they are stored: created with their
// defaults when missing, and read through their text when kept as text.
TEST(SetupFits, BeamWindowOptionsCreatedOrReadAsText)
{
    // Beam positions: 0 (0,0), 1 (150,0), 2 (250,0)
    const cv::Mat beams = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 150, 0, 0, 250, 0);
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    for (int b = 0; b < beams.rows; ++b)
        for (int k = 0; k < 4; ++k) {
            points.emplace_back(0.01f * b + 0.003f * (k % 2), 0.01f * (k / 2) + 0.002f * b, 0.5f);
            flags.push_back(b);
        }
    const auto keptBeams = [&](Tamv6m2p4i30t0::AttrContainer& options) {
        std::vector<int> ids;
        fitPlaneInBeamWindow(points, flags, beams, options, ids);
        std::vector<int> kept;
        for (int i : ids)
            if (kept.empty() || kept.back() != flags[static_cast<std::size_t>(i)])
                kept.push_back(flags[static_cast<std::size_t>(i)]);
        return kept;
    };

    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> fresh(new Tamv6m2p4i30t0::AttrContainer());
    fresh->init();
    EXPECT_EQ(keptBeams(*fresh), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(getOptionByName<int>(*fresh, String(L"PlaneFitWidth"), -1), 300);
    EXPECT_EQ(getOptionByName<int>(*fresh, String(L"PlaneFitHeight"), -1), 200);
    EXPECT_EQ(getOptionByName<int>(*fresh, String(L"PlaneFitOffX"), -1), 0);
    EXPECT_EQ(getOptionByName<int>(*fresh, String(L"PlaneFitOffY"), -1), 0);

    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> text(new Tamv6m2p4i30t0::AttrContainer());
    text->init();
    setOptionByName<String>(*text, String(L"PlaneFitWidth"), String(L"200"));
    EXPECT_EQ(keptBeams(*text), (std::vector<int>{0, 1}));
    setOptionByName<String>(*text, String(L"PlaneFitOffX"), String(L"100"));
    EXPECT_EQ(keptBeams(*text), (std::vector<int>{0, 1, 2}));
}
