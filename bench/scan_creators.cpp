// Points per second of each scan creator at the scanner's frame size (a
// 1280 x 1024 colour image with about 13,000 laser dots; 640 x 480 depth
// images for the dense creator), beside the bare OpenCV work at their core:
// the Delaunay triangulation of the dots and the reprojection of depth points.
// A key frame's scan shares the 125 ms of the per-frame path (8 frames per
// second) with the rest, on worker thread 0.
#include "tests/src/Processing/DotFrames.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/Processing/MergeScansCreator.h"
#include "src/Processing/MultiSparseScanCreator.h"
#include "src/Processing/SimpleSparseScanCreator.h"
#include "src/Processing/SmoothingDenseScanCreator.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr double kFocal = 1050.0;
constexpr double kDotSpacing = 10.0; // about 13,000 dots per frame

// A sequence with the colour camera of the scanner's frame size.
SmartPtr<Sequence> newSequence(int width = kWidth, int height = kHeight, double focal = kFocal)
{
    SmartPtr<Sequence> s(new Sequence());
    s->init();
    Vek_1_1::Mat4d<double> K = Vek_1_1::Mat4d<double>::identity();
    K(0, 0) = K(1, 1) = focal;
    K(0, 2) = width / 2.0;
    K(1, 2) = height / 2.0;
    s->camera()->intrinsic(K);
    s->camera()->width(static_cast<std::uint32_t>(width));
    s->camera()->height(static_cast<std::uint32_t>(height));
    s->cameraSensor(Sequence::SensorPtr(new SequenceCameraSensor(creator_test::pinhole(width, height, focal))));
    return s;
}

SmartPtr<Frame> addFrame(Sequence& s, std::uint32_t index, double x, std::uint32_t flags = PoseValid | KeyFrame)
{
    SmartPtr<Frame> f(new Frame());
    f->init();
    f->index(index);
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    m[12] = -x; // centre at (x, 0, 0)
    f->setTrafoOut(m);
    f->flags(flags);
    s.add(f);
    return f;
}

// The dots on one world plane n . X = -0.8 seen from a frame at (x, 0, 0).
cv::Mat planeDots(double x, unsigned seed)
{
    const cv::Vec3d n = cv::normalize(cv::Vec3d(0.2, 0.1, -1));
    return creator_test::surfaceDots(creator_test::plane(n, -0.8 - n[0] * x), kWidth, kHeight, kFocal, kDotSpacing,
                                     seed);
}

SmartPtr<Frame> dotFrame(Sequence& s, std::uint32_t index, double x)
{
    SmartPtr<Frame> f = addFrame(s, index, x);
    f->depthData()->sparse(planeDots(x, index));
    f->colorData()->colorImg() = creator_test::gradientImage(kWidth, kHeight);
    return f;
}

// Sparse rows are set again each time: the interpolation is built afresh, as for a new frame.
void renew(const SmartPtr<Frame>& f)
{
    const cv::Mat rows = f->depthData()->sparse();
    f->depthData()->sparse(rows);
}

void BM_SimpleSparseScan(benchmark::State& state)
{
    const SmartPtr<Sequence> s = newSequence();
    const SmartPtr<Frame> f = dotFrame(*s, 1, 0.0);
    const auto kind = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        renew(f);
        SmartPtr<SimpleSparseScanCreator>(new SimpleSparseScanCreator(s, {f}, kind))->start(true);
    }
    const std::int64_t points = kind == 0 ? f->depthData()->sparse().rows : kWidth * kHeight;
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_SimpleSparseScan)->Arg(0)->Arg(1)->ArgNames({"interpolated"})->Unit(benchmark::kMillisecond);

void BM_MultiSparseScan(benchmark::State& state)
{
    const SmartPtr<Sequence> s = newSequence();
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 1; i <= 8; ++i) frames.push_back(dotFrame(*s, i, 0.01 * i));
    std::size_t kept = 0;
    for (auto _ : state) {
        for (const auto& f : frames) renew(f);
        SmartPtr<MultiSparseScanCreator> c(new MultiSparseScanCreator(s, {frames.back()}, 2));
        c->start(true);
        kept = static_cast<std::size_t>(frames.back()->getPointSet()->numPoints());
    }
    const std::int64_t samples = (kWidth / 3 + 1) * (kHeight / 3 + 1);
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_MultiSparseScan)->Unit(benchmark::kMillisecond);

void BM_MergeScans(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::int64_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const SmartPtr<Sequence> s = newSequence();
        std::vector<SmartPtr<Frame>> frames;
        points = 0;
        for (int i = 0; i < n; ++i) {
            SmartPtr<Frame> f = dotFrame(*s, static_cast<std::uint32_t>(i + 1), 0.01 * i);
            SmartPtr<SimpleSparseScanCreator>(new SimpleSparseScanCreator(s, {f}, 0))->start(true);
            points += f->getPointSet()->numPoints();
            frames.push_back(f);
        }
        state.ResumeTiming();
        SmartPtr<MergeScansCreator>(new MergeScansCreator(s, frames))->start(true);
    }
    state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_MergeScans)->Arg(20)->ArgNames({"frames"})->Unit(benchmark::kMillisecond);

void BM_SmoothingDenseScan(benchmark::State& state)
{
    const int history = static_cast<int>(state.range(0));
    const SmartPtr<Sequence> s = newSequence(640, 480, 525.0);
    std::vector<SmartPtr<Frame>> frames;
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    for (int i = 0; i < history; ++i) {
        SmartPtr<Frame> f = addFrame(*s, static_cast<std::uint32_t>(i + 1), 0.01 * i);
        cv::Mat depth(480, 640, CV_32FC3);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const float z = 1.0f + 0.0002f * static_cast<float>(y) + noise(rng);
                depth.at<cv::Vec3f>(y, x) = cv::Vec3f((x - 320.0f) / 525.0f * z, (y - 240.0f) / 525.0f * z, z);
            }
        f->depthData()->depthImg() = depth;
        f->colorData()->colorImg() = cv::Mat(480, 640, CV_8UC3, cv::Scalar(50, 100, 150));
        frames.insert(frames.begin(), f); // newest first
    }
    for (auto _ : state) {
        SmartPtr<SmoothingDenseScanCreator>(new SmoothingDenseScanCreator(s, frames))->createScanImpl();
        for (const auto& f : frames) f->flags(PoseValid | KeyFrame);
    }
    state.SetItemsProcessed(state.iterations() * history * 640 * 480);
}
BENCHMARK(BM_SmoothingDenseScan)->Arg(1)->Arg(2)->Arg(15)->ArgNames({"history"})->Unit(benchmark::kMillisecond);

// References: OpenCV alone on the core of the creators' work.

// Delaunay triangulation of one frame's dots (the sparse interpolation's first step).
void BM_OpenCvDelaunayOfTheDots(benchmark::State& state)
{
    const cv::Mat rows = planeDots(0.0, 1);
    std::vector<cv::Vec6f> triangles;
    for (auto _ : state) {
        cv::Subdiv2D subdiv(cv::Rect(0, 0, kWidth + 1, kHeight + 1));
        for (int r = 0; r < rows.rows; ++r) subdiv.insert(cv::Point2f(rows.at<float>(r, 0), rows.at<float>(r, 1)));
        subdiv.getTriangleList(triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * rows.rows);
}
BENCHMARK(BM_OpenCvDelaunayOfTheDots)->Unit(benchmark::kMillisecond);

// Moving `history` depth images into one camera and projecting them (the dense smoothing's first step).
void BM_OpenCvReprojectionOfDepth(benchmark::State& state)
{
    const int history = static_cast<int>(state.range(0));
    const cv::Mat depth(480, 640, CV_32FC3, cv::Scalar(0.1, 0.1, 1.0));
    const cv::Matx33d K(525, 0, 320, 0, 525, 240, 0, 0, 1);
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << 0.01, 0.02, 0.0), tvec = (cv::Mat_<double>(3, 1) << 0.01, 0, 0);
    std::vector<cv::Point2f> pixels;
    for (auto _ : state) {
        for (int k = 0; k < history; ++k) {
            cv::projectPoints(depth.reshape(3, 1), rvec, tvec, K, cv::noArray(), pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * history * 640 * 480);
}
BENCHMARK(BM_OpenCvReprojectionOfDepth)->Arg(15)->ArgNames({"history"})->Unit(benchmark::kMillisecond);

} // namespace
