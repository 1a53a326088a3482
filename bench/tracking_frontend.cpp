// Per-frame time of the tracking front end (the previous frame's 200
// features carried into the new frame by `locate`, which also estimates the
// image motion, then the new-feature search), and of its checked flow alone, on
// simulated frames at 640x480 and 1280x1024, side by side with plain
// cv::calcOpticalFlowPyrLK forward-backward on the same points with the same
// window, levels and backward check. Both report their accuracy against the
// simulator's truth (counters: tracked points, mean end-point error in px).
// The scanner's 8 frames per second leave 125 ms for the whole frame.
#include <benchmark/benchmark.h>

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "KyrData/ColorData.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/GroundTruth.h"
#include "sim/world/TrackingScene.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <memory>
#include <optional>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Kyr::Tools::Feature2dLocatorPyrLK_SEQ;
using Vek_1_1::SmartPtr;

constexpr int kLevels = 4, kWindow = 27;
constexpr double kBackDist = 0.3, kMaxError = 17.0;

// Two consecutive frames of the scanning path at one image size, a sequence
// holding the first with its 200 features, and the truth of where their
// surface points appear in the second.
struct Pair {
    sim::Scene scene = sim::makeTrackingScene(1);
    sim::ScannerRig rig;
    std::unique_ptr<sim::ColourRenderer> renderer;
    SmartPtr<Tam::Sequence> sequence;
    SmartPtr<Tam::Frame> A;
    cv::Mat imageB;
    std::vector<cv::Point2f> points;                 // A's features
    std::vector<std::optional<cv::Point2d>> truth;   // their true positions in B

    explicit Pair(bool vga)
    {
        sim::RigConfig c;
        if (vga) {
            c.colorSize = cv::Size(640, 480);
            c.colorFocal = 525.0;
        }
        rig = sim::makeScannerRig(c);
        renderer = std::make_unique<sim::ColourRenderer>(rig.color);
        KyrSim::ScanPathConfig pc;
        pc.frames = 300;
        pc.seed = 3;
        const KyrSim::ScanTrajectory path(pc);
        const auto pose = [&](int n) { return KyrSim::WorldImageSource::rigPose(path.pose(n / 8.0)); };
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->camera()->width(static_cast<std::uint32_t>(renderer->size().width));
        sequence->camera()->height(static_cast<std::uint32_t>(renderer->size().height));
        sequence->cameraSensor(Tam::Sequence::SensorPtr(new Tam::SequenceCameraSensor(rig.color)));
        const sim::ColourExposure exposure;
        A = frame(renderer->render(scene, pose(20), exposure).image, 1);
        sequence->add(A);
        imageB = renderer->render(scene, pose(21), exposure).image;
        Kyr::Tools::FeatureFinderParams params;
        params.qualityLevel = 0.01;
        Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, sequence, A);
        std::vector<cv::Point2d> pa;
        for (const auto& f : sequence->featuresOf(A)) {
            points.emplace_back(static_cast<float>(f->position().x), static_cast<float>(f->position().y));
            pa.emplace_back(f->position().x, f->position().y);
        }
        truth = sim::pointFlow(scene, *rig.color, pose(20), pose(21), pa);
    }

    static SmartPtr<Tam::Frame> frame(const cv::Mat& image, std::uint32_t index)
    {
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(index);
        f->timestamp(1000 + 125 * index);
        f->colorData()->colorImg() = image;
        f->colorData()->pyramid(0, kLevels, kWindow);
        return f;
    }

    // Tracked count and mean end-point error of tracked points against the truth.
    void score(benchmark::State& state, const std::vector<cv::Point2f>& tracked) const
    {
        int n = 0;
        double sum = 0.0;
        for (std::size_t i = 0; i < tracked.size() && i < truth.size(); ++i) {
            if (!truth[i] || !Tam::isUsablePoint(tracked[i])) continue;
            ++n;
            sum += std::hypot(tracked[i].x - truth[i]->x, tracked[i].y - truth[i]->y);
        }
        state.counters["tracked"] = n;
        state.counters["epe_px"] = n ? sum / n : 0.0;
    }
};

const Pair& pair(bool vga)
{
    static const Pair small(true), large(false);
    return vga ? small : large;
}

// Positions of B's features of A's targets, in A's order (INVALID_POINT when lost).
std::vector<cv::Point2f> trackedPoints(const Pair& p, const SmartPtr<Tam::Frame>& B)
{
    std::vector<cv::Point2f> out;
    for (const auto& f : p.sequence->featuresOf(p.A)) {
        Tam::Target* t = p.sequence->target(f->target());
        const Tam::Feature* g = t ? p.sequence->featureOf(B, SmartPtr<Tam::Target>(t)) : nullptr;
        out.push_back(g && (g->flags() & Tam::FeatureFlag::Valid)
                          ? cv::Point2f(static_cast<float>(g->position().x), static_cast<float>(g->position().y))
                          : Tam::INVALID_POINT);
    }
    return out;
}

// The front end on the new frame: its pyramid is built by the frame images
// before tracking, so it is timed apart (`withPyramid`).
void BM_FrontEnd(benchmark::State& state, bool vga, bool newFeatures, bool withPyramid)
{
    const Pair& p = pair(vga);
    std::uint32_t index = 2;
    std::vector<cv::Point2f> last;
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<Tam::Frame> B(new Tam::Frame());
        B->init();
        B->index(index++); // a new frame each time: no cached corner response
        B->timestamp(1125);
        B->colorData()->colorImg() = p.imageB;
        if (!withPyramid) B->colorData()->pyramid(0, kLevels, kWindow);
        p.sequence->add(B);
        state.ResumeTiming();
        if (withPyramid) B->colorData()->pyramid(0, kLevels, kWindow);
        Feature2dLocatorPyrLK_SEQ::propagateFeatures(p.sequence, p.A, B);
        Feature2dLocatorPyrLK_SEQ locator;
        benchmark::DoNotOptimize(locator.locate(p.sequence, p.A, B));
        if (newFeatures) {
            Kyr::Tools::FeatureFinderParams params;
            Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, p.sequence, B);
            Feature2dLocatorPyrLK_SEQ::dropBorderFeatures(p.sequence, B);
        }
        state.PauseTiming();
        last = trackedPoints(p, B);
        // Back to the pair as it was: B, its features and the targets it added go.
        for (const auto& t : p.sequence->targetsOf(B))
            if (!p.sequence->featureOf(p.A, t)) p.sequence->remove(t);
        for (const auto& f : p.sequence->featuresOf(B)) p.sequence->remove(f);
        p.sequence->remove(B);
        state.ResumeTiming();
    }
    p.score(state, last);
}

// The checked flow alone (the tracker's trackPyrLK on the frames' pyramids),
// on the same points as the plain calls below; `withPyramid` builds B's
// pyramid inside the timing.
void BM_CheckedFlow(benchmark::State& state, bool vga, bool withPyramid)
{
    const Pair& p = pair(vga);
    KyrData::ColorData b;
    b.colorImg() = p.imageB;
    b.pyramid(0, kLevels, kWindow);
    std::vector<cv::Point2f> next;
    for (auto _ : state) {
        if (withPyramid) b.pyramid(0, kLevels, kWindow);
        next = p.points;
        benchmark::DoNotOptimize(Feature2dLocatorPyrLK_SEQ::trackPyrLK(p.A->colorData()->pyramid(), b.pyramid(),
                                                                       p.points, next, 0, kLevels,
                                                                       cv::Size(kWindow, kWindow), kBackDist, kMaxError));
    }
    p.score(state, next);
}

// Plain OpenCV: the grey images in, forward and backward flow with the same
// settings, the same backward check.
void BM_PlainPyrLK(benchmark::State& state, bool vga)
{
    const Pair& p = pair(vga);
    cv::Mat greyA, greyB;
    cv::cvtColor(p.A->colorData()->colorImg(), greyA, cv::COLOR_BGR2GRAY);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.001);
    std::vector<cv::Point2f> next, back;
    std::vector<std::uint8_t> status, status2;
    std::vector<float> error, error2;
    for (auto _ : state) {
        cv::cvtColor(p.imageB, greyB, cv::COLOR_BGR2GRAY);
        cv::calcOpticalFlowPyrLK(greyA, greyB, p.points, next, status, error, cv::Size(kWindow, kWindow), kLevels,
                                 criteria);
        cv::calcOpticalFlowPyrLK(greyB, greyA, next, back, status2, error2, cv::Size(kWindow, kWindow), kLevels,
                                 criteria);
        for (std::size_t i = 0; i < next.size(); ++i) {
            const cv::Point2f d = back[i] - p.points[i];
            if (!status[i] || !status2[i] || error[i] > kMaxError || error2[i] > kMaxError ||
                d.dot(d) > kBackDist * kBackDist)
                next[i] = Tam::INVALID_POINT;
        }
        benchmark::DoNotOptimize(next.data());
    }
    p.score(state, next);
}

} // namespace

BENCHMARK_CAPTURE(BM_FrontEnd, Track_640x480, true, false, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_FrontEnd, TrackWithPyramid_640x480, true, false, true)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_FrontEnd, TrackAndNewFeatures_640x480, true, true, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_CheckedFlow, Flow_640x480, true, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_CheckedFlow, FlowWithPyramid_640x480, true, true)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_PlainPyrLK, ForwardBackward_640x480, true)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_FrontEnd, Track_1280x1024, false, false, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_FrontEnd, TrackWithPyramid_1280x1024, false, false, true)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_FrontEnd, TrackAndNewFeatures_1280x1024, false, true, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_CheckedFlow, Flow_1280x1024, false, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_CheckedFlow, FlowWithPyramid_1280x1024, false, true)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_PlainPyrLK, ForwardBackward_1280x1024, false)->Unit(benchmark::kMillisecond)->MinTime(0.3);
