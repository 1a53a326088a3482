// The in-field fit's small geometry against known answers: the error
// analysers' table, the closest points of two lines, the board surfaces and
// the pose conversions.
#include "src/Infield/BoardInterpolators.h"
#include "src/Infield/ErrorAnalyzers.h"
#include "src/Infield/InFieldFitHelper.h"
#include "src/Infield/InfieldGeometry.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

namespace {

using Vec3 = Vek_1_1::Vec3d<double>;

void expectNear(const Vec3& a, const Vec3& b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

struct Output {
    std::vector<double> errors;
    std::vector<Vec3> points;
    std::vector<bool> flags;
};

// One analyser of each kind (the plane ones without board points).
struct Analysers {
    RayRayDistanceErrorAnalyzer rayRay;
    RayPointDistanceErrorAnalyzer rayPoint;
    DistanceInPlaneErrorAnalyzer inPlane{{}};
    DistanceToPlaneErrorAnalyzer toPlane{{}};
};

} // namespace

TEST(ErrorAnalysers, KnownAnswers)
{
    const Analysers a;
    const auto& [rayRay, rayPoint, inPlane, toPlane] = a;
    const Vec3 down(0, 0, -1);
    struct Case {
        const char* what;
        const ErrorAnalyzer& analyser;
        Vec3 o0, d0, o1, d1;
        bool result;
        std::vector<double> errors;
        std::vector<Vec3> points; // checked when not empty
        std::size_t pointCount;
        bool flag;
    };
    // Rays of the distance-to-plane case meet at (1, 2, 3): along (0, 0, -1)
    // from (1, 2, 13) and along (0, 0.6, -0.8) from (1, -4, 11).
    const Case cases[] = {
        {"ray-ray: hits 5 apart", rayRay, {0, 0, 10}, down, {3, 4, 10}, down, true, {5.0}, {}, 1, true},
        {"ray-point: in front", rayPoint, {0, 0, 0}, {0, 0, 1}, {3, 4, 10}, {}, true, {25.0}, {}, 3, true},
        {"ray-point: behind", rayPoint, {0, 0, 0}, {0, 0, 1}, {3, 4, -10}, {}, false, {25.0}, {}, 3, true},
        {"ray-point: beside the origin", rayPoint, {0, 0, 0}, {0, 0, 1}, {3, 4, 0}, {}, false, {25.0}, {}, 3, true},
        {"in plane: hits (1,0,0) and (4,4,0)", inPlane, {1, 0, 5}, down, {4, 4, 5}, down, true, {25.0}, {{2.5, 2, 0}}, 1, true},
        {"in plane: parallel ray", inPlane, {1, 0, 5}, {1, 0, 0}, {4, 4, 5}, down, false, {7.0}, {}, 3, true},
        {"to plane: 3 above", toPlane, {1, 2, 13}, down, {1, -4, 11}, {0, 0.6, -0.8}, true, {-2.7}, {{1, 2, 0}}, 1, false},
        // A feature straight above the board origin has its foot at (0, 0, 0): a
        // valid measurement, not a miss.
        {"to plane: above the board origin", toPlane, {0, 0, 13}, down, {0, -3, 7}, {0, 0.6, -0.8}, true, {-2.7},
         {{0, 0, 0}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Outputs as a previous call may have left them.
        Output out{{7.0}, {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}}, {true, false}};
        EXPECT_EQ(c.analyser.evaluate(c.o0, c.d0, c.o1, c.d1, out.errors, out.points, out.flags), c.result);
        ASSERT_EQ(out.errors.size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) EXPECT_NEAR(out.errors[i], c.errors[i], 1e-12);
        EXPECT_EQ(out.points.size(), c.pointCount);
        for (std::size_t i = 0; i < c.points.size(); ++i) expectNear(out.points[i], c.points[i], 1e-12, "point");
        ASSERT_EQ(out.flags.size(), 3u) << "one flag appended per call, the earlier ones kept";
        EXPECT_EQ(out.flags[2], c.flag);
    }
}

TEST(ErrorAnalysers, DistanceToPlaneIgnoresItsBoardPoints)
{
    const DistanceToPlaneErrorAnalyzer withPoints({{0.1, 0.1, 0.05}, {0.3, 0.1, 0.05}, {0.1, 0.3, 0.05}});
    const DistanceToPlaneErrorAnalyzer without({});
    Output a, b;
    const Vec3 o0(0.2, 0.1, 1), d0(0, 0.05, -1), o1(0.4, 0.1, 1), d1(-0.19, 0.05, -1);
    ASSERT_TRUE(withPoints.evaluate(o0, d0, o1, d1, a.errors, a.points, a.flags));
    ASSERT_TRUE(without.evaluate(o0, d0, o1, d1, b.errors, b.points, b.flags));
    EXPECT_DOUBLE_EQ(a.errors[0], b.errors[0]);
    expectNear(a.points[0], b.points[0], 0, "foot point");
}

// The chained check appends each analyser's evaluation to shared lists: what
// evaluate gives into empty lists, after what the lists held; nothing at all
// for an invalid measurement.
TEST(ErrorAnalysers, AppendingGivesWhatEvaluationGivesIntoEmptyLists)
{
    const Analysers a;
    const auto& [rayRay, rayPoint, inPlane, toPlane] = a;
    const Vec3 down(0, 0, -1);
    struct Case {
        const char* what;
        const ErrorAnalyzer& analyser;
        Vec3 o0, d0, o1, d1;
    } cases[] = {
        {"ray-ray", rayRay, {0, 0, 10}, down, {3, 4, 10}, down},
        {"ray-point in front", rayPoint, {0, 0, 0}, {0, 0, 1}, {3, 4, 10}, {}},
        {"ray-point behind", rayPoint, {0, 0, 0}, {0, 0, 1}, {3, 4, -10}, {}},
        {"in plane", inPlane, {1, 0, 5}, down, {4, 4, 5}, down},
        {"in plane, parallel ray", inPlane, {1, 0, 5}, {1, 0, 0}, {4, 4, 5}, down},
        {"to plane", toPlane, {1, 2, 13}, down, {1, -4, 11}, {0, 0.6, -0.8}},
        {"to plane, parallel rays", toPlane, {1, 2, 13}, {1, 0, 0}, {1, -4, 11}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Output alone;
        const bool valid = c.analyser.evaluate(c.o0, c.d0, c.o1, c.d1, alone.errors, alone.points, alone.flags);
        const Output before{{7.0}, {{9, 9, 9}}, {true}};
        Output appended = before;
        EXPECT_EQ(c.analyser.appendEvaluation(c.o0, c.d0, c.o1, c.d1, appended.errors, appended.points, appended.flags),
                  valid);
        if (!valid) alone = {};
        ASSERT_EQ(appended.errors.size(), 1 + alone.errors.size());
        ASSERT_EQ(appended.points.size(), 1 + alone.points.size());
        ASSERT_EQ(appended.flags.size(), 1 + alone.flags.size());
        EXPECT_EQ(appended.errors[0], 7.0);
        EXPECT_TRUE(appended.flags[0]);
        for (std::size_t i = 0; i < alone.errors.size(); ++i) EXPECT_EQ(appended.errors[1 + i], alone.errors[i]);
        for (std::size_t i = 0; i < alone.points.size(); ++i) expectNear(appended.points[1 + i], alone.points[i], 0, "point");
        for (std::size_t i = 0; i < alone.flags.size(); ++i) EXPECT_EQ(appended.flags[1 + i], alone.flags[i]);
    }
}

TEST(ClosestPointsOfLines, ResultCodesAndOutputs)
{
    using KyrInfield::closestPointsOfLines;
    Vec3 mid(7, 7, 7);
    double t1 = 7, t2 = 7;
    // Through the common point (1, 2, 3).
    EXPECT_EQ(closestPointsOfLines({0, 2, 3}, {2, 0, 0}, {1, 0, 3}, {0, 1, 0}, &mid, &t1, &t2), KyrInfield::LinesMeet);
    expectNear(mid, {1, 2, 3}, 1e-12, "meeting point");
    EXPECT_NEAR(t1, 0.5, 1e-12);
    EXPECT_NEAR(t2, 2.0, 1e-12);
    // Skew, 1 apart along z: the midpoint halfway.
    EXPECT_EQ(closestPointsOfLines({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, &mid), KyrInfield::LinesSkew);
    expectNear(mid, {0, 0, 0.5}, 1e-12, "skew midpoint");
    // Parallel and opposite directions: code 2, nothing written.
    for (const Vec3& d2 : {Vec3(2, 0, 0), Vec3(-3, 0, 0)}) {
        mid = Vec3(7, 7, 7);
        t1 = 7;
        EXPECT_EQ(closestPointsOfLines({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, d2, &mid, &t1), KyrInfield::LinesParallel);
        expectNear(mid, {7, 7, 7}, 0, "untouched");
        EXPECT_EQ(t1, 7);
    }
    // No output asked for: only the parallel and skew tests.
    EXPECT_EQ(closestPointsOfLines({0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}), KyrInfield::LinesSkew);
    // Short but not parallel: 1e-4 long directions still give their crossing.
    EXPECT_EQ(closestPointsOfLines({0, 0, 0}, {1e-4, 0, 0}, {1, -1, 0}, {0, 1e-4, 0}, &mid), KyrInfield::LinesMeet);
    expectNear(mid, {1, 0, 0}, 1e-9, "short directions");
    // Below the parallel test's scale (|d1 x d2| < 5e-9): parallel.
    EXPECT_EQ(closestPointsOfLines({0, 0, 0}, {1e-5, 0, 0}, {1, -1, 0}, {0, 1e-4, 0}, &mid), KyrInfield::LinesParallel);
}

// The fits take the midpoint without the skew test: the same point where the
// full test gives one, nothing where it answers parallel.
TEST(ClosestPointsOfLines, MidpointAloneAgreesWithTheFullTest)
{
    struct Case {
        Vec3 p1, d1, p2, d2;
    } cases[] = {
        {{0, 2, 3}, {2, 0, 0}, {1, 0, 3}, {0, 1, 0}},          // meeting
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},          // skew
        {{0.1, -0.2, 0.3}, {0.3, 0.1, 1}, {0.15, -0.2, 0.3}, {0.28, 0.11, 1}}, // two rays of a stereo pair
        {{0, 0, 0}, {1e-4, 0, 0}, {1, -1, 0}, {0, 1e-4, 0}},  // short directions
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-3, 0, 0}},         // parallel
        {{0, 0, 0}, {1e-5, 0, 0}, {1, -1, 0}, {0, 1e-4, 0}},  // below the parallel test's scale
    };
    for (const Case& c : cases) {
        Vec3 full(7, 7, 7), alone(7, 7, 7);
        const int code = KyrInfield::closestPointsOfLines(c.p1, c.d1, c.p2, c.d2, &full);
        EXPECT_EQ(KyrInfield::midpointOfLines(c.p1, c.d1, c.p2, c.d2, alone), code != KyrInfield::LinesParallel);
        expectNear(alone, full, 1e-12, "midpoint");
    }
}

TEST(ClosestPointsOfLines, NormalisationAndColumns)
{
    Vec3 v(3, 4, 0);
    EXPECT_TRUE(normalizeVec3(v));
    expectNear(v, {0.6, 0.8, 0}, 1e-15, "unit");
    Vec3 tiny(1e-9, 0, 0);
    EXPECT_FALSE(normalizeVec3(tiny));
    expectNear(tiny, {1, 0, 0}, 0, "fallback");
    Vec3 small(2e-8, 0, 0);  // squared 4e-16 rounds to 4 at 1e16: still scaled
    EXPECT_TRUE(normalizeVec3(small));
    expectNear(small, {1, 0, 0}, 1e-12, "small but scaled");

    double values[3] = {1.5, -2, 3};
    cv::Mat column;
    KyrInfield::vec3ToColumnMat({values[0], values[1], values[2]}, column);
    values[0] = 99;
    ASSERT_EQ(column.type(), CV_64F);
    ASSERT_EQ(column.size(), cv::Size(1, 3));
    EXPECT_EQ(column.at<double>(0), 1.5);
    EXPECT_EQ(column.at<double>(1), -2.0);
    EXPECT_EQ(column.at<double>(2), 3.0);
}

TEST(BoardSurfaces, PlaneAnswers)
{
    const PlaneInterpolator board({0, 0, 1}, {0, 0, 0});
    Vec3 hit(7, 7, 7);
    EXPECT_TRUE(board.intersectRay({1, 2, 5}, {0, 0, -1}, hit));
    expectNear(hit, {1, 2, 0}, 0, "down");
    hit = Vec3(7, 7, 7);
    EXPECT_FALSE(board.intersectRay({1, 2, 5}, {1, 0, 0}, hit));
    expectNear(hit, {7, 7, 7}, 0, "parallel leaves the hit");
    EXPECT_TRUE(board.intersectRay({1, 2, 5}, {0, 0, 1}, hit));
    expectNear(hit, {1, 2, 0}, 0, "behind the origin");

    const PlaneInterpolator raised({0, 0, 2}, {0, 0, 1});
    const Vec3 hint(0.3, 0.1, -1);
    for (const Vec3* direction : {static_cast<const Vec3*>(nullptr), &hint})
        expectNear(raised.closestPoint({3, 4, 7}, direction), {3, 4, 1}, 1e-15, "foot on z = 1");

    // The value form cannot tell a foot at the origin from a miss; the bool form can.
    Vec3 foot(7, 7, 7);
    expectNear(board.closestPoint({0, 0, 5}, nullptr), {0, 0, 0}, 0, "origin");
    EXPECT_TRUE(board.findClosestPoint({0, 0, 5}, nullptr, foot));
    expectNear(foot, {0, 0, 0}, 0, "found at the origin");

    const PlaneInterpolator degenerate({0, 0, 0}, {0, 0, 0});
    EXPECT_FALSE(degenerate.intersectRay({1, 2, 5}, {0, 0, -1}, hit));
    expectNear(degenerate.closestPoint({1, 2, 5}, nullptr), {0, 0, 0}, 0, "no foot");
    EXPECT_FALSE(degenerate.findClosestPoint({1, 2, 5}, nullptr, foot));
}

TEST(BoardSurfaces, MeshOverFlatPointsEqualsThePlane)
{
    std::vector<Vec3> points;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) points.push_back({-0.15 + 0.06 * i + 0.004 * (j % 2), -0.1 + 0.05 * j, 0.0});
    const MeshBasedInterpolator mesh(points);
    const PlaneInterpolator plane({0, 0, 1}, {0, 0, 0});
    const Vec3 origins[] = {{0.01, 0.02, 0.8}, {-0.1, 0.05, 0.5}, {0.12, -0.07, 1.1}};
    for (const Vec3& o : origins) {
        const Vec3 d(-o.x * 0.3, 0.02, -1);
        Vec3 a, b;
        ASSERT_TRUE(mesh.intersectRay(o, d, a));
        ASSERT_TRUE(plane.intersectRay(o, d, b));
        expectNear(a, b, 1e-12, "ray hit");
        expectNear(mesh.closestPoint(o, nullptr), plane.closestPoint(o, nullptr), 1e-12, "closest point");
    }
    // Outside the measured points there is no surface.
    Vec3 hit(7, 7, 7);
    EXPECT_FALSE(mesh.intersectRay({2, 2, 1}, {0, 0, -1}, hit));
    expectNear(hit, {7, 7, 7}, 0, "a miss leaves the hit");
    // An analyser in the board plane over the mesh measures like the plane one.
    const DistanceInPlaneErrorAnalyzer overMesh(points), overPlane({});
    Output m, p;
    ASSERT_TRUE(overMesh.evaluate({0, 0, 1}, {0.01, 0, -1}, {0.05, 0, 1}, {-0.02, 0.01, -1}, m.errors, m.points, m.flags));
    ASSERT_TRUE(overPlane.evaluate({0, 0, 1}, {0.01, 0, -1}, {0.05, 0, 1}, {-0.02, 0.01, -1}, p.errors, p.points, p.flags));
    EXPECT_NEAR(m.errors[0], p.errors[0], 1e-12);
    // Too few points span no surface.
    const MeshBasedInterpolator none({{0, 0, 0}, {1, 0, 0}});
    EXPECT_FALSE(none.intersectRay({0.2, 0, 1}, {0, 0, -1}, hit));
    EXPECT_FALSE(none.findClosestPoint({0.2, 0, 1}, nullptr, hit));
}

TEST(PoseConversions, KnownAnswersAndRoundTrip)
{
    using H = InFieldFitHelper;
    const H::Mat4 quarter = H::cvTrafoToQuarnTrafo(cv::Mat(cv::Vec3d(0, 0, CV_PI / 2)), cv::Mat(cv::Vec3d(1, 2, 3)));
    EXPECT_NEAR(quarter[0], 0, 1e-15);
    EXPECT_NEAR(quarter[1], 1, 1e-15);
    EXPECT_NEAR(quarter[4], -1, 1e-15);
    EXPECT_EQ(quarter[12], 1);
    EXPECT_EQ(quarter[13], 2);
    EXPECT_EQ(quarter[14], 3);
    EXPECT_EQ(quarter[15], 1);
    expectNear(quarter.transform({1, 0, 0}), {1, 3, 3}, 1e-15, "(1,0,0) maps to (1,3,3)");

    EXPECT_EQ(H::cvTrafoToQuarnTrafo(cv::Mat::eye(3, 3, CV_64F), cv::Mat::zeros(3, 1, CV_64F)), H::Mat4::identity());

    cv::Mat R;
    cv::Rodrigues(cv::Vec3d(0.3, -0.2, 0.7), R);
    const cv::Mat t = (cv::Mat_<double>(3, 1) << 0.1, -0.25, 0.9);
    cv::Mat R2(2, 7, CV_8U), t2;  // outputs of another size and type are replaced
    H::quarnTrafoTocvTrafo(H::cvTrafoToQuarnTrafo(R, t), R2, t2);
    ASSERT_EQ(R2.type(), CV_64F);
    ASSERT_EQ(R2.size(), cv::Size(3, 3));
    ASSERT_EQ(t2.size(), cv::Size(1, 3));
    EXPECT_EQ(cv::norm(R2, R, cv::NORM_INF), 0.0) << "copies only, no arithmetic";
    EXPECT_EQ(cv::norm(t2, t, cv::NORM_INF), 0.0);
}
