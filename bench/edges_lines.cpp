// Line detection per frame against the public detectors on the same images,
// on real photographs with LSD's long segments as the reference, and the
// forward-backward line flow against the library's plain tracker.
#include "src/Edges/LineDetection.h"
#include "src/Edges/OptFlow.h"
#include "tests/support/SyntheticEdges.h"

#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#ifdef KYR_HAVE_XIMGPROC
#include <opencv2/ximgproc/fast_line_detector.hpp>
#endif

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Kyr::Edges::LineSeg2d;

cv::Size sizeOf(const benchmark::State& state)
{
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

cv::Mat sceneImage(cv::Size size) { return EdgeTest::boxScene(size, 7).image(2.0); }

// A frame of the simulated tracking world along its standard path (textured
// room and boxes, the world's noise), by a colour camera without distortion.
cv::Mat worldImage(cv::Size size, double focal)
{
    sim::RigConfig c;
    c.colorSize = size;
    c.colorFocal = focal;
    c.colorDistortion = {0, 0, 0, 0, 0};
    const sim::ScannerRig rig = sim::makeScannerRig(c);
    const KyrSim::ScanTrajectory path{};
    const sim::Pose pose = KyrSim::WorldImageSource::rigPose(path.pose(60 / 8.0));
    cv::Mat grey;
    cv::cvtColor(sim::ColourRenderer(rig.color).render(sim::makeTrackingScene(1), pose, {}).image, grey,
                 cv::COLOR_BGR2GRAY);
    return grey;
}

// The images every detector is timed on, each made once.
const cv::Mat& boxes640()
{
    static const cv::Mat m = sceneImage({640, 480});
    return m;
}
const cv::Mat& boxes1280()
{
    static const cv::Mat m = sceneImage({1280, 1024});
    return m;
}
const cv::Mat& world640()
{
    static const cv::Mat m = worldImage({640, 480}, 525.0);
    return m;
}
const cv::Mat& world1280()
{
    static const cv::Mat m = worldImage({1280, 1024}, 1050.0);
    return m;
}
using ImageSource = const cv::Mat& (*)();

void BM_LineDetection(benchmark::State& state, ImageSource source)
{
    const auto frame = EdgeTest::frameOf(source());
    frame->undistTrackingPyramid(); // built with the frame, not by the detector
    Kyr::Edges::LineDetection detector;
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<LineSeg2d> out;
        detector.globalLineDetect(frame.get(), out, {}, {});
        found = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["segments"] = static_cast<double>(found);
}

void BM_LineSegmentDetector(benchmark::State& state, ImageSource source)
{
    const cv::Mat& grey = source();
    const cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector();
    std::vector<cv::Vec4f> lines;
    for (auto _ : state) {
        lsd->detect(grey, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["segments"] = static_cast<double>(lines.size());
}

#define KYR_DETECTOR_BENCHMARKS(fn)                                                                                    \
    BENCHMARK_CAPTURE(fn, boxes_640x480, &boxes640)->Unit(benchmark::kMillisecond);                                    \
    BENCHMARK_CAPTURE(fn, boxes_1280x1024, &boxes1280)->Unit(benchmark::kMillisecond);                                 \
    BENCHMARK_CAPTURE(fn, world_640x480, &world640)->Unit(benchmark::kMillisecond);                                    \
    BENCHMARK_CAPTURE(fn, world_1280x1024, &world1280)->Unit(benchmark::kMillisecond)

#ifdef KYR_HAVE_XIMGPROC
void BM_FastLineDetector(benchmark::State& state, ImageSource source)
{
    const cv::Mat& grey = source();
    const cv::Ptr<cv::ximgproc::FastLineDetector> fld = cv::ximgproc::createFastLineDetector();
    std::vector<cv::Vec4f> lines;
    for (auto _ : state) {
        fld->detect(grey, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["segments"] = static_cast<double>(lines.size());
}
KYR_DETECTOR_BENCHMARKS(BM_FastLineDetector);
#endif

KYR_DETECTOR_BENCHMARKS(BM_LineDetection);
KYR_DETECTOR_BENCHMARKS(BM_LineSegmentDetector);

// Real photographs of facades, boxes and printed grids: the folder named by
// KYR_LINE_PHOTOS, else the sample pictures of OpenCV's documentation
// (Debian package opencv-doc), when installed. Nothing of them is kept here.
const char* const kPhotos[] = {"building.jpg", "leuvenA.jpg",  "leuvenB.jpg", "box.png",    "box_in_scene.png",
                               "left01.jpg",   "left02.jpg",   "left03.jpg",  "sudoku.png", "home.jpg"};

std::filesystem::path photoFolder()
{
    const char* given = std::getenv("KYR_LINE_PHOTOS");
    return given && *given ? std::filesystem::path(given) : "/usr/share/doc/opencv-doc/examples/data";
}

const std::vector<cv::Mat>& photos()
{
    static const std::vector<cv::Mat> loaded = [] {
        std::vector<cv::Mat> out;
        for (const char* name : kPhotos) {
            const cv::Mat grey = cv::imread((photoFolder() / name).string(), cv::IMREAD_GRAYSCALE);
            if (!grey.empty()) out.push_back(grey);
        }
        return out;
    }();
    return loaded;
}

std::vector<LineSeg2d> toSegments(const std::vector<cv::Vec4f>& lines)
{
    std::vector<LineSeg2d> out;
    for (const cv::Vec4f& l : lines) out.push_back({l[0], l[1], l[2], l[3], 1});
    return out;
}

std::vector<LineSeg2d> lsdOf(const cv::Mat& grey)
{
    std::vector<cv::Vec4f> lines;
    cv::createLineSegmentDetector()->detect(grey, lines);
    return toSegments(lines);
}

// Grey noise about mid-grey (sigma 25), where no detector should find a segment.
const cv::Mat& noiseImage()
{
    static const cv::Mat m = [] {
        cv::Mat n(480, 640, CV_8U);
        cv::RNG rng(3);
        rng.fill(n, cv::RNG::NORMAL, 128, 25);
        return n;
    }();
    return m;
}

// Segments of 30 pixels and more that lie on no edge of the photograph: at
// fewer than half of their pixels (one sample a pixel) is there, within 1.5
// pixels across, a Sobel gradient of at least 40 (a step of about 10 grey
// levels) within 25 degrees of the segment's normal. Checked on the picture
// itself, so it holds for any detector.
int offEdgeSegments(const cv::Mat& grey, const std::vector<LineSeg2d>& segments)
{
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_32F, 1, 0, 3);
    cv::Sobel(grey, gy, CV_32F, 0, 1, 3);
    const double minCos = std::cos(25.0 * CV_PI / 180.0);
    int off = 0;
    for (const LineSeg2d& l : segments) {
        const double len = l.length();
        if (len < 30.0) continue;
        const cv::Point2d u((l.x2 - l.x1) / len, (l.y2 - l.y1) / len), nrm(-u.y, u.x);
        const int n = static_cast<int>(len);
        int on = 0;
        for (int i = 0; i < n; ++i) {
            const cv::Point2d p = cv::Point2d(l.x1, l.y1) + (i + 0.5) * u;
            bool hit = false;
            for (double t = -1.5; t <= 1.5 && !hit; t += 0.5) {
                const cv::Point q(cvRound(p.x + t * nrm.x), cvRound(p.y + t * nrm.y));
                if (q.x < 0 || q.y < 0 || q.x >= grey.cols || q.y >= grey.rows) continue;
                const double x = gx.at<float>(q), y = gy.at<float>(q), m = std::hypot(x, y);
                hit = m >= 40.0 && std::abs(x * nrm.x + y * nrm.y) >= minCos * m;
            }
            on += hit;
        }
        off += 2 * on < n;
    }
    return off;
}

// The detectors run on the photographs. Beside our defaults, three settings
// for comparison that confirm the segments on fewer pyramid levels than the
// default's four (required scale mask 3: levels 0 and 1; 1: level 0 only,
// with the default Canny thresholds and with the lower one raised to 80).
enum class PhotoDetector { Ours, Lsd, FastLineDetector, OursLevels01, OursLevel0, OursLevel0Canny80 };

// The detectors over all photographs per iteration. Counters: against LSD's
// segments of 30 pixels and more, the share of their length that lies within
// 2 pixels and 2 degrees of a segment of the detector's ("lsd_length_found"),
// the share of the detector's own segments of 30 pixels and more that lies
// so near one of LSD's ("lsd_precision") and the length that lies near none
// ("unconfirmed_px", per photograph; mostly true edges that LSD marks a few
// pixels aside or only in pieces shorter than 30 pixels), the segments that lie
// on no edge of the picture ("off_edge_segments", offEdgeSegments) and the
// segments found in noise.
void BM_PhotoLines(benchmark::State& state, PhotoDetector detector)
{
    const std::vector<cv::Mat>& set = photos();
    if (set.empty()) {
        state.SkipWithError(("skipped: no photographs in " + photoFolder().string()).c_str());
        return;
    }
    std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>> frames;
    for (const cv::Mat& grey : set) {
        frames.push_back(EdgeTest::frameOf(grey));
        frames.back()->undistTrackingPyramid();
    }
    const auto detect = [&](Tamv6m2p4i30t0::Frame* frame, const cv::Mat& grey) {
        std::vector<LineSeg2d> out;
        switch (detector) {
        case PhotoDetector::Lsd: out = lsdOf(grey); break;
        case PhotoDetector::FastLineDetector: {
#ifdef KYR_HAVE_XIMGPROC
            std::vector<cv::Vec4f> lines;
            cv::ximgproc::createFastLineDetector()->detect(grey, lines);
            out = toSegments(lines);
#endif
            break;
        }
        default: {
            Kyr::Edges::LineDetection ours;
            if (detector == PhotoDetector::OursLevels01) ours.params.requiredScaleMask = 3;
            if (detector == PhotoDetector::OursLevel0 || detector == PhotoDetector::OursLevel0Canny80)
                ours.params.requiredScaleMask = 1;
            if (detector == PhotoDetector::OursLevel0Canny80) ours.params.cannyLow = 80.0;
            ours.globalLineDetect(frame, out, {}, {});
        }
        }
        return out;
    };
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::size_t i = 0; i < set.size(); ++i) found += detect(frames[i].get(), set[i]).size();
    }
    EdgeTest::Coverage total;
    int offEdge = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const std::vector<LineSeg2d> mine = detect(frames[i].get(), set[i]);
        total.add(EdgeTest::coverage(mine, lsdOf(set[i]), 30.0, 2.0, 2.0));
        offEdge += offEdgeSegments(set[i], mine);
    }
    const auto noise = EdgeTest::frameOf(noiseImage());
    noise->undistTrackingPyramid();
    const std::size_t inNoise = detect(noise.get(), noiseImage()).size();
    state.counters["photos"] = static_cast<double>(set.size());
    state.counters["segments"] = static_cast<double>(found);
    state.counters["lsd_length_found"] = total.recall();
    state.counters["lsd_precision"] = total.precision();
    state.counters["unconfirmed_px"] = (total.detectedLength - total.coveredDetected) / static_cast<double>(set.size());
    state.counters["noise_segments"] = static_cast<double>(inNoise);
    state.counters["off_edge_segments"] = static_cast<double>(offEdge);
}
BENCHMARK_CAPTURE(BM_PhotoLines, ours, PhotoDetector::Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PhotoLines, ours_levels_0_1, PhotoDetector::OursLevels01)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PhotoLines, ours_level_0, PhotoDetector::OursLevel0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PhotoLines, ours_level_0_canny80, PhotoDetector::OursLevel0Canny80)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PhotoLines, lsd, PhotoDetector::Lsd)->Unit(benchmark::kMillisecond);
#ifdef KYR_HAVE_XIMGPROC
BENCHMARK_CAPTURE(BM_PhotoLines, fast_line_detector, PhotoDetector::FastLineDetector)->Unit(benchmark::kMillisecond);
#endif

// Control points along the box edges of a frame and of the frame moved by (2.4, -1.3).
struct FlowCase {
    std::vector<cv::Mat> prev, next;
    std::vector<cv::Point2f> points;
    std::vector<cv::Vec2f> dirs;

    FlowCase(cv::Size size, std::size_t count)
    {
        const EdgeTest::PolygonImage scene = EdgeTest::boxScene(size, 7);
        const cv::Mat a = scene.image(2.0);
        const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2.4, 0, 1, -1.3);
        cv::Mat b;
        cv::warpAffine(a, b, m, a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
        const cv::Size win(21, 21);
        cv::buildOpticalFlowPyramid(a, prev, win, 3, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
        cv::buildOpticalFlowPyramid(b, next, win, 3, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
        const auto& edges = scene.edges();
        for (std::size_t i = 0; points.size() < count; ++i) {
            const LineSeg2d& e = edges[i % edges.size()];
            const double t = static_cast<double>(i / edges.size() % 20 + 0.5) / 20.0;
            points.emplace_back(static_cast<float>(e.x1 + t * (e.x2 - e.x1)), static_cast<float>(e.y1 + t * (e.y2 - e.y1)));
            const float len = static_cast<float>(e.length());
            dirs.emplace_back(static_cast<float>(e.x2 - e.x1) / len, static_cast<float>(e.y2 - e.y1) / len);
        }
    }
};

const cv::TermCriteria kLineCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);

void BM_FlowForwardBackwardOnLines(benchmark::State& state)
{
    const FlowCase c(sizeOf(state), static_cast<std::size_t>(state.range(2)));
    std::vector<unsigned char> status;
    for (auto _ : state) {
        std::vector<cv::Point2f> next = c.points;
        Kyr::Edges::OptFlow::trackFwdBwdOnLines(c.prev, c.next, c.points, next, c.dirs, status, {21, 21}, 3,
                                                kLineCriteria, 1e-4);
        benchmark::DoNotOptimize(next.data());
    }
}

void BM_FlowPlainPyrLK(benchmark::State& state)
{
    const FlowCase c(sizeOf(state), static_cast<std::size_t>(state.range(2)));
    std::vector<unsigned char> status;
    std::vector<float> err;
    for (auto _ : state) {
        std::vector<cv::Point2f> next = c.points;
        cv::calcOpticalFlowPyrLK(c.prev, c.next, c.points, next, status, err, {21, 21}, 3, kLineCriteria,
                                 cv::OPTFLOW_USE_INITIAL_FLOW, 1e-4);
        benchmark::DoNotOptimize(next.data());
    }
}

// The tracker's third sub-pixel method: the gradient-magnitude pyramid of the
// next frame, then the refinement of every point on level 0.
void BM_GradientMagnitudeRefinement(benchmark::State& state)
{
    const FlowCase c(sizeOf(state), static_cast<std::size_t>(state.range(2)));
    std::vector<cv::Point2f> start;
    for (const cv::Point2f& p : c.points) start.push_back(p + cv::Point2f(2.4f, -1.3f));
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.0001);
    for (auto _ : state) {
        std::vector<cv::Mat> gradient;
        Kyr::Edges::OptFlow::buildGradientMagnitudePyramid(c.next, gradient, {3, 3}, 0);
        std::vector<cv::Point2f> next = start;
        std::vector<unsigned char> status(next.size(), 1);
        Kyr::Edges::OptFlow::maximizeSimilarityAndGradient(c.prev, c.next, gradient, c.points, next, status, {21, 21},
                                                           {3, 3}, 0, 1000.0, crit);
        benchmark::DoNotOptimize(next.data());
    }
}

BENCHMARK(BM_FlowForwardBackwardOnLines)->Args({1280, 1024, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientMagnitudeRefinement)->Args({1280, 1024, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowPlainPyrLK)->Args({1280, 1024, 3000})->Unit(benchmark::kMillisecond);

} // namespace
