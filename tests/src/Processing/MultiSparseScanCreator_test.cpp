// The interpolated scan from several sparse frames: gathering, the
// confirmation test, the grid of the written scan, the options that stop it,
// and its points on a simulated plane against the truth.
#include "tests/support/CreatorFixture.h"
#include "tests/src/Processing/DotFrames.h"
#include "tests/src/Processing/SimDotFrames.h"

#include "src/Processing/MultiSparseScanCreator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

using namespace creator_test;
using namespace Tamv6m2p4i30t0;

namespace {
constexpr int kWidth = 320, kHeight = 240;
constexpr double kFocal = 300.0;

cv::Vec3d rotated(const cv::Vec3d& v, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {v[0] * std::cos(a) + v[2] * std::sin(a), v[1], -v[0] * std::sin(a) + v[2] * std::cos(a)};
}
} // namespace

class MultiSparse : public CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        setCamera(kWidth, kHeight, kFocal);
        setSensor(pinhole(kWidth, kHeight, kFocal));
    }

    SmartPtr<Frame> dotFrame(const Pose& pose, const cv::Mat& dots, std::uint32_t index,
                             std::uint32_t flags = PoseValid)
    {
        SmartPtr<Frame> f = addFrame(pose, flags, index);
        f->depthData()->sparse(dots);
        f->colorData()->colorImg() = gradientImage(kWidth, kHeight);
        return f;
    }

    SmartPtr<MultiSparseScanCreator> creator(const SmartPtr<Frame>& given, int numFrames = 2)
    {
        return SmartPtr<MultiSparseScanCreator>(new MultiSparseScanCreator(sequence, {given}, numFrames));
    }
};

TEST_F(MultiSparse, PreparationGathersEarlierUsableFramesAtItsStep)
{
    const cv::Mat dots = surfaceDots(plane({0, 0, 1}, 1.0), kWidth, kHeight, kFocal, 20);
    std::vector<SmartPtr<Frame>> f;
    for (std::uint32_t i = 1; i <= 16; ++i) f.push_back(dotFrame(lookingFrom({0.005 * i, 0, 0}), dots, i));
    // The frames a creator holds after its preparation (which must agree or not, as `agrees`).
    const auto gathered = [&](int numFrames, bool agrees = true) {
        SmartPtr<MultiSparseScanCreator> c = creator(f.back(), numFrames);
        EXPECT_EQ(c->syncedPrepare(), agrees) << numFrames;
        std::vector<std::uint32_t> indices;
        for (const auto& g : c->frames()) indices.push_back(g->index());
        return indices;
    };
    EXPECT_EQ(gathered(2), (std::vector<std::uint32_t>{16, 9}));
    EXPECT_EQ(gathered(3), (std::vector<std::uint32_t>{16, 11, 6}));
    EXPECT_EQ(logged(L" dense: orvandine multi frame scan: 2 frames"), 1);
    f[8]->flags(0);                       // frame 9: no valid pose
    f[1]->depthData()->sparse(cv::Mat()); // frame 2: no dots
    EXPECT_EQ(gathered(2, false), (std::vector<std::uint32_t>{16})); // 9 and then 2 refused, the walk ends
    EXPECT_EQ(gathered(4), (std::vector<std::uint32_t>{16, 13, 10, 7}));
    {
        SmartPtr<MultiSparseScanCreator> c = creator(f.back(), 2);
        EXPECT_FALSE(c->syncedPrepare());
        EXPECT_EQ(f[15]->imageUsers(), 1);
    }
    EXPECT_EQ(f[15]->imageUsers(), 0);

    // Refused: fewer than 2 frames to gather, a frame without colour or dots, more than one frame.
    EXPECT_FALSE(creator(f.back(), 1)->syncedPrepare());
    EXPECT_EQ(logged(L"An interpolated scan needs 2 or more frames, not 1."), 1);
    EXPECT_FALSE(creator(f.back(), 0)->syncedPrepare());
    f[14]->colorData()->reset();
    EXPECT_FALSE(creator(f[14])->syncedPrepare());
    EXPECT_FALSE(creator(f[1])->syncedPrepare());
    SmartPtr<MultiSparseScanCreator> pair(new MultiSparseScanCreator(sequence, {f[15], f[12]}, 2));
    EXPECT_FALSE(pair->syncedPrepare());
}

TEST_F(MultiSparse, ConfirmationToleranceGrowsWithTheSquareOfTheDepthAndNormalsMustAgree)
{
    struct Case {
        double depth, offset, normalAngle;
        bool kept;
    };
    // The tolerance is 1 cm up to 1 m of depth and 0.01 * depth^2 beyond; normals
    // may differ by up to 15 degrees.
    const Case cases[] = {
        {0.5, 0.0099, 0, true},  {0.5, 0.0101, 0, false}, {2.0, 0.0399, 0, true}, {2.0, 0.0401, 0, false},
        {1.0, 0.0, 14.0, true},  {1.0, 0.0, 16.0, false}, {1.0, 0.02, 14.0, false},
    };
    const Pose pose = lookingFrom({0.1, -0.05, 0.2}, 0.2);
    const Pose toWorld = pose.inverse(); // the frame's points into the world, from the pose the test gave it
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " m, " << c.offset << " m, " << c.normalAngle << " deg");
        const SmartPtr<Frame> f = dotFrame(pose, surfaceDots(plane({0, 0, 1}, c.depth), kWidth, kHeight, kFocal, 10),
                                           static_cast<std::uint32_t>(c.depth * 100 + c.offset * 1e4 + c.normalAngle));
        // On the ray through the image centre, `offset` behind the plane.
        MultiSparseScanCreator::Points points{toWorld.apply({0, 0, c.depth + c.offset}), toWorld.apply({0.8, 0, 1})};
        MultiSparseScanCreator::Points normals{toWorld.R * rotated({0, 0, -1}, c.normalAngle), cv::Vec3d(0, 0, 0)};
        std::vector<int> misses{0, 0};
        MultiSparseScanCreator::Points positions;
        std::vector<float> distances;
        creator(f)->interpolateFromFrame(points, normals, f, misses, &positions, &distances);
        EXPECT_EQ(misses[0] == 0, c.kept);
        EXPECT_EQ(misses[1], 1); // beyond the dots' hull: no depth, a miss
        EXPECT_EQ(distances[1], FLT_MAX);
        if (c.offset < std::max(0.01, 0.01 * c.depth * c.depth)) {
            EXPECT_LT(cv::norm(positions[0] - toWorld.apply({0, 0, c.depth})), 1e-6); // its own measurement
            // Within a dot spacing (10 pixels at that depth) of a measured dot.
            EXPECT_LT(distances[0], std::pow(c.depth * 10 / kFocal, 2));
        }
    }
    // A refused point is not tested again.
    const SmartPtr<Frame> f = dotFrame(pose, surfaceDots(plane({0, 0, 1}, 1.0), kWidth, kHeight, kFocal, 10), 500);
    std::vector<int> misses{1};
    MultiSparseScanCreator::Points positions;
    creator(f)->interpolateFromFrame({toWorld.apply({0, 0, 1})}, {}, f, misses, &positions, nullptr);
    EXPECT_EQ(misses[0], 1);
    EXPECT_EQ(positions[0], cv::Vec3d(0, 0, 0));
}

TEST_F(MultiSparse, ScanGridHoldsAtMost65535ColumnsAndFillsTheLastRow)
{
    const SmartPtr<Frame> carrier = dotFrame(lookingFrom({0, 0, 0}), cv::Mat(), 1);
    for (auto [n, rows, cols] : {std::tuple{100, 1, 100}, std::tuple{70000, 2, 65535}}) {
        MultiSparseScanCreator::Points points, normals;
        for (int i = 0; i < n; ++i) {
            points.emplace_back(0.001 * (i % 300) - 0.15, 0.001 * (i / 300 % 200) - 0.1, 1.0);
            normals.emplace_back(0, 0, -1);
        }
        points.back() = cv::Vec3d(5, 0, 1); // its colour pixel lies outside the image
        creator(carrier)->buildScan(points, normals, carrier);
        const SmartPtr<ScanDataXYZ> scan = carrier->getPointSet();
        ASSERT_EQ(scan->sizeRows(), rows);
        ASSERT_EQ(scan->sizeCols(), cols);
        EXPECT_TRUE(scan->normalsAvailable());
        const std::vector<ScanPoint> records = scanRecords(*carrier);
        EXPECT_EQ(std::count_if(records.begin(), records.end(), isFiller), rows * cols - n);
        const ScanPoint& first = records.front();
        EXPECT_FLOAT_EQ(float(first.x), -0.15f);
        EXPECT_EQ(first.normal, 0x2000);
        EXPECT_EQ(first.flags, 1);
        // Colour at the projected pixel (x = 300 * -0.15 + 160 = 115, y = 90), red-green-blue.
        EXPECT_EQ(first.b, 115);
        EXPECT_EQ(first.g, 90);
        EXPECT_EQ(first.r, 7);
        const ScanPoint& outside = records[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(float(outside.x), 5.0f);
        EXPECT_EQ(outside.flags, 0); // no colour rather than a read beyond the image
    }
    EXPECT_EQ(carrier->flags(), static_cast<std::uint32_t>(PoseValid | MultiSparseScan));
    EXPECT_EQ(sequence->frames()->size(), 1u);
}

TEST_F(MultiSparse, ModeAndStepOptionsThatMakeNoScan)
{
    const cv::Mat dots = surfaceDots(plane({0, 0, 1}, 1.0), kWidth, kHeight, kFocal, 10);
    std::vector<SmartPtr<Frame>> f;
    for (std::uint32_t i = 1; i <= 8; ++i) f.push_back(dotFrame(lookingFrom({0.002 * i, 0, 0}), dots, i));
    const auto run = [&] {
        SmartPtr<MultiSparseScanCreator> c = creator(f.back());
        c->start(true);
        return f.back()->getScanDataInterf() != nullptr;
    };
    setOption<int>(L"InterpolationMode", 1);
    EXPECT_FALSE(run());
    EXPECT_FALSE(f.back()->flags() & MultiSparseScan);
    EXPECT_EQ(logged(L" dense created"), 1);
    setOption<int>(L"InterpolationMode", 0);
    for (int step : {0, -3}) {
        setOption<int>(L"OrvandineDenseStep", step);
        EXPECT_FALSE(run());
    }
    EXPECT_EQ(logged(L"\"OrvandineDenseStep\" 0 is no pixel step"), 1);
    setOption<int>(L"OrvandineDenseStep", 3);
    EXPECT_TRUE(run());

    // The centre frame (the older of two) lost its dots meanwhile.
    const SmartPtr<ScanDataXYZ> before = f.back()->getPointSet();
    SmartPtr<MultiSparseScanCreator> c = creator(f.back());
    ASSERT_TRUE(c->syncedPrepare());
    c->frames()[1]->depthData()->sparse(cv::Mat());
    c->createScanImpl();
    EXPECT_EQ(logged(L" center frame not sparse"), 1);
    EXPECT_EQ(f.back()->getPointSet(), before);
}

// Scored against the simulated plane: the kept points of two frames 7 cm
// apart lie on it within 2 mm, and their colours are the plane's texture.
TEST_F(MultiSparse, SimulatedPlanePointsLieOnTheTruePlane)
{
    useRigCamera(*sequence);
    const WorldPlane truth;
    std::vector<SmartPtr<Frame>> frames;
    Pose carrierPose;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const Pose pose = lookingFrom({0.01 * i - 0.04, 0.005 * i, 0.0}, 0.01 * i);
        carrierPose = pose;
        SmartPtr<Frame> f = addFrame(pose, PoseValid, i + 1);
        // 0.06 px: the dot detector's sub-pixel error on simulated images.
        f->depthData()->sparse(simulatedDots(truth, pose, 0.06, 11 + i));
        ASSERT_GT(f->depthData()->sparse().rows, 3000);
        f->colorData()->colorImg() =
            i == 0 || i == 7 ? simulatedColour(truth, pose) : cv::Mat(1024, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
        frames.push_back(f);
    }
    SmartPtr<MultiSparseScanCreator> c = creator(frames.back());
    c->start(true);
    const SmartPtr<Frame>& carrier = frames.back();
    ASSERT_TRUE(carrier->flags() & MultiSparseScan);
    const std::vector<ScanPoint> records = scanRecords(*carrier);
    const Pose toWorld = carrierPose.inverse(); // the carrier is the last frame
    std::vector<double> errors;
    int colourMatches = 0;
    for (const ScanPoint& p : records) {
        if (isFiller(p)) continue;
        const cv::Vec3d world = toWorld.apply(cv::Vec3d(p.x, p.y, p.z));
        errors.push_back(std::abs(truth.signedDistance(world)));
        const cv::Vec3b expected = WorldPlane::texture(world);
        colourMatches += p.flags == 1 && p.r == expected[2] && p.g == expected[1] && p.b == expected[0];
    }
    ASSERT_GT(errors.size(), 50000u); // of about 145,000 samples of the 1280 x 1024 image
    std::sort(errors.begin(), errors.end());
    const double rms = std::sqrt(std::accumulate(errors.begin(), errors.end(), 0.0,
                                                 [](double s, double e) { return s + e * e; }) /
                                 static_cast<double>(errors.size()));
    std::printf("multi-sparse on a plane at 0.7 m: %zu points, RMS %.3f mm, p95 %.3f mm, max %.3f mm, colours %.1f %%\n",
                errors.size(), rms * 1e3, errors[errors.size() * 95 / 100] * 1e3, errors.back() * 1e3,
                100.0 * colourMatches / static_cast<double>(errors.size()));
    EXPECT_LT(errors.back(), 0.002);
    // Stripe edges give a few wrong colours; a shifted projection would give half of them.
    EXPECT_GT(colourMatches, static_cast<int>(errors.size() * 0.9));
}
