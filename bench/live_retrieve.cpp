// The capture manager's retrieve of a frame with its sparse points and its
// colour pyramid, as the live loop takes each frame: the device's sparse
// computation (here the laser-dot detector on a rendered infrared image) and
// the pyramid (OpenCV's grey conversion, CLAHE and optical-flow pyramid with
// derivatives) one after the other (fill(fetch)) and side by side
// (retrieve), beside each of the two alone (the least the side-by-side form
// can take is the longer of them), on 8 threads. Run it pinned: taskset -c 0-7.
#include "src/Base/Options.h"
#include "src/DataStructures/Frame.h"
#include "src/Devices/VgVideoCapture.h"
#include "tests/support/DotsDevice.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

SmartPtr<Options> options()
{
    static const SmartPtr<Options> o = [] {
        static SmartPtr<Tam::AppInterface> app(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
        SmartPtr<Options> created(new Options());
        created->init();
        return created;
    }();
    return o;
}

// Argument 0: fill(frame, fetch(...)), one step after the other; 1: retrieve(frame, ...);
// 2: the device's sparse points alone; 3: OpenCV's pyramid calls alone, on the device's colour image.
void BM_RetrieveSparseAndPyramid(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    cv::setNumThreads(8);
    VgVideoCapture capture(SmartPtr<Tam::AttrContainer>(options().get()));
    capture.open(std::make_unique<KyrTestSupport::DotsDevice>(), String(L""));
    const SmartPtr<Options> o = options();
    cv::Mat colour, sparse;
    capture.retrieve(colour, VgCaptureDevice::Color);
    for (auto _ : state) {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(capture.fill(frame, capture.fetch(false, true), true)); break;
        case 1: benchmark::DoNotOptimize(capture.retrieve(frame, false, true, true)); break;
        case 2: benchmark::DoNotOptimize(capture.retrieve(sparse, VgCaptureDevice::Sparse3D)); break;
        default: {
            cv::Mat grey, enhanced;
            std::vector<cv::Mat> pyramid;
            cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
            cv::createCLAHE(2.0, cv::Size(8, 8))->apply(grey, enhanced);
            const int side = o->trackingKLTWinSize();
            cv::buildOpticalFlowPyramid(enhanced, pyramid, cv::Size(side, side), o->trackingKLTPyramids(), true);
            benchmark::DoNotOptimize(pyramid.data());
        }
        }
        // Outside the timing: the frame's depth interpolation, which the points started on a thread of its own.
        state.PauseTiming();
        frame->releaseAllImages(false, false);
        frame = nullptr;
        state.ResumeTiming();
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_RetrieveSparseAndPyramid)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
