// The 3-D point finder: depth points of tracked features ranked by how well
// the measured dots support them, linearisation with and without depth,
// the target check against depth points and the parallel target update.
#include "src/Tracking/Point3dFinderSEQ.h"

#include "tests/support/TrackingWorld.h"

#include "TamLib/Models.h"

#include <cmath>
#include <numbers>

using namespace tracking_test;
namespace Finder = Kyr::Tools::Point3dFinderSEQ;

namespace {

// Counts the log lines that contain the text, each at most once however often it occurs in it. The
// log accumulates until it is cleared, so a test that expects an exact count has to call clearLog
// first.
int logged(const std::string& part)
{
    int n = 0;
    for (const auto& l : Tam::Models::logLines()) n += l.text.stringAnsi().find(part) != std::string::npos;
    return n;
}

// GoogleTest builds a new fixture for each test, so world, frame and features start afresh. The
// log is reached through static functions instead and outlives a fixture, which is why SetUp
// clears it.
class PointFinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::Models::clearLog();
        frame = w.addImage(cv::Mat(480, 640, CV_8UC3, cv::Scalar(80, 80, 80)), 1, 1000);
        // Laser dots on the plane z = 1 m, every 20 pixels, at their distorted pixels.
        std::vector<cv::Point3d> points;
        // 15 rows by 25 columns give 375 dots, covering x 80 to 560 and y 100 to 380. Tests rely
        // on this extent: a feature well outside it finds no depth.
        for (int v = 100; v <= 380; v += 20)
            for (int u = 80; u <= 560; u += 20) {
                std::vector<cv::Point2d> ray;
                w.rig.color->undistortPoints(std::vector<cv::Point2d>{{double(u), double(v)}}, ray);
                // An undistorted pixel is the ray's x and y at z = 1, so with z set to 1.0 it
                // already is the 3-D point in metres.
                points.emplace_back(ray[0].x, ray[0].y, 1.0);
            }
        std::vector<cv::Point2d> pixels;
        w.rig.color->projectPoints(points, pixels, true, true);
        // One row per dot as 32-bit floats: pixel x and y first, then the point's x, y and z.
        cv::Mat dots(static_cast<int>(points.size()), 5, CV_32F);
        for (int i = 0; i < dots.rows; ++i) {
            const auto& p = points[static_cast<std::size_t>(i)];
            const auto& q = pixels[static_cast<std::size_t>(i)];
            float* r = dots.ptr<float>(i);
            r[0] = static_cast<float>(q.x), r[1] = static_cast<float>(q.y);
            r[2] = static_cast<float>(p.x), r[3] = static_cast<float>(p.y), r[4] = static_cast<float>(p.z);
        }
        frame->depthData()->sparse(dots);
    }
    // A tracked feature with its own target at a pixel.
    SmartPtr<Tam::Feature> feature(double x, double y, std::uint32_t flags = Tam::FeatureFlag::Valid)
    {
        // Every feature gets a target of its own, so when the depth check removes one target the
        // other cases keep theirs. The target joins the sequence before the feature is added with
        // it.
        SmartPtr<Tam::Target> t(new Tam::Target());
        t->init();
        w.sequence->add(t);
        SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->position({x, y});
        f->flags(flags);
        w.sequence->add(f, frame, t);
        return f;
    }
    TrackingWorld w;
    SmartPtr<Tam::Frame> frame;
};

} // namespace

TEST_F(PointFinder, LocalFilterKeepsTheBestSupportedDepthPointsOnceStarted)
{
    // Ten features, each i pixels right of a dot: the farther from the dot,
    // the worse its rank.
    const auto make = [&] {
        std::vector<SmartPtr<Tam::Feature>> f;
        // Feature i sits at x = 120 + 41 i: for i = 3 that is 243, 3 pixels from the dot at 240,
        // and for i = 9 it is 489, 9 pixels from the dot at 480. Staying below 10, half the dot
        // spacing, keeps the intended dot the nearest.
        for (int i = 0; i < 10; ++i) f.push_back(feature(120.0 + 40.0 * i + i, 200.0));
        return f;
    };
    const auto before = make();
    // This pixel lies on a dot of the grid, so only the missing Valid flag can keep it from
    // getting depth.
    const auto untracked = feature(300.0, 300.0, 0);
    // 40 pixels right of the last dot column and 70 below the last row: valid, but without dots
    // around it.
    const auto noDepth = feature(600.0, 450.0);
    ASSERT_EQ(Finder::local3DFilter(w.sequence, frame), 0);
    for (const auto& f : before) EXPECT_TRUE(f->flags() & Tam::FeatureFlag::Has3D); // not started: every hit
    EXPECT_FALSE(untracked->flags() & Tam::FeatureFlag::Has3D);
    EXPECT_FALSE(noDepth->flags() & Tam::FeatureFlag::Has3D);

    // The first pass's twelve features have to go, otherwise they would take part in the ranking
    // and shift the cut for the ten new ones.
    for (const auto& f : w.sequence->featuresOf(frame)) w.sequence->remove(f);
    w.sequence->flags(w.sequence->flags() | Tam::Sequence::Started3D);
    const auto after = make();
    ASSERT_EQ(Finder::local3DFilter(w.sequence, frame), 0);
    // 0.8 x 10 = 8: ranks 0 to 8 keep their points, the tenth loses its.
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(after[i]->flags() & Tam::FeatureFlag::Has3D) << i;
        EXPECT_NEAR(after[i]->position3D().z, 1.0, 1e-4) << i;
    }
    EXPECT_FALSE(after[9]->flags() & Tam::FeatureFlag::Has3D);
    EXPECT_EQ(after[9]->position3D().z, 0.0);
    // Linearised through the camera: on the dots' plane the normalised position is x / z.
    for (int i = 0; i < 10; ++i) {
        const auto p = after[i]->position3D();
        const auto lin = after[i]->positionLin();
        // The tenth has no depth point, so z is 0 and the quotient is meaningless. Its linearised
        // position is still checked below, since that comes from the pixel alone.
        if (i < 9) {
            EXPECT_NEAR(lin.x, p.x / p.z, 2e-4) << i;
        }
        std::vector<cv::Point2d> expected;
        w.rig.color->undistortPoints(std::vector<cv::Point2d>{{after[i]->position().x, after[i]->position().y}}, expected);
        EXPECT_NEAR(lin.x, expected[0].x, 1e-6) << i;
        EXPECT_NEAR(lin.y, expected[0].y, 1e-6) << i;
    }
    // A feature keeps the depth point of the pass that accepted it.
    const auto kept = after[0]->position3D();
    Finder::local3DFilter(w.sequence, frame);
    EXPECT_EQ(after[0]->position3D().x, kept.x);
}

TEST_F(PointFinder, AFrameWithoutDepthLeavesTheFeaturesAsTheyWere)
{
    // Replaces the dots that SetUp stored.
    frame->depthData()->sparse(cv::Mat());
    const auto f = feature(200.0, 200.0);
    // Marker values that any linearisation would overwrite. Both are exact in binary, so they can
    // be compared for equality.
    f->positionLin({0.25, -0.5});
    ASSERT_EQ(Finder::local3DFilter(w.sequence, frame), 0);
    EXPECT_FALSE(f->flags() & Tam::FeatureFlag::Has3D);
    EXPECT_EQ(f->positionLin().x, 0.25);
    EXPECT_EQ(f->positionLin().y, -0.5);
    EXPECT_EQ(Finder::local3DFilter({}, frame), 0);
    EXPECT_EQ(Finder::linearizeFrame(w.sequence, {}), 0);
}

TEST_F(PointFinder, LinearisesWithTargetsSeenFromTheFrame)
{
    TrackingWorld::setPose(*frame, sim::Pose{});
    const auto f = feature(320.0, 240.0), g = feature(100.0, 100.0);
    Tam::Target* t = w.sequence->target(f->target());
    // Seen from the camera this target lies at x / z = 0.033 and y / z = -0.013. The expected
    // value below is nevertheless the feature's own undistorted pixel: the target only decides
    // whether the feature is linearised.
    t->position(frame->from({0.05, -0.02, 1.5}));
    t->flags(Tam::TargetFlag::Valid);
    g->positionLin({9.0, 9.0});
    ASSERT_EQ(Finder::linearizeWithTargets(w.sequence, frame), 0);
    std::vector<cv::Point2d> expected;
    w.rig.color->undistortPoints(std::vector<cv::Point2d>{{320.0, 240.0}}, expected);
    EXPECT_NEAR(f->positionLin().x, expected[0].x, 1e-9);
    EXPECT_NEAR(f->positionLin().y, expected[0].y, 1e-9);
    EXPECT_EQ(g->positionLin().x, 9.0); // its target has no position
}

TEST_F(PointFinder, RemovesTargetsThatDisagreeWithTheDepthPoints)
{
    TrackingWorld::setPose(*frame, sim::Pose{});
    struct Case {
        const char* what;
        double degrees, distance; // target off the feature's point (1 m ahead) by an angle, then along the ray
        bool valid;
        bool kept;
    };
    // The cases bracket both limits at 1 m: the angle's lies between 0.5 and 1.5 degrees, the
    // distance's between 0.15 and 0.25. The last one is far off in angle but stays, because a
    // target without the Valid flag is not judged.
    const Case cases[] = {{"agrees", 0.5, 0.0, true, true},
                          {"1.5 degrees off", 1.5, 0.0, true, false},
                          {"0.25 behind", 0.0, 0.25, true, false},
                          {"0.15 behind", 0.0, 0.15, true, true},
                          {"no valid position", 5.0, 0.0, false, true}};
    std::vector<Tam::Uuid> ids;
    for (const Case& c : cases) {
        const auto f = feature(320.0, 240.0, Tam::FeatureFlag::Valid | Tam::FeatureFlag::Has3D);
        f->position3D({0.0, 0.0, 1.0});
        const double a = c.degrees * std::numbers::pi / 180.0, r = 1.0 + c.distance;
        Tam::Target* t = w.sequence->target(f->target());
        // For 1.5 degrees the target is at (0.026, 0, 0.9997) in the camera, for "0.25 behind" at
        // (0, 0, 1.25).
        t->position(frame->from({r * std::sin(a), 0.0, r * std::cos(a)}));
        t->flags(c.valid ? Tam::TargetFlag::Valid : 0u);
        // Ids are kept rather than pointers, as a target may be gone after the check; looking up a
        // removed one gives null.
        ids.push_back(f->target());
    }
    ASSERT_EQ(Finder::checkTargetsAgainstDepth(w.sequence, frame), 0);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(w.sequence->target(ids[i]) != nullptr, cases[i].kept) << cases[i].what;
}

// Targets seen in two posed frames 0.3 m apart are triangulated in parallel.
TEST_F(PointFinder, UpdatesTheTargetsOfAPosedFrame)
{
    TrackingWorld::setPose(*frame, sim::Pose{});
    const auto second = w.addImage(cv::Mat(480, 640, CV_8UC3, cv::Scalar(80, 80, 80)), 2, 1125);
    {
        Vek_1_1::Mat4d<double> m = frame->getTrafoOut();
        m(0, 3) += 0.3; // the second camera's centre 0.3 m along x
        second->setTrafoOut(m);
        second->flags(Tam::PoseValid);
    }
    // Builds n targets with exact observations in both frames and returns their true positions;
    // the first seenOnlyBySecond of them get no feature in the first frame. Targets left by the
    // previous call are removed first, so the counts start again.
    const auto place = [&](int n, int seenOnlyBySecond) {
        for (const auto& t : w.sequence->targetsOf(second)) w.sequence->remove(t);
        std::vector<cv::Vec3d> truth;
        for (int i = 0; i < n; ++i) {
            const Vek_1_1::Vec3d<double> X = frame->from({-0.3 + 0.15 * i, 0.1 * (i % 2), 2.0 + 0.1 * i});
            SmartPtr<Tam::Target> t(new Tam::Target());
            t->init();
            w.sequence->add(t);
            for (const auto& f : {frame, second}) {
                if (f == frame && i < seenOnlyBySecond) continue;
                const auto c = f->to(X);
                SmartPtr<Tam::Feature> g(new Tam::Feature());
                g->init();
                // Noise-free normalised position: target 0 is at (-0.3, 0, 2) in the first camera,
                // which gives x = -0.15. This exactness is what permits the 1e-6 tolerance below.
                g->positionLin({c.x / c.z, c.y / c.z});
                g->flags(Tam::FeatureFlag::Valid);
                w.sequence->add(g, f, t);
            }
            truth.push_back({X.x, X.y, X.z});
        }
        return truth;
    };
    Tam::Models::clearLog();
    place(4, 0);
    // Four features are below the minimum of 5 passed last, so the call fails before any
    // triangulation counts.
    EXPECT_EQ(Finder::work(w.sequence, second, false, 5), 1);
    EXPECT_EQ(logged("Target estimation for frame 2 failed. Got 4 feas only."), 1);

    const auto truth = place(5, 0);
    ASSERT_EQ(Finder::work(w.sequence, second, false, 5), 0);
    const auto targets = w.sequence->targetsOf(second);
    ASSERT_EQ(targets.size(), 5u);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ASSERT_TRUE(targets[i]->flags() & Tam::TargetFlag::Valid) << i;
        const auto p = targets[i]->position();
        // Matching to the nearest true point avoids relying on the order of targetsOf. The true
        // points are at least 0.2 m apart, so a wrong match could not pass the tolerance.
        const auto it = std::min_element(truth.begin(), truth.end(), [&](const cv::Vec3d& a, const cv::Vec3d& b) {
            return cv::norm(a - cv::Vec3d(p.x, p.y, p.z)) < cv::norm(b - cv::Vec3d(p.x, p.y, p.z));
        });
        EXPECT_LT(cv::norm(*it - cv::Vec3d(p.x, p.y, p.z)), 1e-6) << i;
    }

    // One of five seen from the second frame alone cannot be placed.
    Tam::Models::clearLog();
    // Five features meet the minimum, but a single view fixes only a ray, so four targets result
    // and the other message is logged.
    place(5, 1);
    EXPECT_EQ(Finder::work(w.sequence, second, false, 5), 1);
    EXPECT_EQ(logged("Target estimation for frame 2 failed. Got 4 targets from 5 feas only."), 1);
    // A frame without a pose is passed over.
    second->flags(0);
    // The same scene has just returned 1, so the 0 shows that the frame was skipped and not
    // solved.
    EXPECT_EQ(Finder::work(w.sequence, second, false, 5), 0);
}
