// The smoothed scan of a depth-camera key frame: the history it gathers, the
// reference frame, the sample grid's rules, the robust cell mean, one row
// orientation for both paths, and the noise it takes off a plane.
#include "tests/support/CreatorFixture.h"

#include "src/Processing/SmoothingDenseScanCreator.h"

#include <Eigen/Eigenvalues>

#include <cmath>
#include <random>

using namespace creator_test;
using namespace Tamv6m2p4i30t0;

namespace {

constexpr double kFocal = 525.0;

struct Plane {
    cv::Vec3d point{0, 0, 1.0};
    cv::Vec3d normal = cv::normalize(cv::Vec3d(0.1, -0.3, -1.0));
    double distance(const cv::Vec3d& x) const { return normal.dot(x - point); }
};

// The depth image (camera points, z = 0 without depth) of a width x height
// camera of focal `kFocal * width / 640` at `pose` looking at `plane`, with
// Gaussian noise of `sigma` metres on z.
cv::Mat depthImage(const Plane& plane, const Pose& pose, int width, int height, double sigma, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    const double f = kFocal * width / 640.0;
    const Pose toWorld = pose.inverse();
    const cv::Vec3d origin = toWorld.t;
    cv::Mat image(height, width, CV_32FC3, cv::Scalar(0, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Vec3d ray((x + 0.5 - width / 2.0) / f, (y + 0.5 - height / 2.0) / f, 1.0);
            const cv::Vec3d d = toWorld.R * ray;
            const double s = plane.normal.dot(plane.point - origin) / plane.normal.dot(d);
            if (!(s > 0)) continue;
            const double z = s + (sigma > 0 ? noise(rng) : 0.0);
            image.at<cv::Vec3f>(y, x) = cv::Vec3f(ray * z);
        }
    return image;
}

// RMS distance of the scan's points (in `frame`'s coordinates; `pose` the
// pose the test gave the frame) to the fitted plane and to the true plane;
// `count` gets the number of points.
struct Fit {
    double fitted = 0, truth = 0;
    int count = 0;
};
Fit planeFit(const Frame& frame, const Pose& pose, const Plane& plane)
{
    const Pose toWorld = pose.inverse();
    std::vector<cv::Vec3d> points;
    for (const ScanPoint& p : scanRecords(frame))
        if (!(p.x == 0 && p.y == 0 && p.z == 0)) points.push_back(toWorld.apply(cv::Vec3d(p.x, p.y, p.z)));
    Fit fit;
    fit.count = static_cast<int>(points.size());
    if (points.size() < 3) return fit;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& p : points) mean += Eigen::Vector3d(p[0], p[1], p[2]);
    mean /= static_cast<double>(points.size());
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    for (const auto& p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
        cov += d * d.transpose();
    }
    const Eigen::Vector3d n = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(cov).eigenvectors().col(0);
    for (const auto& p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
        fit.fitted += std::pow(n.dot(d), 2);
        fit.truth += std::pow(plane.distance(p), 2);
    }
    fit.fitted = std::sqrt(fit.fitted / static_cast<double>(points.size()));
    fit.truth = std::sqrt(fit.truth / static_cast<double>(points.size()));
    return fit;
}

} // namespace

class SmoothingDense : public CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        setCamera(640, 480, kFocal);
    }

    // A depth frame `i` of a sweep: 1 cm steps sideways, a small turn each.
    // The pose of the test's frame i.
    static Pose poseOf(int i) { return lookingFrom({0.01 * i, -0.003 * i, 0.0}, 0.004 * i); }

    SmartPtr<Frame> depthFrame(int i, int width = 640, int height = 480, double sigma = 0.0,
                               std::uint32_t flags = PoseValid | KeyFrame)
    {
        const Pose pose = poseOf(i);
        SmartPtr<Frame> f = addFrame(pose, flags, static_cast<std::uint32_t>(i + 1));
        f->depthData()->depthImg() = depthImage(plane, pose, width, height, sigma, rng);
        f->colorData()->colorImg() = cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 80, 120));
        return f;
    }

    SmartPtr<SmoothingDenseScanCreator> creator(std::vector<SmartPtr<Frame>> frames)
    {
        return SmartPtr<SmoothingDenseScanCreator>(new SmoothingDenseScanCreator(sequence, std::move(frames)));
    }

    Plane plane;
    std::mt19937 rng{17};
};

TEST_F(SmoothingDense, HistoryLengthAndTheFramesItGathers)
{
    std::vector<SmartPtr<Frame>> f;
    for (int i = 0; i < 20; ++i) f.push_back(depthFrame(i, 64, 48));
    struct Case {
        int history;
        bool agrees;
        std::size_t frames;
    };
    for (const Case& c : {Case{0, false, 1}, Case{-2, false, 1}, Case{1, true, 1}, Case{2, true, 2}, Case{15, true, 15},
                          Case{40, true, 15}}) {
        setOption<int>(L"MaxSmoothHistory", c.history);
        SmartPtr<SmoothingDenseScanCreator> s = creator({f.back()});
        EXPECT_EQ(s->syncedPrepare(), c.agrees) << c.history;
        EXPECT_EQ(s->frames().size(), c.frames) << c.history;
        EXPECT_EQ(s->frames().back()->index(), 20u - (c.frames - 1)) << c.history; // newest first
    }
    // The history stops at a predecessor without valid pose or without depth.
    setOption<int>(L"MaxSmoothHistory", 15);
    f[15]->flags(0);
    SmartPtr<SmoothingDenseScanCreator> s = creator({f.back()});
    s->syncedPrepare();
    EXPECT_EQ(s->frames().size(), 4u); // 20, 19, 18, 17
    f[17]->depthData()->depthImg().release();
    SmartPtr<SmoothingDenseScanCreator> t = creator({f.back()});
    t->syncedPrepare();
    EXPECT_EQ(t->frames().size(), 2u);
    // Refused: no colour, no depth, or not exactly one frame.
    f[18]->colorData()->reset();
    EXPECT_FALSE(creator({f[18]})->syncedPrepare());
    EXPECT_FALSE(creator({f[17]})->syncedPrepare());
    EXPECT_FALSE(creator({f[19], f[16]})->syncedPrepare());
}

TEST_F(SmoothingDense, ReferenceIsTheMiddleFrameAndTheScanAlwaysHasTheGridSize)
{
    std::vector<SmartPtr<Frame>> f;
    for (int i = 0; i < 15; ++i) f.push_back(depthFrame(i, 320, 240));
    // Newest first, as the preparation orders them.
    std::vector<SmartPtr<Frame>> history(f.rbegin(), f.rend());
    for (auto [n, reference] : {std::pair{2, 0}, std::pair{3, 1}, std::pair{15, 7}}) {
        const std::vector<SmartPtr<Frame>> list(history.begin(), history.begin() + n);
        creator(list)->createScanImpl();
        const SmartPtr<Frame>& carrier = list[static_cast<std::size_t>(reference)];
        ASSERT_TRUE(carrier->flags() & DenseScan) << n;
        EXPECT_EQ(carrier->ObjectHideType(), 1);
        EXPECT_EQ(carrier->getPointSet()->sizeRows(), 480) << n;
        EXPECT_EQ(carrier->getPointSet()->sizeCols(), 640) << n;
        EXPECT_EQ(carrier->getScanId(), carrier->id());
        carrier->flags(PoseValid);
    }
    // One frame: its own image size.
    creator({history[0]})->createScanImpl();
    EXPECT_EQ(history[0]->getPointSet()->sizeRows(), 240);
    EXPECT_EQ(history[0]->getPointSet()->sizeCols(), 320);
}

TEST_F(SmoothingDense, BothPathsPutTheTopImageRowLast)
{
    // Camera y points down the image: points of the top rows have y < 0.
    const SmartPtr<Frame> single = depthFrame(0);
    creator({single})->createScanImpl();
    const SmartPtr<Frame> a = depthFrame(1), b = depthFrame(2);
    creator({b, a})->createScanImpl();
    for (const SmartPtr<Frame>& carrier : {single, b}) {
        const SmartPtr<ScanDataInterf> grid = carrier->getScanDataInterf();
        ScanPoint top, bottom;
        ASSERT_TRUE(grid->readPoint(320, 479 - 60, top));  // image row 60
        ASSERT_TRUE(grid->readPoint(320, 479 - 420, bottom)); // image row 420
        EXPECT_LT(float(top.y), 0.0f) << carrier->index();
        EXPECT_GT(float(bottom.y), 0.0f) << carrier->index();
        EXPECT_EQ(top.r, 120); // red of the blue-green-red image
    }
    // The single frame's filter mask (a 20-pixel border) leaves origins.
    ScanPoint edge;
    single->getScanDataInterf()->readPoint(5, 240, edge);
    EXPECT_TRUE(isFiller(edge));
}

TEST_F(SmoothingDense, GridKeepsTwentySamplesDropsPointsOutsideAndBehindAndNeedsSupport)
{
    // Frames at one pose whose depth images hold single points.
    const auto frameWith = [&](std::initializer_list<std::pair<cv::Point, cv::Vec3f>> points, std::uint32_t index) {
        SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), PoseValid, index);
        cv::Mat depth(480, 640, CV_32FC3, cv::Scalar(0, 0, 0));
        for (const auto& [at, p] : points) depth.at<cv::Vec3f>(at) = p;
        f->depthData()->depthImg() = depth;
        f->colorData()->colorImg() = cv::Mat(480, 640, CV_8UC3, cv::Scalar(index, index, index));
        return f;
    };
    // Where a point at (x, y, z) of the reference camera lands: column x*f/z + 320, row y*f/z + 240.
    const auto cell = [](const SmartPtr<Frame>& carrier, int col, int row) {
        ScanPoint p;
        carrier->getScanDataInterf()->readPoint(col, 479 - row, p);
        return p;
    };
    const cv::Vec3f centre(0, 0, 1), left(-0.2f, 0, 1), behind(-0.2f, 0, -1), beyond(320.0f / 525.0f, 0, 1);
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 0; i < 4; ++i)
        frames.push_back(frameWith({{{100, 100}, centre}, {{101, 100}, left}, {{102, 100}, behind},
                                    {{103, 100}, beyond}},
                                   i + 1));
    // Two frames: every cell with a sample is smoothed.
    creator({frames[0], frames[1]})->createScanImpl();
    EXPECT_FLOAT_EQ(float(cell(frames[0], 320, 240).z), 1.0f);
    EXPECT_FLOAT_EQ(float(cell(frames[0], 215, 240).x), -0.2f);
    EXPECT_TRUE(isFiller(cell(frames[0], 425, 240)));  // where the point behind the camera would mirror to
    EXPECT_TRUE(isFiller(cell(frames[0], 0, 240)));    // column 640 is off the grid
    EXPECT_TRUE(isFiller(cell(frames[0], 639, 240)));
    // Three or more: a cell needs more than 3 samples.
    creator({frames[0], frames[1], frames[2]})->createScanImpl();
    EXPECT_TRUE(isFiller(cell(frames[1], 320, 240)));
    creator({frames[0], frames[1], frames[2], frames[3]})->createScanImpl();
    EXPECT_FLOAT_EQ(float(cell(frames[1], 320, 240).z), 1.0f);

    // A full cell keeps its first 20 samples: the earlier frames of the list win.
    SmartPtr<Frame> crowded = addFrame(lookingFrom({0, 0, 0}), PoseValid, 10);
    cv::Mat depth(480, 640, CV_32FC3, cv::Scalar(0, 0, 0));
    for (int k = 0; k < 25; ++k) depth.at<cv::Vec3f>(200, 200 + k) = cv::Vec3f(0, 0, 2.0f);
    crowded->depthData()->depthImg() = depth;
    crowded->colorData()->colorImg() = cv::Mat(480, 640, CV_8UC3, cv::Scalar(9, 9, 9));
    SmartPtr<Frame> later = frameWith({{{50, 50}, cv::Vec3f(0, 0, 2.01f)}, {{51, 50}, cv::Vec3f(0, 0, 2.01f)}}, 11);
    creator({crowded, later, frames[0]})->createScanImpl();
    const ScanPoint full = cell(later, 320, 240);
    EXPECT_FLOAT_EQ(float(full.z), 2.0f);
    EXPECT_EQ(full.r, 9);
}

TEST_F(SmoothingDense, CellMeanAroundTheMiddleSampleWithinItsDepthWindow)
{
    SmoothingDenseScanCreator::SampleGrid grid;
    const auto fill = [&](int row, std::initializer_list<std::pair<float, int>> samples) {
        for (const auto& [z, colour] : samples)
            grid.add(row, 0, cv::Vec3f(0.1f * z, 0, z), cv::Vec3b(colour, 0, 0));
    };
    cv::Vec3f point;
    cv::Vec3b colour;
    SmoothingDenseScanCreator::smoothPixel(grid, 0, 0, point, colour);
    EXPECT_EQ(point, cv::Vec3f(0, 0, 0));
    fill(1, {{1.5f, 3}});
    SmoothingDenseScanCreator::smoothPixel(grid, 1, 0, point, colour);
    EXPECT_EQ(point[2], 1.5f);
    EXPECT_EQ(colour[0], 3);

    // Anchor z0 (the middle of five sorted samples), window t = 0.03 * z0^2 in
    // single precision: a sample exactly t away is left out and ends the walk
    // on its side. An anchor near 1 m for which z0 - t is exactly t away:
    float z0 = 1.0f, t = 0.0f, atEdge = 0.0f;
    for (int k = 0; k < 100000; ++k, z0 = std::nextafter(z0, 2.0f)) {
        t = 0.03f * z0 * z0;
        atEdge = z0 - t;
        if (std::abs(atEdge - z0) == t) break;
    }
    ASSERT_EQ(std::abs(atEdge - z0), t);
    const float inside = std::nextafter(z0 + t, 0.0f);
    ASSERT_LT(std::abs(inside - z0), t);
    fill(2, {{z0 + 0.02f, 2}, {z0, 1}, {atEdge, 50}, {0.5f, 60}, {inside, 3}});
    SmoothingDenseScanCreator::smoothPixel(grid, 2, 0, point, colour);
    EXPECT_FLOAT_EQ(point[2], (z0 + (z0 + 0.02f) + inside) / 3.0f);
    EXPECT_EQ(colour[0], 2); // (1 + 2 + 3) / 3

    // Colour means round halves to even.
    fill(3, {{1.0f, 1}, {1.001f, 2}});
    SmoothingDenseScanCreator::smoothPixel(grid, 3, 0, point, colour);
    EXPECT_EQ(colour[0], 2);
    fill(4, {{1.0f, 2}, {1.001f, 3}});
    SmoothingDenseScanCreator::smoothPixel(grid, 4, 0, point, colour);
    EXPECT_EQ(colour[0], 2);
    // A full cell takes no more.
    for (int k = 0; k < 25; ++k) EXPECT_EQ(grid.add(5, 0, cv::Vec3f(0, 0, 1), cv::Vec3b()), k < 20);
    EXPECT_EQ(grid.count(5, 0), 20);
}

// Scored against the true plane: 15 posed frames of a plane with 2 mm depth
// noise give a 640 x 480 scan whose plane-fit RMS is well below one frame's.
TEST_F(SmoothingDense, FifteenNoisyFramesGiveASmootherScanThanOne)
{
    std::vector<SmartPtr<Frame>> f;
    for (int i = 0; i < 15; ++i) f.push_back(depthFrame(i, 640, 480, 0.002));
    setOption<int>(L"MaxSmoothHistory", 1);
    SmartPtr<SmoothingDenseScanCreator> one = creator({f.back()});
    one->start(true);
    const Fit single = planeFit(*f.back(), poseOf(14), plane);
    f.back()->flags(PoseValid | KeyFrame);

    setOption<int>(L"MaxSmoothHistory", 15);
    SmartPtr<SmoothingDenseScanCreator> smooth = creator({f.back()});
    smooth->start(true);
    const SmartPtr<Frame>& reference = f[7];
    ASSERT_TRUE(reference->flags() & DenseScan);
    ASSERT_EQ(reference->getPointSet()->sizeRows(), 480);
    const Fit smoothed = planeFit(*reference, poseOf(7), plane);
    std::printf("dense smoothing, plane at 1 m, 2 mm noise: one frame %d points RMS %.3f mm (truth %.3f mm); "
                "15 frames %d points RMS %.3f mm (truth %.3f mm)\n",
                single.count, single.fitted * 1e3, single.truth * 1e3, smoothed.count, smoothed.fitted * 1e3,
                smoothed.truth * 1e3);
    EXPECT_GT(smoothed.count, 200000);
    EXPECT_LT(smoothed.fitted, 0.5 * single.fitted);
    EXPECT_LT(smoothed.truth, 0.5 * single.truth);
    EXPECT_NEAR(single.truth, 0.002, 0.0004); // one frame carries the noise it was given
}
