// The capture manager's retrieve of a frame with its sparse points and its
// colour pyramid, as the live loop takes each frame: the device's sparse
// computation (here the laser-dot detector on both infrared images of the
// simulated scanner) and the pyramid (grey, CLAHE, the optical-flow pyramid
// with derivatives) one after the other (fill(fetch)) and the two side by
// side (retrieve), on 8 threads. Run it pinned: taskset -c 0-7.
#include "src/Base/Options.h"
#include "src/DataStructures/Frame.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"

#include "KyrData/ColorData.h"
#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <opencv2/core.hpp>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

cv::Mat infrared(double sphereX)
{
    const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
    sim::Scene scene;
    scene.addPlane({0, 0, 1.0}, {0, 0, -1}, 0.8);
    scene.addSphere({sphereX, 0.0, 0.7}, 0.1, 0.9);
    return renderer.render(20, scene, {}, {}).image;
}

// Colour: a fixed noisy 1280x1024 image; sparse points: the dots of two
// rendered infrared images, one row of 9 floats per dot.
class DotsDevice : public VgCaptureDevice {
public:
    DotsDevice() : m_colour(1024, 1280, CV_8UC3), m_ir0(infrared(0.05)), m_ir1(infrared(0.04))
    {
        cv::RNG rng(7);
        rng.fill(m_colour, cv::RNG::UNIFORM, 0, 256);
    }
    DeviceDescription deviceState() override { return {300, 1}; }
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return true; }
    void release() override {}
    bool open(int, const String&, AttrContainerPtr) override { return true; }
    bool open(const String&, const String&, AttrContainerPtr) override { return false; }
    bool grab(bool) override { return true; }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (channel == Color) {
            m_colour.copyTo(image);
            return true;
        }
        if (channel != Sparse3D) return false;
        std::vector<cv::Point2f> dots0, dots1;
        laserdot_detector_2d(m_ir0).find_dots(dots0, nullptr);
        laserdot_detector_2d(m_ir1).find_dots(dots1, nullptr);
        const int n = static_cast<int>(std::min(dots0.size(), dots1.size()));
        image.create(n, 9, CV_32F);
        for (int i = 0; i < n; ++i) {
            float* row = image.ptr<float>(i);
            row[0] = dots0[i].x, row[1] = dots0[i].y, row[2] = dots1[i].x, row[3] = dots1[i].y;
            row[4] = 1.0f, row[5] = row[6] = row[7] = row[8] = 0.0f;
        }
        return true;
    }
    double get(int property) override { return property == 0 ? 1000.0 : 0.0; }
    bool hasChannel(int channel) const override { return channel == Color || channel == Sparse3D; }
    int imgWidth(int) override { return m_colour.cols; }
    int imgHeight(int) override { return m_colour.rows; }

private:
    cv::Mat m_colour, m_ir0, m_ir1;
};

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

// Argument 0: fill(frame, fetch(...)), one step after the other; 1: retrieve(frame, ...).
void BM_RetrieveSparseAndPyramid(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    cv::setNumThreads(8);
    VgVideoCapture capture(SmartPtr<Tam::AttrContainer>(options().get()));
    capture.open(std::make_unique<DotsDevice>(), String(L""));
    const bool sideBySide = state.range(0) != 0;
    for (auto _ : state) {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        const bool ok = sideBySide ? capture.retrieve(frame, false, true, true)
                                   : capture.fill(frame, capture.fetch(false, true), true);
        benchmark::DoNotOptimize(ok);
        frame->releaseAllImages(false, false);
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_RetrieveSparseAndPyramid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
