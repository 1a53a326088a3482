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

#include <iostream>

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
