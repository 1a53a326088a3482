// The offscreen viewer and the colouriser at the colour sources' size.
//
// Depth render: milliseconds per 1280 x 1024 depth image of an organised
// scan of N points filling the view (the colouriser renders one per source
// frame), beside the same job done with OpenCV: cv::projectPoints of the N
// points and a plain nearest-depth scatter into a float image. Both at 1 and
// 4 threads (OpenMP).
//
// Colourisation: points per second of the colour lookup, N points seen by
// S colour sources of 1280 x 1024 (the visibility test against each
// source's depth and the weighted mean of the pixels), at 1 and 4 threads.
// A run of the colouriser uses up to 100 sources.
#include "tests/support/RenderScene.h"

#include "src/ScanPoints/ColorizerSingleSequenceSource.h"

#include "Tam3d/CanvasViewer.h"
#include "Tam3d/OglViewer.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <limits>
#include <mutex>

using namespace render_test;
using Tam::ColorizerSingleSequenceSource;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr double kFocal = 1000.0;

// A wavy surface about 1.5 m in front of the camera, n x n points filling the view.
cv::Vec3d surfacePoint(int r, int c, int n)
{
    const double x = (c - n / 2.0) / n * 1.9, y = (r - n / 2.0) / n * 1.5;
    return {x, y, 1.5 + 0.1 * std::sin(8 * x) * std::cos(6 * y)};
}

int side(benchmark::State& state) { return static_cast<int>(std::lround(std::sqrt(static_cast<double>(state.range(0))))); }

void pointsAndThreads(benchmark::internal::Benchmark* b)
{
    for (int threads : {1, 4})
        for (int n : {10'000, 100'000, 1'000'000, 4'000'000}) b->Args({n, threads});
}

void BM_DepthRender(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(1)));
    const int n = side(state);
    SmartPtr<Tam::Object> scene(new Tam::Container());
    scene->init();
    scene->addChild(scanObject(n, n, [n](int r, int c) { return surfacePoint(r, c, n); },
                               [](int, int) { return cv::Vec3b(200, 200, 200); }));
    const SmartPtr<Tam::CanvasViewer> view = Tam::CanvasViewer::createOffscreen(kWidth, kHeight, scene);
    const SmartPtr<Tam::OglViewer> viewer = view->getOglViewer();
    const SmartPtr<Tam::Camera> camera = viewer->getCamera();
    camera->setFovFromFocalLength(static_cast<float>(kFocal), static_cast<float>(kWidth));
    camera->setClippingDistances(0.3f, 5.0f);
    placeCamera(*camera, Pose{});
    viewer->startDepthBufferGrabber(kWidth, kHeight, true);
    for (auto _ : state) {
        viewer->update(true);
        std::lock_guard lock(Tam::OglViewer::csDepthGrabber);
        benchmark::DoNotOptimize(viewer->depthBuffer().data());
    }
    viewer->stopDepthBufferGrabber();
    view->destroyWindowFrame();
    state.counters["points"] = static_cast<double>(n) * n;
}
BENCHMARK(BM_DepthRender)->Apply(pointsAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same depth image with OpenCV's projection and a nearest-depth scatter.
void BM_DepthOpenCvProjection(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(1));
    omp_set_num_threads(threads);
    const int n = side(state);
    std::vector<cv::Point3f> points;
    points.reserve(static_cast<std::size_t>(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const cv::Vec3d p = surfacePoint(r, c, n);
            points.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
        }
    const cv::Matx33d K(kFocal, 0, kWidth / 2, 0, kFocal, kHeight / 2, 0, 0, 1);
    const cv::Vec3d rvec(0, 0, 0), tvec(0, 0, 0);
    std::vector<cv::Point2f> pixels(points.size());
    cv::Mat depth(kHeight, kWidth, CV_32F);
    const std::size_t chunk = (points.size() + static_cast<std::size_t>(threads) - 1) / static_cast<std::size_t>(threads);
    for (auto _ : state) {
        depth.setTo(std::numeric_limits<float>::max());
        // cv::projectPoints runs on one thread: the points are split between the threads.
#pragma omp parallel for schedule(static)
        for (int t = 0; t < threads; ++t) {
            const std::size_t begin = std::min(points.size(), chunk * static_cast<std::size_t>(t));
            const std::size_t end = std::min(points.size(), begin + chunk);
            if (begin == end) continue;
            std::vector<cv::Point2f> part;
            cv::projectPoints(std::vector<cv::Point3f>(points.begin() + static_cast<std::ptrdiff_t>(begin),
                                                       points.begin() + static_cast<std::ptrdiff_t>(end)),
                              rvec, tvec, K, cv::noArray(), part);
            std::copy(part.begin(), part.end(), pixels.begin() + static_cast<std::ptrdiff_t>(begin));
        }
        // The scatter keeps the nearest point of a pixel: one thread, as a plain z-buffer does.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const int u = static_cast<int>(std::lround(pixels[i].x)), v = static_cast<int>(std::lround(pixels[i].y));
            if (u < 0 || v < 0 || u >= kWidth || v >= kHeight) continue;
            float& d = depth.at<float>(v, u);
            d = std::min(d, points[i].z);
        }
        benchmark::DoNotOptimize(depth.data);
    }
    state.counters["points"] = static_cast<double>(n) * n;
}
BENCHMARK(BM_DepthOpenCvProjection)->Apply(pointsAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// N points seen by S sources (each a frame turned a little about the surface's centre).
void BM_ColourisePoints(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(2)));
    const int n = side(state);
    const int sourceCount = static_cast<int>(state.range(1));
    std::vector<Vek_1_1::Vec3d<double>> points;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const cv::Vec3d p = surfacePoint(r, c, n);
            points.emplace_back(p[0], p[1], p[2]);
        }
    const cv::Matx33d K(kFocal, 0, kWidth / 2, 0, kFocal, kHeight / 2, 0, 0, 1);
    std::vector<Tam::ColorSource> sources(static_cast<std::size_t>(sourceCount));
    for (int s = 0; s < sourceCount; ++s) {
        const double angle = 0.05 * (s - sourceCount / 2);
        const Pose pose = lookAt({1.5 * std::sin(angle), 0, 1.5 - 1.5 * std::cos(angle)}, {0, 0, 1.5});
        Tam::ColorSource& source = sources[static_cast<std::size_t>(s)];
        source.image = cv::Mat(kHeight, kWidth, CV_8UC4, cv::Scalar(40, 80, 120, 255));
        // The depth the source's camera sees: the surface's points projected into it.
        source.depth = cv::Mat(kHeight, kWidth, CV_32F, cv::Scalar(5.0));
        for (const auto& p : points) {
            const cv::Vec3d q = pose.toCamera({p.x, p.y, p.z});
            const int u = static_cast<int>(std::lround(kFocal * q[0] / q[2] + kWidth / 2));
            const int v = static_cast<int>(std::lround(kFocal * q[1] / q[2] + kHeight / 2));
            if (u >= 0 && v >= 0 && u < kWidth && v < kHeight)
                source.depth.at<float>(v, u) = std::min(source.depth.at<float>(v, u), static_cast<float>(q[2]));
        }
        source.worldToCamera = toMat4(pose);
    }
    std::size_t coloured = 0;
    for (auto _ : state) {
        const auto colours = ColorizerSingleSequenceSource::computePointColors(
            points, sources, ColorizerSingleSequenceSource::kDefaultDepthThreshold, K);
        coloured = colours.size();
        benchmark::DoNotOptimize(colours.data());
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(points.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["coloured"] = static_cast<double>(coloured);
}
BENCHMARK(BM_ColourisePoints)
    ->Args({100'000, 10, 1})
    ->Args({1'000'000, 10, 1})
    ->Args({100'000, 10, 4})
    ->Args({1'000'000, 10, 4})
    ->Args({100'000, 100, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
