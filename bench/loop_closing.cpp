// Wall time of one loop-closing pass over a finished recording of the
// simulated scanning path with injected drift (LoopWorld.h), split by stage:
// selection, images, overlap search, matching, global adjustment and the
// re-registration of the left-out frames. Arguments: frames of the loop
// (every frame kept, a key frame with its image every 8th). Counters in
// seconds (and milliseconds per frame, flat when the pass is linear); the
// end-to-start error before and after in millimetres; pass_cpu_s the
// processor seconds of the pass over all threads, which the machine's other
// load does not change.
// Building the world (rendering) is outside the measurement. The world holds
// some 1.4 MB per frame (each frame's prepared depth surface, most of it), so
// 10000 frames take 14 GB.
//
// Memory: resident kilobytes per frame of the recording and of what the pass
// adds (flat when memory grows linearly).
//
// The peer: OpenCV's pair test on the same overlap candidates (the pairs of
// registration frames the pass's overlap search keeps for matching, taken
// before the pass): ORB features of each frame once, then per pair a cross-checked
// brute-force Hamming match and a RANSAC fundamental matrix, the pairs on
// the task pool (peer_s, beside matching_s; peer_pairs and peer_confirmed
// count the pairs and those with 15 or more inliers).
#include <benchmark/benchmark.h>

#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/Tracking/CoarseRegistration.h"
#include "src/Tracking/OverlapSearch.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace tracking_test;
using FramePtr = Kyr::CoarseRegistration::FramePtr;
using Clock = std::chrono::steady_clock;

// Processor seconds of the whole process so far (every thread, user and system).
double processSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The pairs the pass's first stage matches: registration frames are the
// bundle key frames, each frame's overlap candidates bounded as the pass bounds them.
std::vector<std::pair<FramePtr, FramePtr>> overlapCandidates(const Kyr::CoarseRegistration::SequencePtr& sequence,
                                                             const std::vector<FramePtr>& all)
{
    const Tam::Frame* reference = nullptr;
    for (auto it = all.rbegin(); it != all.rend() && !reference; ++it)
        if ((*it)->flags() & Tam::PoseValid) reference = it->get();
    std::vector<FramePtr> frames;
    for (const FramePtr& f : all)
        if (Kyr::CoarseRegistration::isBundleKeyFrame(f.get(), reference)) frames.push_back(f);
    double tanX = 0.0, tanY = 0.0;
    if (const KyrCamera* camera = sequence->camera()) {
        const auto K = camera->intrinsic();
        tanX = camera->width() * 0.5 / std::fabs(K(0, 0));
        tanY = camera->height() * 0.5 / std::fabs(K(1, 1));
    }
    const Kyr::OverlapSearch search(sequence, frames, Kyr::OverlapSearch::Settings::read(tanX, tanY));
    std::vector<std::pair<FramePtr, FramePtr>> pairs;
    for (std::size_t p = 0; p < frames.size(); ++p)
        for (const std::size_t q : search.worthMatching(p, search.candidatesOf(p), Kyr::OverlapSearch::kMatchedPerFrame)) pairs.emplace_back(frames[p], frames[q]);
    return pairs;
}

// Resident memory of the process now, bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct PeerFigures {
    double seconds = 0.0;
    int confirmed = 0;
};

// OpenCV's pair test (see the top) of the pairs; frames without an image are passed over.
PeerFigures peerPairTest(const std::vector<std::pair<FramePtr, FramePtr>>& pairs)
{
    const auto start = Clock::now();
    std::map<const Tam::Frame*, std::size_t> slot;
    std::vector<const Tam::Frame*> involved;
    for (const auto& [a, b] : pairs)
        for (const Tam::Frame* f : {a.get(), b.get()})
            if (slot.emplace(f, involved.size()).second) involved.push_back(f);
    std::vector<std::vector<cv::KeyPoint>> keys(involved.size());
    std::vector<cv::Mat> descriptors(involved.size());
    Kyr::Tools::forEachIndex(
        involved.size(),
        [&](std::size_t i) {
            const auto& colour = involved[i]->colorData();
            if (!colour || colour->empty()) return;
            cv::Mat grey;
            cv::cvtColor(colour->colorImg(), grey, colour->colorImg().channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
            cv::ORB::create(1000)->detectAndCompute(grey, cv::noArray(), keys[i], descriptors[i]);
        },
        1);
    std::atomic<int> confirmed{0};
    Kyr::Tools::forEachIndex(
        pairs.size(),
        [&](std::size_t k) {
            const std::size_t a = slot.at(pairs[k].first.get()), b = slot.at(pairs[k].second.get());
            if (descriptors[a].rows < 8 || descriptors[b].rows < 8) return;
            std::vector<cv::DMatch> matches;
            cv::BFMatcher(cv::NORM_HAMMING, true).match(descriptors[a], descriptors[b], matches);
            if (matches.size() < 8) return;
            std::vector<cv::Point2f> pa, pb;
            for (const cv::DMatch& m : matches) {
                pa.push_back(keys[a][static_cast<std::size_t>(m.queryIdx)].pt);
                pb.push_back(keys[b][static_cast<std::size_t>(m.trainIdx)].pt);
            }
            cv::Mat inliers;
            const cv::Mat F = cv::findFundamentalMat(pa, pb, cv::FM_RANSAC, 1.0, 0.99, inliers);
            if (!F.empty() && cv::countNonZero(inliers) >= 15) confirmed.fetch_add(1);
        },
        1);
    return {std::chrono::duration<double>(Clock::now() - start).count(), confirmed.load()};
}

void BM_LoopClosingPass(benchmark::State& state)
{
    const OptionsOnly services;
    setProgressStatus(0);
    LoopConfig c;
    c.loopFrames = static_cast<int>(state.range(0));
    c.pathStep = 1;
    c.keyEvery = 8;
    c.window = 12;
    c.targetsPerFrame = 12;
    Kyr::CoarseRegistration::StageSeconds sum;
    double before = 0.0, after = 0.0, total = 0.0, cpu = 0.0, peer = 0.0, worldRss = 0.0, passRss = 0.0;
    std::size_t candidates = 0;
    int passes = 0, peerConfirmed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<LoopWorld>(c);
        worldRss = residentBytes();
        before = w->endToStartError();
        const auto pairs = overlapCandidates(w->tw.sequence, w->frames);
        candidates = pairs.size();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        Kyr::CoarseRegistration r;
        benchmark::DoNotOptimize(r.loopClosing(w->tw.sequence));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processSeconds() - cpuStart;
        state.PauseTiming();
        passRss = residentBytes();
        after = w->endToStartError();
        const PeerFigures p = peerPairTest(pairs);
        peer += p.seconds;
        peerConfirmed = p.confirmed;
        const auto& s = r.stageSeconds;
        sum.selection += s.selection;
        sum.images += s.images;
        sum.overlaps += s.overlaps;
        sum.matching += s.matching;
        sum.adjustment += s.adjustment;
        sum.reRegistration += s.reRegistration;
        ++passes;
        w.reset();
        state.ResumeTiming();
    }
    const double n = passes ? passes : 1;
    state.counters["pass_s"] = total / n;
    state.counters["pass_cpu_s"] = cpu / n; // all threads: the pass's work, whatever the machine's load
    state.counters["ms_per_frame"] = 1e3 * total / n / static_cast<double>(c.loopFrames);
    state.counters["select_s"] = sum.selection / n;
    state.counters["images_s"] = sum.images / n;
    state.counters["overlaps_s"] = sum.overlaps / n;
    state.counters["matching_s"] = sum.matching / n;
    state.counters["adjust_s"] = sum.adjustment / n;
    state.counters["reregister_s"] = sum.reRegistration / n;
    state.counters["peer_s"] = peer / n;
    state.counters["peer_pairs"] = static_cast<double>(candidates);
    state.counters["peer_confirmed"] = peerConfirmed;
    // Memory: the recording's and what the pass leaves on top, per frame.
    state.counters["rss_world_kb_per_frame"] = worldRss / 1024.0 / static_cast<double>(c.loopFrames);
    state.counters["rss_pass_kb_per_frame"] = (passRss - worldRss) / 1024.0 / static_cast<double>(c.loopFrames);
    state.counters["end_before_mm"] = before * 1e3;
    state.counters["end_after_mm"] = after * 1e3;
}

BENCHMARK(BM_LoopClosingPass)->Arg(300)->Arg(1000)->Arg(3000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
