// The projector pattern calibration's frame work at the full pattern (11665
// beams): the run replayed over frames of every beam (board detection, dots
// of both images, on-board selection, pairing, triangulation, plane test, the
// step machine), in ms per frame; and the left-right pairing of the dots
// (radius 2 px, exactly one candidate) with the kd-tree beside OpenCV's
// brute-force radius matcher on the same dots; the dot marks beside cv::circle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/calibration/Captures.h"
#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Projector/PatternCalibrationTools.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Vek_1_1::String;

// A lattice of n dots 9 px apart, jittered, and their partners in the other
// image moved by up to 0.5 px (as the plane's prediction leaves them).
void dotSets(int n, std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-1.5f, 1.5f), move(-0.5f, 0.5f);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    left.clear();
    right.clear();
    for (int i = 0; i < n; ++i) {
        const cv::Point2f p(9.0f * static_cast<float>(i % side) + jitter(rng), 9.0f * static_cast<float>(i / side) + jitter(rng));
        left.push_back(p);
        right.push_back(p + cv::Point2f(move(rng), move(rng)));
    }
    std::shuffle(right.begin(), right.end(), rng);
}

void BM_PairingKdTree(benchmark::State& state)
{
    std::vector<cv::Point2f> left, right;
    dotSets(static_cast<int>(state.range(0)), left, right);
    std::size_t pairs = 0;
    for (auto _ : state) {
        pairs = Kyr::Projector::pairDots(left, right).size();
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_PairingKdTree)->Arg(1400)->Arg(11665)->Unit(benchmark::kMillisecond);

// The same pairing with cv::BFMatcher::radiusMatch (every pair compared).
void BM_PairingBFMatcherRadius(benchmark::State& state)
{
    std::vector<cv::Point2f> left, right;
    dotSets(static_cast<int>(state.range(0)), left, right);
    const cv::Mat train = cv::Mat(left).reshape(1), query = cv::Mat(right).reshape(1);
    std::size_t pairs = 0;
    for (auto _ : state) {
        cv::BFMatcher matcher(cv::NORM_L2);
        std::vector<std::vector<cv::DMatch>> matches;
        matcher.radiusMatch(query, train, matches, 2.0f);
        pairs = 0;
        for (const auto& m : matches)
            pairs += m.size() == 1 ? 1 : 0;
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_PairingBFMatcherRadius)->Arg(1400)->Arg(11665)->Unit(benchmark::kMillisecond);

// The frame's dot marks (a filled anti-aliased circle of radius 2 at every
// white-area dot of both images, some 2 x 11665 at the full pattern): blended
// from one rendering of the shape, beside cv::circle per mark.
void markCentres(std::vector<cv::Point2f>& centres)
{
    std::vector<cv::Point2f> unused;
    dotSets(2 * 11665, centres, unused);
    for (cv::Point2f& c : centres)
        c = {std::fmod(c.x * 1.3f, 1270.0f) + 5.0f, std::fmod(c.y * 0.9f, 1014.0f) + 5.0f};
}

void BM_DotMarks(benchmark::State& state)
{
    std::vector<cv::Point2f> centres;
    markCentres(centres);
    cv::Mat image(1024, 1280, CV_8UC3, cv::Scalar(40, 40, 40));
    const Kyr::Projector::DotMarks marks(2, cv::FILLED, cv::LINE_AA);
    for (auto _ : state) {
        marks.draw(image, centres, cv::Scalar(0, 0, 255));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DotMarks)->Unit(benchmark::kMillisecond);

void BM_DotMarksCvCircle(benchmark::State& state)
{
    std::vector<cv::Point2f> centres;
    markCentres(centres);
    cv::Mat image(1024, 1280, CV_8UC3, cv::Scalar(40, 40, 40));
    for (auto _ : state) {
        for (const cv::Point2f& c : centres)
            cv::circle(image, c, 2, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_AA);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DotMarksCvCircle)->Unit(benchmark::kMillisecond);

// The whole run over a replay of two bright and ten full-pattern frames; the
// time of one pass over a recording's frames, per frame (the capture is made
// once, outside the timing).
void BM_PatternRunFullPatternPerFrame(benchmark::State& state)
{
    scratch_test::ScratchFolder scratch("bench-pattern");
    sim::ProjectorPlan plan = sim::ProjectorPlan::full();
    plan.brightFrames = 2;
    plan.allFrames = 10;
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, scratch / "capture");
    const fs::path input = fs::path(KyrStartup::calibrationFolders().defaultRoot.stringAnsi()) / "10 input";
    fs::create_directories(input);
    fs::copy_file(files.boardFiles.front(), input / "calibParams.yml", fs::copy_options::overwrite_existing);
    for (const auto& f : files.otherFiles)
        if (f.filename() == "doe.yml")
            fs::copy_file(f, input / "doe.yml", fs::copy_options::overwrite_existing);
    VgCaptureDevice::setCalibrationFolder(String(files.folder.string()));
    for (auto _ : state) {
        VgOrvandine device;
        device.open(String(files.recording.string()), String(L""), nullptr);
        VgCaptureDevice::AttrContainerPtr in(new Tamv6m2p4i30t0::AttrContainer());
        setAttrValue<bool>(*in, L"Quiet", true);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(device.calibrate(1, in, nullptr));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000.0 / static_cast<double>(files.frames));
    }
    VgCaptureDevice::setCalibrationFolder(String(L""));
}
BENCHMARK(BM_PatternRunFullPatternPerFrame)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
