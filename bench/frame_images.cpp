// Per-frame image preparation (grey, undistortion, CLAHE, optical-flow
// pyramid) through the frame's image set, against the bare OpenCV calls, and
// the memory a tracking window of frames holds.
#include "src/DataStructures/CameraGeometry.h"
#include "src/DataStructures/FrameImages.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

using namespace Tamv6m2p4i30t0;

namespace {

// Multiplier for the per-window figure: the window's memory is the bytes of one frame times this
// count, and no ten frames are ever held at once.
constexpr int trackingWindow = 10;

// Pinhole camera scaled to the image size, its 4 x 4 matrix listed row by row: 640 x 480 gives a
// focal length of 576 and the centre (320, 240). The distortion is non-zero so that the
// undistortion really moves pixels.
CameraParams camera(int w, int h)
{
    CameraParams c;
    c.intrinsic = {0.9 * w, 0, w / 2.0, 0, 0, 0.9 * w, h / 2.0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.distortion = {-0.2, 0.05, 0.001, -0.001, 0.0};
    c.width = static_cast<unsigned>(w);
    c.height = static_cast<unsigned>(h);
    return c;
}

cv::Mat colourImage(int w, int h)
{
    cv::Mat img(h, w, CV_8UC3);
    // Noise from OpenCV's shared generator, so two calls give different pixels; the blur then
    // joins neighbouring pixels into soft blobs.
    cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(img, img, cv::Size(7, 7), 2.0);
    return img;
}

void BM_FrameImagePreparation(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    UndistortionCache cache;
    const CameraParams cam = camera(w, h);
    // Holds the cache and camera by reference, so both must outlive every calcUndistImage call
    // that uses it.
    const FrameImages::MapSource maps = [&](cv::Mat& m1, cv::Mat& m2) {
        const auto r = cache.get(cam);
        m1 = r.map1;
        m2 = r.map2;
    };
    const cv::Mat colour = colourImage(w, h);
    FrameImages images;
    size_t bytes = 0;
    for (auto _ : state) {
        images.colorData()->colorImg() = colour;
        images.calcUndistImage(maps);
        benchmark::DoNotOptimize(images.undistTrackingPyramid({}).size());
        state.PauseTiming();
        // The size has to be read before the release below; both stay outside the measured time.
        bytes = images.memoryBytes();
        images.releaseAllImages(false, false, 0);
        state.ResumeTiming();
    }
    state.counters["MB_per_frame"] = static_cast<double>(bytes) / 1e6;
    state.counters["MB_per_window"] = trackingWindow * static_cast<double>(bytes) / 1e6;
}

void BM_BareOpenCV(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    UndistortionCache cache;
    // The maps are fetched once before the loop, so building them is not part of this row's time.
    const auto maps = cache.get(camera(w, h));
    const cv::Mat colour = colourImage(w, h);
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    for (auto _ : state) {
        // Declared inside the loop, so allocating the result images counts in each pass.
        cv::Mat grey, undist, enhanced;
        std::vector<cv::Mat> pyramid;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        cv::remap(grey, undist, maps.map1, maps.map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        clahe->apply(undist, enhanced);
        // Top level 3 with derivatives: 640 x 480 shrinks to 80 x 60, still larger than the 21 x
        // 21 window, so the vector holds four levels of image and derivative, eight entries.
        cv::buildOpticalFlowPyramid(enhanced, pyramid, cv::Size(21, 21), 3, true, cv::BORDER_REFLECT_101,
                                    cv::BORDER_CONSTANT, true);
        benchmark::DoNotOptimize(pyramid.size());
    }
}

} // namespace

BENCHMARK(BM_FrameImagePreparation)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOpenCV)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
