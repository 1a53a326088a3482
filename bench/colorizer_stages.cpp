// Wall time of the colouriser's stages on a sequence shaped like the main
// job's: frames along the simulated hand-held path over the textured
// tracking scene, each holding about 9,000 true surface points it sees (the
// main job keeps about 9,700 per frame), coloured from 100 sources.
// Arguments: frames of the sequence, threads. Counters in seconds: the depth images
// (one offscreen render per source), the colour images (undistortion and
// weights) and the colouring of every frame's points (runColorizeSequence),
// and beside it the plain lookup of the same points in the same sources
// (plain_s, every point tested against every source, frame by frame in
// parallel), with their ratio.
//
// BM_ColouringAgainstEveryPoint sets the colour lookup of all frames' points
// (as runColorizeSequence runs it: the frames' point lists in one pass over
// the sources, sources culled per block of points) beside the plain lookup
// that tests every point against every source in turn, frame by frame in
// parallel: seconds of each, their ratio, and the points whose colours
// differ (0: the same colours). Both take the same prepared sources.
//
// Rendering the scene's colour images and truth is outside the measurement.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "src/Base/ParallelLoop.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"
#include "tests/support/ColorizerFixture.h"

#include "sim/scanner/ScanTrajectory.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

#include <chrono>
#include <array>
#include <cmath>
#include <memory>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Tam::ColorizerSingleSequenceSource;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

constexpr int kViews = 50;      // rendered views; the frames cycle through them
constexpr int kPointStep = 12;  // one point per 12 x 12 pixels: about 9,000 per frame

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The host, a sequence in a folder of the model, and its frames.
class ColouredSequence {
public:
    explicit ColouredSequence(int frameCount)
    {
        m_app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        m_app->init();
        Tam::Models::instance().setAppInterface(m_app);
        m_folder = SmartPtr<Tam::Object>(new Tam::Container());
        m_folder->init();
        m_folder->setName(String(L"ColorizerBench"));
        Tam::Models::instance().theRoot()->addChild(m_folder, Tam::ChildFlag::Quiet);
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->setTrafoOut(Mat4d<double>::identity());
        m_folder->addChild(sequence, Tam::ChildFlag::Quiet);

        const sim::ScannerRig rig = sim::makeScannerRig();
        cv::Mat K, D;
        rig.color->getBestFitCVModel(K, D);
        colorizer_test::setColourSensor(*sequence, cv::Matx33d(K), std::vector<double>(D.begin<double>(), D.end<double>()));
        const sim::Scene scene = sim::makeTrackingScene();
        const sim::ColourRenderer renderer(rig.color);
        KyrSim::ScanPathConfig path;
        path.frames = frameCount;
        path.swingDeg = 0.0;
        const KyrSim::ScanTrajectory trajectory(path);
        const sim::Pose rigToColour{rig.color->rotation(), rig.color->translation()};
        struct View {
            render_test::Pose pose;
            cv::Mat image;
            std::vector<cv::Vec3d> points;
        };
        std::vector<View> views(static_cast<std::size_t>(kViews));
        const std::vector<KyrSim::PathFrame> frames = trajectory.frames();
        Kyr::Tools::forEachIndex(views.size(), [&](std::size_t v) {
            const KyrSim::PathFrame& f = frames[v * frames.size() / views.size()];
            const KyrSim::ScannerPose p = trajectory.pose(f.seconds());
            sim::Pose worldToRig;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) worldToRig.R(r, c) = p.rotation(r, c);
                worldToRig.t[r] = p.translation[r];
            }
            const sim::ColourFrame rendered = renderer.render(scene, worldToRig, sim::ColourExposure{}, true);
            View& view = views[v];
            view.pose = {rigToColour.R * worldToRig.R, rigToColour.R * worldToRig.t + rigToColour.t};
            view.image = rendered.image;
            const cv::Mat& truth = rendered.truth.points;
            for (int y = kPointStep / 2; y < truth.rows; y += kPointStep)
                for (int x = kPointStep / 2; x < truth.cols; x += kPointStep) {
                    const cv::Vec3f& q = truth.at<cv::Vec3f>(y, x);
                    if (std::isfinite(q[0])) view.points.emplace_back(q[0], q[1], q[2]);
                }
        }, 1);
        for (int k = 0; k < frameCount; ++k) {
            const View& view = views[static_cast<std::size_t>(k % kViews)];
            colorizer_test::addColourFrame(*sequence, view.pose, view.image.clone(), view.points);
            points += view.points.size();
        }
    }
    ~ColouredSequence()
    {
        sequence.reset();
        Tam::Models::instance().theRoot()->rmChild(m_folder.get(), Tam::ChildFlag::Quiet);
        m_folder.reset();
        Tam::Models::instance().setAppInterface(nullptr);
    }

    // Every frame's points in the sequence's coordinates.
    std::vector<std::vector<Vec3d<double>>> framePoints() const
    {
        std::vector<std::vector<Vec3d<double>>> out;
        for (const SmartPtr<Tam::Frame>& frame : sequence->frames()->fields([](Tam::Frame*) { return true; })) {
            const Mat4d<double> m = frame->calcTrafoTo(sequence.get());
            std::vector<Vec3d<double>>& list = out.emplace_back();
            for (const Tam::ScanPoint& p : colorizer_test::records(*frame)) {
                const double x = p.x, y = p.y, z = p.z;
                list.push_back({m(0, 0) * x + m(0, 1) * y + m(0, 2) * z + m(0, 3),
                                m(1, 0) * x + m(1, 1) * y + m(1, 2) * z + m(1, 3),
                                m(2, 0) * x + m(2, 1) * y + m(2, 2) * z + m(2, 3)});
            }
        }
        return out;
    }

    SmartPtr<Tam::Sequence> sequence;
    std::size_t points = 0;

private:
    SmartPtr<Tam::AppInterface> m_app;
    SmartPtr<Tam::Object> m_folder;
};

// The plain lookup: every point tested against every source, source by
// source in their order (the colouriser's own test of one source).
std::vector<ColorizerSingleSequenceSource::PointColor> plainColours(const std::vector<Vec3d<double>>& points,
                                                                    const std::vector<Tam::ColorSource>& sources,
                                                                    double threshold, const cv::Matx33d& camera)
{
    std::vector<std::array<double, 4>> acc(points.size(), {0, 0, 0, 0});
    for (const Tam::ColorSource& source : sources)
        for (const auto& sample : ColorizerSingleSequenceSource::sampleColorSource(points, source, threshold, camera)) {
            const double w = static_cast<float>(sample.pixel[3]) * (1.0f / 255.0f);
            std::array<double, 4>& a = acc[static_cast<std::size_t>(sample.index)];
            for (int ch = 0; ch < 3; ++ch) a[static_cast<std::size_t>(ch)] += sample.pixel[ch] * w;
            a[3] += w;
        }
    std::vector<ColorizerSingleSequenceSource::PointColor> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!(acc[i][3] > 0.0)) continue;
        ColorizerSingleSequenceSource::PointColor& c = out.emplace_back();
        c.index = static_cast<int>(i);
        for (int ch = 0; ch < 3; ++ch)
            c.bgr[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(std::trunc(acc[i][static_cast<std::size_t>(ch)] / acc[i][3]));
    }
    return out;
}

void BM_ColorizerStages(benchmark::State& state)
{
    const auto world = std::make_unique<ColouredSequence>(static_cast<int>(state.range(0)));
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
    double depth = 0, images = 0, colouring = 0, plain = 0;
    for (auto _ : state) {
        ColorizerSingleSequenceSource colorizer(world->sequence);
        auto start = std::chrono::steady_clock::now();
        if (!colorizer.prepareColorSources()) {
            state.SkipWithError("the colour sources could not be prepared");
            return;
        }
        // The steps again, one by one, for their share.
        start = std::chrono::steady_clock::now();
        colorizer.createDepthImgs();
        depth = seconds(start);
        start = std::chrono::steady_clock::now();
        colorizer.createUndistortedColorImgs();
        images = seconds(start);
        // The plain lookup of the same points in the same sources, beside the
        // colouring (which releases the sources when it ends).
        const std::vector<std::vector<Vec3d<double>>> frames = world->framePoints();
        start = std::chrono::steady_clock::now();
        Kyr::Tools::forEachIndex(frames.size(), [&](std::size_t f) {
            benchmark::DoNotOptimize(plainColours(frames[f], colorizer.sources(), colorizer.kDefaultDepthThreshold,
                                                  colorizer.newCameraMatrix()));
        }, 1);
        plain = seconds(start);
        start = std::chrono::steady_clock::now();
        colorizer.runColorizeSequence();
        colouring = seconds(start);
    }
    state.counters["depth_s"] = depth;
    state.counters["images_s"] = images;
    state.counters["colouring_s"] = colouring;
    state.counters["plain_s"] = plain;
    state.counters["colouring_to_plain"] = plain > 0 ? colouring / plain : 0.0;
    state.counters["points"] = static_cast<double>(world->points);
}
BENCHMARK(BM_ColorizerStages)->ArgsProduct({{300}, {1, 8}})->ArgNames({"frames", "threads"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The colouriser's lookup of every frame's points.
std::vector<std::vector<ColorizerSingleSequenceSource::PointColor>>
oursColours(const std::vector<std::vector<Vec3d<double>>>& frames, const std::vector<Tam::ColorSource>& sources,
            double threshold, const cv::Matx33d& camera)
{
    std::vector<const std::vector<Vec3d<double>>*> lists;
    for (const auto& f : frames) lists.push_back(&f);
    return ColorizerSingleSequenceSource::computePointColorsOfLists(lists, sources, threshold, camera);
}

void BM_ColouringAgainstEveryPoint(benchmark::State& state)
{
    const auto world = std::make_unique<ColouredSequence>(static_cast<int>(state.range(0)));
    const std::vector<std::vector<Vec3d<double>>> frames = world->framePoints();
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
    ColorizerSingleSequenceSource colorizer(world->sequence);
    if (!colorizer.prepareColorSources()) {
        state.SkipWithError("the colour sources could not be prepared");
        return;
    }
    const double threshold = ColorizerSingleSequenceSource::kDefaultDepthThreshold;
    double culled = 0, plain = 0;
    std::size_t differing = 0;
    for (auto _ : state) {
        std::vector<std::vector<ColorizerSingleSequenceSource::PointColor>> a(frames.size()), b(frames.size());
        auto start = std::chrono::steady_clock::now();
        a = oursColours(frames, colorizer.sources(), threshold, colorizer.newCameraMatrix());
        culled = seconds(start);
        start = std::chrono::steady_clock::now();
        Kyr::Tools::forEachIndex(frames.size(), [&](std::size_t f) {
            b[f] = plainColours(frames[f], colorizer.sources(), threshold, colorizer.newCameraMatrix());
        }, 1);
        plain = seconds(start);
        differing = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            std::vector<int> colourOf(frames[f].size(), -1), plainOf(frames[f].size(), -1);
            for (const auto& c : a[f]) colourOf[static_cast<std::size_t>(c.index)] = c.bgr[0] | c.bgr[1] << 8 | c.bgr[2] << 16;
            for (const auto& c : b[f]) plainOf[static_cast<std::size_t>(c.index)] = c.bgr[0] | c.bgr[1] << 8 | c.bgr[2] << 16;
            for (std::size_t i = 0; i < colourOf.size(); ++i) differing += colourOf[i] != plainOf[i];
        }
    }
    state.counters["culled_s"] = culled;
    state.counters["plain_s"] = plain;
    state.counters["culled_to_plain"] = plain > 0 ? culled / plain : 0.0;
    state.counters["differing_points"] = static_cast<double>(differing);
    state.counters["points"] = static_cast<double>(world->points);
}
BENCHMARK(BM_ColouringAgainstEveryPoint)->ArgsProduct({{300}, {1, 8}})->ArgNames({"frames", "threads"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
