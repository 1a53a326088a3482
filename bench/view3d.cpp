// The 3-D view of a sequence.
//
// Follow camera: microseconds per camera move of the sequence's 3-D view
// (Update3DCamera::call on worker 5: display lookup, placement, camera set),
// for a sequence of F frames; the live loop asks for one per frame.
//
// Screenshot: milliseconds per preview picture (1920 x 1080 render, crop,
// fit to 1280 x 720) of a sequence whose frames hold N scan points.
//
// Crop by alpha: milliseconds to crop a 1920 x 1080 RGBA read-back (bottom
// row first) to its drawn pixels as BGR on white, beside the same job done
// with OpenCV (alpha mask, boundingRect, flip, cvtColor, masked copy).
#include "tests/support/RenderScene.h"

#include "src/DataStructures/FollowCamera.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/SequenceScreenshot.h"
#include "src/DataStructures/Videogrammetry.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ViewHost.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <thread>

using namespace render_test;

namespace {

// A sequence of `frames` frames in a row along x looking along +z, each
// with a patch of `pointsPerFrame` points 1.5 m in front.
SmartPtr<Tam::Sequence> makeSequence(int frames, int pointsPerFrame)
{
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
    sequence->init();
    sequence->setTrafoOut(Vek_1_1::Mat4d<double>::identity());
    const int n = std::max(1, static_cast<int>(std::lround(std::sqrt(pointsPerFrame))));
    for (int i = 0; i < frames; ++i) {
        const cv::Vec3d centre(0.01 * i, 0, 0);
        const Pose pose = lookAt(centre, centre + cv::Vec3d(0, 0, 1));
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        frame->index(static_cast<std::uint32_t>(i + 1));
        frame->setTrafoOut(toMat4(pose));
        frame->flags(Tam::FrameFlag::PoseValid | 0x200);
        if (pointsPerFrame > 0) {
            const SmartPtr<Tam::PtSetObject> scan = scanObject(
                n, n, [&](int r, int c) { return pose.toCamera({(c - n / 2.0) / n + centre[0], (r - n / 2.0) / n, 1.5}); },
                [](int, int) { return cv::Vec3b(180, 180, 180); });
            frame->setPointSet(scan->getPointSet());
        }
        sequence->add(frame);
    }
    sequence->flags(Tam::Sequence::Started3D | Tam::Sequence::DynamicDisplay);
    return sequence;
}

void BM_FollowCameraMove(benchmark::State& state)
{
    const SmartPtr<Tam::Sequence> sequence = makeSequence(static_cast<int>(state.range(0)), 0);
    Tam::ViewHost::instance().reset();
    Tam::Base3dViewer::installHostViews();
    if (!Tam::ViewHost::instance().openViewFor(sequence)) {
        state.SkipWithError("no 3-D view");
        return;
    }
    const SmartPtr<Tam::Frame> last(sequence->frames()->get(sequence->frames()->size() - 1));
    for (auto _ : state) {
        Tam::Update3DCamera move(sequence, last, 0.3);
        move.call();
    }
    Tam::ViewHost::instance().reset();
}
BENCHMARK(BM_FollowCameraMove)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ScreenShot(benchmark::State& state)
{
    const SmartPtr<Tam::Sequence> sequence = makeSequence(10, static_cast<int>(state.range(0)) / 10);
    for (auto _ : state) benchmark::DoNotOptimize(RenderTools::ScreenShot(sequence).data);
}
BENCHMARK(BM_ScreenShot)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A read-back with a drawn disc in the middle (alpha 255) on an empty background.
std::vector<std::uint8_t> readBack(int width, int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (std::hypot(c - width / 2.0, r - height / 2.0) < height * 0.4) {
                std::uint8_t* p = &rgba[(static_cast<std::size_t>(r) * width + c) * 4];
                p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
            }
    return rgba;
}

void BM_CropByAlpha(benchmark::State& state)
{
    const std::vector<std::uint8_t> rgba = readBack(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(RenderTools::cropDrawn(rgba.data(), 1920, 1080).data);
}
BENCHMARK(BM_CropByAlpha)->Unit(benchmark::kMillisecond);

void BM_CropByAlphaOpenCV(benchmark::State& state)
{
    std::vector<std::uint8_t> rgba = readBack(1920, 1080);
    const cv::Mat buffer(1080, 1920, CV_8UC4, rgba.data());
    for (auto _ : state) {
        cv::Mat alpha, flipped, bgr;
        cv::extractChannel(buffer, alpha, 3);
        const cv::Rect drawn = cv::boundingRect(alpha);
        cv::flip(buffer(drawn), flipped, 0);
        cv::cvtColor(flipped, bgr, cv::COLOR_RGBA2BGR);
        cv::Mat crop(drawn.size(), CV_8UC3, cv::Scalar::all(255));
        cv::Mat mask;
        cv::flip(alpha(drawn), mask, 0);
        bgr.copyTo(crop, mask);
        benchmark::DoNotOptimize(crop.data);
    }
}
BENCHMARK(BM_CropByAlphaOpenCV)->Unit(benchmark::kMillisecond);

} // namespace
