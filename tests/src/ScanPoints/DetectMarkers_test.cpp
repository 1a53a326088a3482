// The ring-marker pipeline's rules on small fixtures: which detections are
// taken, the detector settings per image size, the 3-D verification's
// acceptance rules (depth points, plane residual, background cut, the
// plane's support of the centre, known markers), the trimmed error and the
// automatic limit, the queued live path and the whole-sequence run's guards.
#include "tests/support/CreatorFixture.h"
#include "tests/support/HangBound.h"

#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/ScanPoints/DetectMarkers.h"
#include "src/ScanPoints/MarkerUpdate.h"

#include "TamLib/TreeObjects.h"

#include <chrono>
#include <cmath>
#include <future>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

CircularMarker circle(int id, cv::Point2f centre)
{
    CircularMarker m;
    m.id = id;
    m.ellipse = cv::RotatedRect(centre, cv::Size2f(20.f, 20.f), 0.f);
    m.extentFactor = 3.2;
    return m;
}

std::shared_ptr<CameraSensorSimpleCV> pinhole()
{
    const cv::Matx33d K(500, 0, 320, 0, 500, 240, 0, 0, 1);
    return std::make_shared<CameraSensorSimpleCV>(K, cv::noArray(), cv::noArray(), cv::noArray(), cv::Size(640, 480));
}

} // namespace

TEST(RingMarkerFeatures, CodeNumbersFromThousandOnAreTaken)
{
    // 1000 itself is no valid code of the marker scheme (the smallest is
    // 1003), so a detector never reads it from an image; the threshold
    // applies to whatever number a detection carries.
    const std::vector<CircularMarker> circles = {circle(1, {10, 10}), circle(999, {20, 20}), circle(1000, {370, 340}),
                                                 circle(0, {30, 30}), circle(1003, {320, 240})};
    const std::vector<MarkerFeature> features = ringMarkerFeatures(circles, *pinhole());
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].code, 1000);
    EXPECT_EQ(features[1].code, 1003);
    // Pixel (370, 340) of a 500-pixel pinhole centred at (320, 240).
    EXPECT_NEAR(features[0].normalisedPosition.x, 0.1, 1e-9);
    EXPECT_NEAR(features[0].normalisedPosition.y, 0.2, 1e-9);
    EXPECT_FLOAT_EQ(features[0].extentFactor, 3.2f);
    EXPECT_EQ(features[0].position3D, cv::Vec3d(0, 0, 0));
    EXPECT_FALSE(features[0].known);
    EXPECT_TRUE(ringMarkerFeatures({circle(999, {1, 1})}, *pinhole()).empty());
}

TEST(RingMarkerFeatures, DetectorSettingsPerImageSize)
{
    struct Case {
        cv::Size size;
        bool fast;
        float minArea, maxArea;
        double scale;
    };
    const Case cases[] = {
        {{640, 480}, false, 15, 2500, 1.0},    {{640, 480}, true, 15, 2500, 1.0},
        {{641, 480}, true, 50, 10000, 0.5},    {{1280, 1024}, false, 50, 10000, 1.0},
        {{1280, 1024}, true, 50, 10000, 0.5},
    };
    for (const Case& c : cases) {
        const VgOrvandineBlobDetector::Params p = ringMarkerDetectorParams(c.size, c.fast);
        EXPECT_EQ(p.minArea, c.minArea) << c.size << c.fast;
        EXPECT_EQ(p.maxArea, c.maxArea) << c.size << c.fast;
        EXPECT_EQ(p.scale, c.scale) << c.size << c.fast;
        EXPECT_EQ(p.thresholdStep, 20);
        EXPECT_EQ(p.minThreshold, 50);
        EXPECT_EQ(p.maxThreshold, 200);
        EXPECT_EQ(p.minRepeatability, 1u);
    }
}

TEST(MarkerErrors, TrimmedRmsDropsTheLargestTenthFromTenValuesOn)
{
    const auto column = [](std::vector<double> v) { return cv::Mat(v, true); };
    std::vector<double> nine(8, 2.0), ten(9, 2.0), twenty(18, -3.0);
    nine.push_back(100.0); // kept: sqrt((8 * 4 + 10000) / 9)
    ten.push_back(100.0);  // dropped
    twenty.insert(twenty.end(), {50.0, -60.0});
    EXPECT_NEAR(trimmedRms(column(nine)), 33.3866, 1e-4);
    EXPECT_DOUBLE_EQ(trimmedRms(column(ten)), 2.0);
    EXPECT_DOUBLE_EQ(trimmedRms(column(twenty)), 3.0);
    EXPECT_EQ(trimmedRms(cv::Mat()), 0.0);
    EXPECT_EQ(trimmedRms(cv::Mat::ones(4, 2, CV_64F)), 0.0);
    EXPECT_DOUBLE_EQ(trimmedRms(cv::Mat(std::vector<float>{3.f, 4.f})), std::sqrt(12.5));
}

TEST(MarkerErrors, AutomaticLimitIsTwiceTheUpperMedian)
{
    EXPECT_EQ(automaticMarkerLimit({1, 2, 3, 4}), 6.0);
    EXPECT_EQ(automaticMarkerLimit({4, 3, 1, 2}), 6.0);
    EXPECT_EQ(automaticMarkerLimit({1, 2, 3}), 4.0);
    EXPECT_EQ(automaticMarkerLimit({0.5, 0.25}), 1.0);
    EXPECT_FALSE(automaticMarkerLimit({5}));
    EXPECT_FALSE(automaticMarkerLimit({}));
}

// A 640 x 480 pinhole frame at the origin and a marker detection at the image
// centre whose print covers pixels 288..352 in x and y.
class MarkerVerification : public creator_test::CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        setCamera(640, 480, 500.0);
        setSensor(pinhole());
        frame = addFrame({}, PoseValid | KeyFrame, 0);
    }

    // Sparse rows at pixel offsets (dx, dy) from the centre on the plane z = depth(dx, dy).
    void dots(const std::vector<cv::Point2d>& offsets, const std::function<double(double, double)>& depth)
    {
        cv::Mat rows(0, 5, CV_32F);
        for (const cv::Point2d& o : offsets) {
            const double z = depth(o.x, o.y);
            const cv::Mat row = (cv::Mat_<float>(1, 5) << 320 + o.x, 240 + o.y, o.x / 500 * z, o.y / 500 * z, z);
            rows.push_back(row);
        }
        frame->depthData()->sparse(rows);
    }

    static std::vector<cv::Point2d> grid(int n, double step)
    {
        std::vector<cv::Point2d> g;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                g.emplace_back((i - (n - 1) / 2.0) * step, (j - (n - 1) / 2.0) * step);
        return g;
    }

    MarkerFeature verified(bool fast = false, DetectMarkers::ObjectPtr reference = {})
    {
        DetectMarkers d(sequence, std::move(reference), frame);
        d.fastMode(fast);
        std::vector<MarkerFeature> m = ringMarkerFeatures({circle(1003, {320, 240})}, *pinhole());
        d.verifyMarkers(m);
        addMarkerObservations(sequence.get(), frame, m);
        return m.at(0);
    }

    std::uint32_t featureFlags() const
    {
        const SmartPtr<Target> target(sequence->target(markerUuid(1003)));
        return target ? sequence->featureOf(frame, target)->flags() : 0;
    }

    SmartPtr<Frame> frame;
};

TEST_F(MarkerVerification, EnoughDepthPointsGiveTheRayOnThePlane)
{
    struct Case {
        int minDots;
        int points;
        bool measured;
    };
    for (const Case c : {Case{5, 4, false}, Case{5, 5, true}, Case{4, 4, true}}) {
        setOption<int>(L"MinDotsOnMarker", c.minDots);
        std::vector<cv::Point2d> offsets = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}, {0, 25}};
        offsets.resize(static_cast<std::size_t>(c.points));
        dots(offsets, [](double, double) { return 1.0; });
        const MarkerFeature m = verified();
        const std::uint32_t flags = featureFlags();
        EXPECT_EQ((flags & FeatureFlag::Has3D) != 0, c.measured) << c.minDots << " " << c.points;
        EXPECT_TRUE(flags & FeatureFlag::RingMarker3D);
        EXPECT_TRUE(flags & FeatureFlag::Valid);
        if (c.measured)
            EXPECT_LT(cv::norm(m.position3D - cv::Vec3d(0, 0, 1)), 1e-6) << c.points;
        else
            EXPECT_EQ(m.position3D, cv::Vec3d(0, 0, 0));
    }
}

TEST_F(MarkerVerification, PlaneResidualLimitAndBackgroundCut)
{
    struct Case {
        const char* what;
        std::function<double(double, double)> depth;
        bool measured;
    };
    // A 4 x 4 grid, alternately d in front of and behind z = 1: the plane fit's residual is d.
    const auto checker = [](double d) {
        return [d](double x, double y) {
            const int k = static_cast<int>(std::lround((x + 30) / 20 + (y + 30) / 20));
            return 1.0 + (k % 2 ? d : -d);
        };
    };
    const Case cases[] = {
        {"residual 0.0019 accepted", checker(0.0019), true},
        {"residual 0.0021 rejected", checker(0.0021), false},
        // The middle points 0.12 behind (seen through the ring): only the outer ones are fitted.
        {"background 0.12 behind dropped",
         [](double x, double y) { return std::max(std::abs(x), std::abs(y)) < 20 ? 1.12 : 1.0; }, true},
        // Half the points 0.12 behind: the near half alone lies on one side of the centre.
        {"background on one side leaves too little", [](double x, double) { return x < 0 ? 1.0 : 1.12; }, false},
    };
    for (const Case& c : cases) {
        dots(grid(4, 20.0), c.depth);
        const MarkerFeature m = verified();
        EXPECT_EQ((featureFlags() & FeatureFlag::Has3D) != 0, c.measured) << c.what;
        if (c.measured) {
            EXPECT_NEAR(m.position3D[2], 1.0, 1e-6) << c.what;
            EXPECT_LE(m.fitResidual, DetectMarkers::kMaxPlaneResidual) << c.what;
        }
    }
}

// A plane is taken only where its points fix its height on the marker's ray
// at least as well as the mean of three points would (1/n + q'S^-1 q <= 1/3,
// q the centre's offset from the points' mean, S their scatter): a few points
// on one side of the marker tilt the plane out to the ray. Here the depth
// rises 1 mm per 10 px in x, so a tilted plane still lands on the true point
// when it is taken; the table gives the point sets and whether they are.
TEST_F(MarkerVerification, PlaneMustSurroundTheCentre)
{
    struct Case {
        const char* what;
        std::vector<cv::Point2d> offsets;
        bool measured;
    };
    const Case cases[] = {
        // Centred: 1/16 at the centre.
        {"4 x 4 grid around the centre", grid(4, 20.0), true},
        // Mean 20 px off in x, deviations 10 px: 1/6 + 400/600 = 0.83.
        {"six points in two columns at x -30 and -10",
         {{-30, -20}, {-30, 0}, {-30, 20}, {-10, -20}, {-10, 0}, {-10, 20}}, false},
        // The same columns at x -10 and 10 surround it: 1/6.
        {"six points in two columns at x -10 and 10",
         {{-10, -20}, {-10, 0}, {-10, 20}, {10, -20}, {10, 0}, {10, 20}}, true},
        // Five points on a line beside the centre leave its height open.
        {"five points on a line 20 px beside it", {{-20, -20}, {-20, -10}, {-20, 0}, {-20, 10}, {-20, 20}}, false},
    };
    for (const Case& c : cases) {
        dots(c.offsets, [](double x, double) { return 1.0 + 0.0001 * x; });
        const MarkerFeature m = verified();
        EXPECT_EQ((featureFlags() & FeatureFlag::Has3D) != 0, c.measured) << c.what;
        // The perspective correction moves the centre by hundredths of a
        // pixel: 1e-5 m is a tenth of a pixel on this slope.
        if (c.measured)
            EXPECT_NEAR(m.position3D[2], 1.0, 1e-5) << c.what;
        else
            EXPECT_EQ(m.position3D, cv::Vec3d(0, 0, 0)) << c.what;
    }
}

TEST_F(MarkerVerification, FastModeTakesTheDepthAtTheCentre)
{
    dots(grid(6, 16.0), [](double x, double) { return 0.8 + 0.0001 * x; });
    const MarkerFeature m = verified(true);
    EXPECT_NEAR(m.position3D[2], 0.8, 1e-6);
    EXPECT_EQ(m.fitResidual, 0.0);
    EXPECT_TRUE(featureFlags() & FeatureFlag::Has3D);
}

TEST_F(MarkerVerification, KnownMarkerKeepsTheReferencePositionAndGetsNoMarkerObject)
{
    // The sequence at the world's origin, the reference object 0.5 m along z.
    sequence->setTrafoOut(Vek_1_1::Mat4d<double>::identity());
    SmartPtr<Object> reference(new Transform());
    reference->init();
    reference->setName(String(L"Reference"));
    Vek_1_1::Mat4d<double> shift = Vek_1_1::Mat4d<double>::identity();
    shift(2, 3) = 0.5;
    reference->setTrafoOut(shift);
    folder->addChild(reference, ChildFlag::Quiet);
    SmartPtr<Point3d> point(new Point3d());
    point->init();
    point->setName(markerDisplayName(markerUuid(1003)));
    point->setPosition({0.1, 0.2, 1.5});
    reference->addChild(point, ChildFlag::Quiet);
    dots(grid(4, 20.0), [](double, double) { return 1.0; });

    for (std::uint32_t i = 1; i <= 6; ++i) {
        frame = addFrame({}, PoseValid | KeyFrame, i);
        dots(grid(4, 20.0), [](double, double) { return 1.0; });
        const MarkerFeature m = verified(false, reference);
        EXPECT_TRUE(m.known);
        EXPECT_LT(cv::norm(m.position3D - cv::Vec3d(0.1, 0.2, 2.0)), 1e-12);
        EXPECT_TRUE(featureFlags() & FeatureFlag::GivenMarker);
        EXPECT_FALSE(featureFlags() & FeatureFlag::RingMarker3D);
    }
    const SmartPtr<Target> target(sequence->target(markerUuid(1003)));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->flags() & (TargetFlag::GivenMarker | TargetFlag::RingMarker | TargetFlag::Valid),
              TargetFlag::GivenMarker | TargetFlag::Valid);
    DetectMarkers::updateMarkers(sequence, 1.0, false);
    EXPECT_FALSE(markerObject(sequence.get(), *target, false));
    const Vek_1_1::Vec3d<double> p = target->position();
    EXPECT_LT(cv::norm(cv::Vec3d(p.x, p.y, p.z) - cv::Vec3d(0.1, 0.2, 2.0)), 1e-12);
}

TEST_F(MarkerVerification, QueuedDetectionOnlyOnAnIdleWorker)
{
    const SmartPtr<FunctorThread> worker = KyrPlugin::plugin(nullptr)->functorThread(2);
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    frame->colorData()->colorImg() = cv::Mat(480, 640, CV_8UC3, cv::Scalar(200, 200, 200));

    // Busy worker: the frame is dropped, not queued.
    std::promise<void> release, started;
    std::shared_future<void> released = release.get_future().share();
    std::future<void> running = started.get_future();
    worker->addFunctorToQueue(makeFunctor([released, &started] {
        started.set_value();
        released.wait();
    }));
    running.wait();
    DetectMarkers::detect(sequence, {}, frame);
    DetectMarkers::detect({}, {}, frame); // no sequence: nothing either
    EXPECT_EQ(worker->pendingFunctors(), 1u);
    EXPECT_EQ(frame->imageUsers(), 0);
    release.set_value();
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    EXPECT_FALSE(frame->colorData()->empty());

    // Idle worker: queued, run, and the frame's images released afterwards.
    DetectMarkers::detect(sequence, {}, frame);
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    EXPECT_EQ(frame->imageUsers(), 0);
    EXPECT_TRUE(frame->colorData()->empty());
    EXPECT_FALSE(DetectMarkers::isRunning());
}

TEST_F(MarkerVerification, WholeSequenceRunNeedsAThreeDimensionalSequence)
{
    SmartPtr<Target> target(new Target());
    target->init(CreateType::Default, nullptr);
    target->id(markerUuid(1059));
    target->flags(TargetFlag::RingMarker);
    sequence->add(target);
    ASSERT_TRUE(markerObject(sequence.get(), *target, true));

    sequence->flags(sequence->flags() & ~Sequence::Started3D);
    DetectMarkers::detectRingMarker(sequence, {}, false);
    EXPECT_TRUE(sequence->target(markerUuid(1059)));
    EXPECT_TRUE(markerObject(sequence.get(), *target, false));

    // Three-dimensional but without a recording: earlier results are cleared, nothing else happens.
    sequence->flags(sequence->flags() | Sequence::Started3D);
    DetectMarkers::detectRingMarker(sequence, {}, false);
    EXPECT_FALSE(sequence->target(markerUuid(1059)));
    EXPECT_FALSE(Videogrammetry::getFolder<Markers>(SmartPtr<Object>(sequence.get()), String(L"Marker"), false));
}

TEST_F(MarkerVerification, AutomaticLimitIsNotBelowOneObservationsExpectedAccuracy)
{
    // Ten views from the origin (the fixture's 500-pixel camera: an expected
    // accuracy of 1 / 500 = 2 mm) of markers 1 m ahead, each view's 3-D point
    // off along x by +d and -d in turn, so that a marker's deviation is d.
    struct Case {
        int code;
        double d; // metres
        bool kept;
    };
    const Case cases[] = {
        {1003, 0.00010, true}, {1059, 0.00010, true}, {1097, 0.00012, true}, {1139, 0.00014, true},
        // 2.1 x the median of 0.14 mm (twice it alone would drop this one), below the expected 2 mm.
        {1179, 0.00030, true},
        // Above the expected accuracy: unreliable.
        {1235, 0.00300, false},
    };
    for (std::uint32_t i = 1; i <= 10; ++i) {
        frame = addFrame({}, PoseValid | KeyFrame, i);
        std::vector<MarkerFeature> views;
        for (const Case& c : cases) {
            const double x = 0.001 * (c.code - 1100); // spread across the view
            MarkerFeature m;
            m.code = c.code;
            m.imagePosition = {320 + 500 * x, 240};
            m.normalisedPosition = {x, 0.0};
            m.position3D = {x + (i % 2 ? c.d : -c.d), 0.0, 1.0};
            views.push_back(m);
        }
        addMarkerObservations(sequence.get(), frame, views);
    }
    DetectMarkers::updateMarkers(sequence, 0.01, false);
    for (const Case& c : cases)
        ASSERT_TRUE(markerObject(sequence.get(), *sequence->target(markerUuid(c.code)), false)) << c.code;

    DetectMarkers::updateMarkers(sequence, -1, true);
    for (const Case& c : cases) {
        const Target* target = sequence->target(markerUuid(c.code));
        EXPECT_EQ(target != nullptr, c.kept) << c.code;
        if (target) {
            EXPECT_TRUE(markerObject(sequence.get(), *target, false)) << c.code;
        }
    }
}
