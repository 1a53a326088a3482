// Detection and line flow scored against exact synthetic edges and motion,
// side by side with the public detectors and the library's plain tracker.
// Segments count from 30 pixels on; a detection matches an edge when both end
// points lie within 2 pixels and the directions within 1 degree.
#include "src/Edges/FlowErrorMeasures.h"
#include "src/Edges/LineDetection.h"
#include "src/Edges/OptFlow.h"
#include "tests/support/SyntheticEdges.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#ifdef KYR_HAVE_XIMGPROC
#include <opencv2/ximgproc/fast_line_detector.hpp>
#endif

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>

using Kyr::Edges::LineSeg2d;

namespace {

std::vector<LineSeg2d> toSegments(const std::vector<cv::Vec4f>& lines)
{
    std::vector<LineSeg2d> out;
    for (const cv::Vec4f& l : lines) out.push_back({l[0], l[1], l[2], l[3], 1});
    return out;
}

// Scores at the 2-pixel end-point tolerance and, for the ends that stop short
// of a corner, at 3 pixels.
struct Totals {
    EdgeTest::Score strict, loose;
    void add(const std::vector<LineSeg2d>& found, const std::vector<LineSeg2d>& truth)
    {
        for (auto [sum, tolerance] : {std::pair{&strict, 2.0}, std::pair{&loose, 3.0}}) {
            const EdgeTest::Score s = EdgeTest::score(found, truth, 30.0, tolerance);
            sum->truths += s.truths;
            sum->detections += s.detections;
            sum->matched += s.matched;
        }
    }
};

void report(const char* name, const Totals& t)
{
    std::cout << name << ": recall " << t.strict.recall() << " precision " << t.strict.precision() << " ("
              << t.strict.matched << " of " << t.strict.truths << " edges, " << t.strict.detections
              << " detections); within 3 px: recall " << t.loose.recall() << " precision " << t.loose.precision()
              << "\n";
}

} // namespace

TEST(LineDetectionAccuracy, BoxScenesAgainstThePublicDetectors)
{
    Totals ours, lsd, fld;
    const cv::Ptr<cv::LineSegmentDetector> lsdDetector = cv::createLineSegmentDetector();
    for (int seed = 1; seed <= 6; ++seed) {
        const EdgeTest::PolygonImage scene = EdgeTest::boxScene({640, 480}, seed);
        const cv::Mat image = scene.image(2.0, seed);
        const auto frame = EdgeTest::frameOf(image);
        Kyr::Edges::LineDetection detector;
        std::vector<LineSeg2d> found;
        detector.globalLineDetect(frame.get(), found, {}, {});
        ours.add(found, scene.edges());

        std::vector<cv::Vec4f> lines;
        lsdDetector->detect(image, lines);
        lsd.add(toSegments(lines), scene.edges());
#ifdef KYR_HAVE_XIMGPROC
        cv::ximgproc::createFastLineDetector()->detect(image, lines);
        fld.add(toSegments(lines), scene.edges());
#endif
    }
    report("line detection", ours);
    report("LSD", lsd);
#ifdef KYR_HAVE_XIMGPROC
    report("FastLineDetector", fld);
#endif
    // The ends stop up to about 2 pixels short of sharp corners, where the
    // gradient turns: a few fall just outside the strict tolerance.
    EXPECT_GE(ours.strict.recall(), 0.9);
    EXPECT_GE(ours.strict.precision(), 0.85);
    EXPECT_GE(ours.loose.recall(), 0.98);
    EXPECT_GE(ours.loose.precision(), 0.95);
}

namespace {

// Real photographs of facades, boxes and printed grids: the folder named by
// KYR_LINE_PHOTOS, else the sample pictures of OpenCV's documentation
// (Debian package opencv-doc), when installed.
std::vector<cv::Mat> photographs()
{
    const char* given = std::getenv("KYR_LINE_PHOTOS");
    const std::filesystem::path folder =
        given && *given ? std::filesystem::path(given) : "/usr/share/doc/opencv-doc/examples/data";
    std::vector<cv::Mat> out;
    for (const char* name : {"building.jpg", "leuvenA.jpg", "leuvenB.jpg", "box.png", "box_in_scene.png", "left01.jpg",
                             "left02.jpg", "left03.jpg", "sudoku.png", "home.jpg"}) {
        const cv::Mat grey = cv::imread((folder / name).string(), cv::IMREAD_GRAYSCALE);
        if (!grey.empty()) out.push_back(grey);
    }
    return out;
}

struct PhotoScore {
    EdgeTest::Coverage length;
    std::size_t inNoise = 0;
};

// Our detector, as `configure` sets it, against LSD's segments of 30 pixels
// and more (within 2 pixels and 2 degrees), and its segments in grey noise.
template <class Configure>
PhotoScore scoreOnPhotographs(const std::vector<cv::Mat>& photos, Configure configure)
{
    PhotoScore score;
    const cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector();
    const auto detect = [&](const cv::Mat& grey) {
        Kyr::Edges::LineDetection detector;
        configure(detector.params);
        std::vector<LineSeg2d> found;
        detector.globalLineDetect(EdgeTest::frameOf(grey).get(), found, {}, {});
        return found;
    };
    for (const cv::Mat& grey : photos) {
        std::vector<cv::Vec4f> lines;
        lsd->detect(grey, lines);
        score.length.add(EdgeTest::coverage(detect(grey), toSegments(lines), 30.0, 2.0, 2.0));
    }
    cv::Mat noise(480, 640, CV_8U);
    cv::RNG rng(3);
    rng.fill(noise, cv::RNG::NORMAL, 128, 25);
    score.inNoise = detect(noise).size();
    return score;
}

} // namespace

// Where the length that LSD finds on real photographs goes: the stages up to
// the length filter find over 80 % of LSD's long segments (0.81 measured),
// and the confirmation on all four pyramid levels keeps those that are edges
// at the coarse scales too (0.56 of LSD's length), dropping fine texture and
// thin lines, for a higher share of its own length on LSD's segments (0.79
// against 0.74 with level 0 alone). Neither finds a segment in noise.
TEST(LineDetectionAccuracy, RealPhotographsAgainstLsd)
{
    const std::vector<cv::Mat> photos = photographs();
    if (photos.empty()) GTEST_SKIP() << "no photographs (KYR_LINE_PHOTOS or the opencv-doc samples)";
    const PhotoScore defaults = scoreOnPhotographs(photos, [](auto&) {});
    const PhotoScore levelZero = scoreOnPhotographs(photos, [](auto& p) { p.requiredScaleMask = 1; });
    for (auto [name, s] : {std::pair{"defaults", &defaults}, std::pair{"confirmed on level 0 only", &levelZero}})
        std::cout << name << ": " << photos.size() << " photographs, LSD's long-segment length found "
                  << s->length.recall() << ", own length on LSD's segments " << s->length.precision() << ", "
                  << s->inNoise << " segments in noise\n";
    EXPECT_GE(levelZero.length.recall(), 0.8);
    EXPECT_GE(defaults.length.recall(), 0.5);
    EXPECT_GE(defaults.length.precision(), 0.75);
    EXPECT_GT(defaults.length.precision(), levelZero.length.precision() + 0.02);
    EXPECT_EQ(defaults.inNoise, 0u);
    EXPECT_EQ(levelZero.inNoise, 0u);
}

// Points along the box edges, tracked into the scene moved by a known affine
// motion, errors from the exact flow.
TEST(LineDetectionAccuracy, FlowOnLinesAgainstTheExactMotion)
{
    const EdgeTest::PolygonImage scene = EdgeTest::boxScene({640, 480}, 3);
    const cv::Mat a = scene.image(2.0, 1);
    const cv::Mat motion = cv::getRotationMatrix2D({320, 240}, 1.5, 1.01) + (cv::Mat_<double>(2, 3) << 0, 0, 3.2, 0, 0, -2.1);
    const cv::Mat b = [&] {
        cv::Mat out;
        cv::warpAffine(a, out, motion, a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
        return out;
    }();
    cv::Mat_<cv::Vec2f> truth(a.size());
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            const double* m0 = motion.ptr<double>(0);
            const double* m1 = motion.ptr<double>(1);
            truth(y, x) = cv::Vec2f(static_cast<float>(m0[0] * x + m0[1] * y + m0[2] - x),
                                    static_cast<float>(m1[0] * x + m1[1] * y + m1[2] - y));
        }
    std::vector<cv::Mat> pa, pb;
    cv::buildOpticalFlowPyramid(a, pa, {21, 21}, 3, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
    cv::buildOpticalFlowPyramid(b, pb, {21, 21}, 3, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);

    std::vector<cv::Point2f> points;
    std::vector<cv::Vec2f> dirs;
    for (const LineSeg2d& e : scene.edges()) {
        const double len = e.length();
        for (double t = 5; t < len - 5; t += 7) {
            points.emplace_back(static_cast<float>(e.x1 + t / len * (e.x2 - e.x1)), static_cast<float>(e.y1 + t / len * (e.y2 - e.y1)));
            dirs.emplace_back(static_cast<float>((e.x2 - e.x1) / len), static_cast<float>((e.y2 - e.y1) / len));
        }
    }
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    std::vector<cv::Point2f> ours = points, plain = points;
    std::vector<unsigned char> oursStatus, plainStatus;
    Kyr::Edges::OptFlow::trackFwdBwdOnLines(pa, pb, points, ours, dirs, oursStatus, {21, 21}, 3, crit, 1e-4);
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(pa, pb, points, plain, plainStatus, err, {21, 21}, 3, crit, cv::OPTFLOW_USE_INITIAL_FLOW, 1e-4);

    // Errors along and across each point's own line.
    const auto errorsOf = [&](const std::vector<cv::Point2f>& tracked, const std::vector<unsigned char>& status,
                              double& across, double& along, int& count) {
        across = along = 0.0;
        count = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            int n = 0;
            double ac = 0, al = 0;
            Kyr::Edges::FlowErrorMeasures::calcErrorsAvg({points[i]}, {tracked[i]}, {status[i]}, truth, n, nullptr,
                                                         nullptr, cv::Vec2d(dirs[i][0], dirs[i][1]), &al, &ac);
            if (n == 0) continue;
            ++count;
            across += ac;
            along += al;
        }
        across /= count;
        along /= count;
    };
    double oursAcross, oursAlong, plainAcross, plainAlong;
    int oursCount, plainCount;
    errorsOf(ours, oursStatus, oursAcross, oursAlong, oursCount);
    errorsOf(plain, plainStatus, plainAcross, plainAlong, plainCount);
    std::cout << "line flow: " << oursCount << " of " << points.size() << " tracked, mean error across " << oursAcross
              << " px, along " << oursAlong << " px\n";
    std::cout << "plain pyramidal LK: " << plainCount << " of " << points.size() << " tracked, mean error across "
              << plainAcross << " px, along " << plainAlong << " px\n";
    EXPECT_GE(oursCount, static_cast<int>(points.size() * 8 / 10));
    EXPECT_LT(oursAcross, 0.1);
}
