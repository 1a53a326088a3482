// The live picture of one capture pass at 1280 x 1024: scaling, brightening,
// point-density spots of the laser dots, 200 tracked features and the hand-
// over, in milliseconds per frame (the whole pass has 125 ms at 8 frames per
// second). Beside it, the least an OpenCV pipeline of the same picture work
// costs: resize, a brightness gain, one filled circle per dot on a copy and
// the blend, with no density lookups and no features.
#include "tests/src/LiveLoop/DrawingScene.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace drawing_test;

namespace {

const cv::Size kSize(1280, 1024);

// About 1100 laser dots: every 36 camera pixels, 1 m away; the left half of them already dense.
cv::Mat dots()
{
    cv::Mat points(0, 5, CV_32F);
    for (int y = 36; y < kSize.height; y += 36)
        for (int x = 36; x < kSize.width; x += 36) {
            const float row[5] = {float(x), float(y), float((x - 640) / 1000.0), float((y - 512) / 1000.0), 1.f};
            points.push_back(cv::Mat(1, 5, CV_32F, const_cast<float*>(row)));
        }
    return points;
}

void BM_LiveDrawFrame(benchmark::State& state)
{
    DrawingScene scene;
    scene.sequence->flags(0x1 | 0x2 | 0x4);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(testPicture(kSize), 7);
    const cv::Mat points = dots();
    frame->depthData()->sparse(points);
    std::vector<cv::Vec3d> dense;
    for (int r = 0; r < points.rows; ++r)
        if (points.at<float>(r, 2) < 0) dense.emplace_back(points.at<float>(r, 2), points.at<float>(r, 3), 1.0);
    scene.fillGrid(0.02, dense, 60);
    for (int k = 0; k < 200; ++k)
        scene.addFeature(frame, {40.0 + (k % 20) * 60, 40.0 + (k / 20) * 90}, 0x3, 0x1, k % 25);
    LiveFrameDrawing drawing(scene.options());
    int handed = 0;
    drawing.setPictureSink([&handed](const cv::Mat&) { ++handed; });
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) drawing.drawFrame(scene.inputs(scale), frame.get(), 8.0, 8.0, String(L""));
    state.counters["pictures"] = handed;
    state.SetLabel("draw scale " + std::to_string(scale).substr(0, 4));
}
BENCHMARK(BM_LiveDrawFrame)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// The density spots alone over a scanned room's grid: laser dots every 8
// camera pixels on a wall 0.6 m away (about 20,000, several to a 2 cm cell)
// and a grid of `range(0)` thousand cells of 2 cm, so long hash chains
// weigh as they do late in a scan; counts give yellow to green spots.
void BM_LiveDensitySpots(benchmark::State& state)
{
    DrawingScene scene;
    scene.sequence->flags(0x1 | 0x2 | 0x4);
    const SmartPtr<Tam::Frame> frame = scene.addFrame(testPicture(kSize), 7);
    cv::Mat points(0, 5, CV_32F);
    for (int y = 8; y < kSize.height; y += 8)
        for (int x = 8; x < kSize.width; x += 8) {
            const float row[5] = {float(x), float(y), float((x - 640) * 0.6 / 1000.0),
                                  float((y - 512) * 0.6 / 1000.0), 0.6f};
            points.push_back(cv::Mat(1, 5, CV_32F, const_cast<float*>(row)));
        }
    frame->depthData()->sparse(points);
    Tam::Sequence::Grid& grid = scene.sequence->getPointDensityGrid();
    grid.setCellSize(0.02);
    const int side = static_cast<int>(std::sqrt(static_cast<double>(state.range(0)) * 1000.0));
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            grid.count(Tam::VoxelKey{i - side / 2, j - side / 2, 30 + (i + j) % 2}) = static_cast<unsigned>(i % 120);
    LiveFrameDrawing drawing(scene.options());
    for (auto _ : state) {
        cv::Mat image = testPicture(kSize);
        drawing.colorizePointDensity(scene.inputs(1.0), frame.get(), image);
        benchmark::DoNotOptimize(image.data);
    }
    state.counters["dots"] = points.rows;
    state.counters["cells"] = static_cast<double>(grid.cellCount());
}
BENCHMARK(BM_LiveDensitySpots)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_OpenCvPictureBaseline(benchmark::State& state)
{
    const cv::Mat picture = testPicture(kSize);
    const cv::Mat points = dots();
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    const int radius = std::max(3, cvRound(15 * scale * 2));
    for (auto _ : state) {
        cv::Mat copy = picture.clone(), out;
        if (scale != 1.0) cv::resize(copy, out, cv::Size(), scale, scale, cv::INTER_LINEAR);
        else out = copy;
        out.convertTo(out, -1, 1.3, 0.0);
        cv::Mat overlay = out.clone();
        for (int r = 0; r < points.rows; ++r)
            cv::circle(overlay, cv::Point(int(points.at<float>(r, 0) * scale), int(points.at<float>(r, 1) * scale)),
                       radius, cv::Scalar(0, 255, 0), cv::FILLED);
        cv::addWeighted(out, 0.75, overlay, 0.25, 0.0, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvPictureBaseline)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
