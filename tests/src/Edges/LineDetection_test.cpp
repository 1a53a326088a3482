#include "src/Edges/LineDetection.h"

#include "tests/support/SyntheticEdges.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <sstream>

using Kyr::Edges::LineDetection;
using Kyr::Edges::LineSeg2d;

namespace {

LineSeg2d seg(double x1, double y1, double x2, double y2, int mask = 1) { return {x1, y1, x2, y2, mask}; }

// A bright rectangle on a dark background.
EdgeTest::PolygonImage rectangleScene()
{
    EdgeTest::PolygonImage scene({320, 240}, 50);
    scene.fill(EdgeTest::rect(60.3, 50.6, 180, 120), 190);
    return scene;
}

std::vector<LineSeg2d> detect(const cv::Mat& image, const cv::Mat& mask = {}, cv::Rect roi = {},
                              std::vector<LineSeg2d> out = {})
{
    const auto frame = EdgeTest::frameOf(image);
    LineDetection detector;
    detector.globalLineDetect(frame.get(), out, mask, roi);
    return out;
}

} // namespace

TEST(LineSeg2d, ComparisonTextAndAngle)
{
    EXPECT_TRUE(seg(0, 0, 10, 0).approxEqual(seg(10, 0, 0, 0), 1.0)); // swapped end points
    EXPECT_FALSE(seg(0.6, 0, 10, 0).approxEqual(seg(0, 0, 10, 0), 1.0));
    EXPECT_TRUE(seg(0.6, 0, 10, 0).approxEqual(seg(0, 0, 10, 0), 0.5));
    EXPECT_FALSE(seg(0, 0, 10, 0).approxEqual(seg(0, 0, 0, 10), 1.0));

    std::ostringstream os;
    os << seg(1, 2, 3, 4);
    EXPECT_EQ(os.str(), "LineSeg2d(1.0, 2.0,    3.0, 4.0)");
    os << ' ' << 2.25; // the stream keeps fixed notation with one digit
    EXPECT_EQ(os.str(), "LineSeg2d(1.0, 2.0,    3.0, 4.0) 2.2");

    constexpr double kPi = 3.14159265358979323846;
    EXPECT_NEAR(seg(0, 0, 10, 0).angle(), kPi, 1e-12); // in (0, pi]
    EXPECT_NEAR(seg(10, 0, 0, 0).angle(), kPi, 1e-12);
    EXPECT_NEAR(seg(0, 0, 10, 10).angle(), kPi / 4, 1e-12);
    EXPECT_NEAR(seg(0, 0, 3, 4).length(), 5.0, 1e-12);
}

TEST(LineDetection, PresetsAndOptionsOfTheParameters)
{
    struct Case {
        LineDetection::Parameters p;
        bool approx, breakStrips, fit;
    };
    const Case cases[] = {
        {LineDetection::Parameters::default_douglasP(), false, false, false},
        {LineDetection::Parameters::default_approx_douglasP(), true, false, false},
        {LineDetection::Parameters::default_break_douglasP(), false, true, false},
        {LineDetection::Parameters::default_break_douglasPLineFit(), false, true, true},
        {LineDetection::Parameters::default_approx_break_douglasP(), true, true, false},
        {LineDetection::Parameters::default_approx_break_douglasPLineFit(), true, true, true},
        {LineDetection::Parameters(), false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p.approxPolygons, c.approx);
        EXPECT_EQ(c.p.breakEdgestrips, c.breakStrips);
        EXPECT_EQ(c.p.lineFit, c.fit);
        EXPECT_FALSE(c.p.subpixRefine);
    }
    // Without a plug-in the option defaults hold.
    const LineDetection::Parameters p;
    EXPECT_EQ(p.cannyLow, 60.0);
    EXPECT_EQ(p.cannyRatio, 3.0);
    EXPECT_EQ(p.growMinMagnitude, 200.0);
    EXPECT_NEAR(p.growMaxAngle, 10.0 * 0.017453292519943295, 1e-15);
}

TEST(LineDetection, FindsTheSidesOfARectangle)
{
    const EdgeTest::PolygonImage scene = rectangleScene();
    const std::vector<LineSeg2d> found = detect(scene.image(2.0));
    const EdgeTest::Score s = EdgeTest::score(found, scene.edges());
    EXPECT_EQ(s.matched, 4);
    EXPECT_EQ(s.detections, 4);
    for (const LineSeg2d& d : found) EXPECT_EQ(d.scaleMask, 15) << d; // an edge on all four levels
}

TEST(LineDetection, MaskRegionAndEarlierSegments)
{
    const EdgeTest::PolygonImage scene = rectangleScene();
    const cv::Mat img = scene.image(2.0);
    EXPECT_TRUE(detect(img, cv::Mat::zeros(img.size(), CV_8UC1)).empty());
    EXPECT_EQ(detect(img, cv::Mat(img.size(), CV_8UC1, cv::Scalar(255))).size(), 4u);
    EXPECT_EQ(detect(img, {}, cv::Rect(0, 0, 0, 100)).size(), 4u); // no area: the whole image
    // A mask that does not fit the image detects nothing instead of failing.
    EXPECT_TRUE(detect(img, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255))).empty());
    // The left side only: the region clears edges the mask allows.
    const std::vector<LineSeg2d> left = detect(img, cv::Mat(img.size(), CV_8UC1, cv::Scalar(255)), {0, 0, 100, 240});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NEAR(left[0].x1, 60.3, 0.5);
    EXPECT_NEAR(left[0].x2, 60.3, 0.5);
    // Earlier segments stay in front of the new ones (and pass the level test too).
    const std::vector<LineSeg2d> appended = detect(img, {}, {}, {seg(60.3, 80, 60.3, 120)});
    ASSERT_EQ(appended.size(), 5u);
    EXPECT_EQ(appended[0].y2, 120.0);
    EXPECT_EQ(appended[0].scaleMask, 15);
}

TEST(LineDetection, RegionsReachingBeyondTheImage)
{
    // The rectangle's sides lie at x = 60.3 and 240.3, y = 50.6 and 170.6.
    struct Case {
        const char* what;
        cv::Rect roi;
        std::size_t found;
        double x, y; // the end point the one segment found must start near (-1: not checked)
    };
    const Case cases[] = {
        {"left part, beyond the top left corner", {-50, -60, 150, 400}, 1, 60.3, -1},
        {"lower part, beyond the bottom", {0, 120, 320, 500}, 1, -1, 170.6},
        {"upper part, beyond the top", {0, -100, 320, 200}, 1, -1, 50.6},
        {"right strip without edges, beyond the right", {300, 0, 100, 240}, 0, -1, -1},
        {"wholly outside", {-10, -10, 5, 5}, 0, -1, -1},
    };
    const cv::Mat img = rectangleScene().image(2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LineSeg2d> found = detect(img, {}, c.roi);
        ASSERT_EQ(found.size(), c.found);
        if (c.x >= 0) {
            EXPECT_NEAR(found[0].x1, c.x, 0.5);
        }
        if (c.y >= 0) {
            EXPECT_NEAR(found[0].y1, c.y, 0.5);
        }
    }
}

// The detector reuses its buffers: one detector run over frames of different
// sizes, contents, masks and settings must find exactly what a new detector
// finds on each.
TEST(LineDetection, AReusedDetectorFindsWhatANewOneFinds)
{
    struct Run {
        const char* what;
        cv::Mat image;
        cv::Mat mask;
        cv::Rect roi;
        LineDetection::Parameters params;
    };
    const cv::Mat rect = rectangleScene().image(2.0);
    const cv::Mat boxes = EdgeTest::boxScene({640, 480}, 5).image(3.0);
    cv::Mat noise(240, 320, CV_8UC1);
    cv::RNG(4).fill(noise, cv::RNG::NORMAL, 128, 40); // bent contours everywhere
    cv::Mat holed(rect.size(), CV_8UC1, cv::Scalar(255));
    cv::circle(holed, {150, 110}, 60, cv::Scalar(0), -1);
    LineDetection::Parameters closed;
    closed.closingIterations = 1;
    LineDetection::Parameters refined = LineDetection::Parameters::default_approx_break_douglasPLineFit();
    refined.subpixRefine = true;
    LineDetection::Parameters levelZeroOnly;
    levelZeroOnly.scaleSpace = false;
    const Run runs[] = {
        {"boxes", boxes, {}, {}, {}},
        {"rectangle", rect, {}, {}, {}},
        {"rectangle, mask and region", rect, holed, {20, 10, 250, 200}, {}},
        {"noise", noise, {}, {}, {}},
        {"boxes, closing", boxes, {}, {}, closed},
        {"boxes, cleaned and refined", boxes, {}, {}, refined},
        {"flat", cv::Mat(100, 90, CV_8UC1, cv::Scalar(80)), {}, {}, {}},
        {"rectangle, level 0 only", rect, {}, {}, levelZeroOnly},
        {"boxes again", boxes, {}, {}, {}},
    };
    LineDetection reused;
    std::size_t total = 0;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        const auto frame = EdgeTest::frameOf(r.image);
        LineDetection fresh;
        fresh.params = r.params;
        reused.params = r.params;
        std::vector<LineSeg2d> expected, got;
        fresh.globalLineDetect(frame.get(), expected, r.mask, r.roi);
        reused.globalLineDetect(frame.get(), got, r.mask, r.roi);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x1, expected[i].x1);
            EXPECT_EQ(got[i].y1, expected[i].y1);
            EXPECT_EQ(got[i].x2, expected[i].x2);
            EXPECT_EQ(got[i].y2, expected[i].y2);
            EXPECT_EQ(got[i].scaleMask, expected[i].scaleMask);
        }
        EXPECT_EQ(cv::norm(reused.cannyImg, fresh.cannyImg, cv::NORM_INF), 0.0);
        total += got.size();
    }
    EXPECT_GT(total, 40u); // the runs do find segments, so the comparison means something
}

TEST(LineDetection, EdgeImagesOfAnEarlierDetectionStayAsTheyWere)
{
    EdgeTest::PolygonImage other({320, 240}, 50);
    other.fill(EdgeTest::rect(80.2, 70.7, 150, 100), 190);
    EdgeTest::PolygonImage barred = rectangleScene();
    barred.fill(EdgeTest::rect(150.2, 80, 2, 60), 50); // edges 2 pixels apart, which closing joins
    const auto first = EdgeTest::frameOf(barred.image(2.0)), second = EdgeTest::frameOf(other.image(2.0));
    for (const int closingIterations : {0, 2}) {
        SCOPED_TRACE(closingIterations);
        LineDetection detector;
        detector.params.closingIterations = closingIterations;
        std::vector<LineSeg2d> out;
        detector.globalLineDetect(first.get(), out, {}, {});
        const cv::Mat edges = detector.cannyImg, levelZero = detector.cannyImgLevel0;
        const cv::Mat edgesBefore = edges.clone(), levelZeroBefore = levelZero.clone();
        ASSERT_GT(cv::countNonZero(edges), 0);
        // Closing fills the bar in cannyImg, not in the level-0 edges.
        if (closingIterations > 0) {
            EXPECT_GT(cv::countNonZero(edges), cv::countNonZero(levelZero));
        }
        for (int i = 0; i < 3; ++i) detector.globalLineDetect(second.get(), out, {}, {});
        EXPECT_EQ(cv::norm(edges, edgesBefore, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(levelZero, levelZeroBefore, cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(detector.cannyImg, edges, cv::NORM_INF), 0.0); // the later frame's edges
        // A later detection that fails on its mask keeps the level-0 edges it had.
        const cv::Mat kept = detector.cannyImgLevel0.clone();
        detector.globalLineDetect(first.get(), out, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), {});
        EXPECT_EQ(cv::countNonZero(detector.cannyImg), 0);
        EXPECT_EQ(cv::norm(detector.cannyImgLevel0, kept, cv::NORM_INF), 0.0);
    }
}

TEST(LineDetection, ShapesAndLengths)
{
    // An L: six sides of 40 to 120 pixels, each found up to its corners.
    EdgeTest::PolygonImage ell({320, 240}, 40);
    ell.fill({{60, 40}, {100, 40}, {100, 120}, {180, 120}, {180, 160}, {60, 160}}, 200);
    const EdgeTest::Score l = EdgeTest::score(detect(ell.image(1.5)), ell.edges(), 30.0, 3.0);
    EXPECT_EQ(l.truths, 6);
    EXPECT_EQ(l.matched, 6);
    EXPECT_EQ(l.detections, 6);
    // A 20-pixel square: too short for the output.
    EdgeTest::PolygonImage small({200, 160}, 40);
    small.fill(EdgeTest::rect(90, 70, 20, 20), 200);
    EXPECT_TRUE(detect(small.image(1.0)).empty());
    // Nothing in a flat image or an empty frame.
    EXPECT_TRUE(detect(cv::Mat(120, 160, CV_8UC1, cv::Scalar(99))).empty());
    LineDetection detector;
    std::vector<LineSeg2d> none;
    detector.globalLineDetect(nullptr, none, {}, {});
    detector.globalLineDetect(EdgeTest::frameOf(cv::Mat()).get(), none, {}, {});
    EXPECT_TRUE(none.empty());
}

TEST(LineDetection, EveryPipelineVariantFindsTheRectangle)
{
    const EdgeTest::PolygonImage scene = rectangleScene();
    const auto frame = EdgeTest::frameOf(scene.image(2.0));
    for (LineDetection::Parameters p :
         {LineDetection::Parameters::default_douglasP(), LineDetection::Parameters::default_approx_douglasP(),
          LineDetection::Parameters::default_break_douglasP(), LineDetection::Parameters::default_approx_break_douglasP(),
          LineDetection::Parameters::default_approx_break_douglasPLineFit()}) {
        for (const bool subpix : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.approxPolygons << p.breakEdgestrips << p.lineFit << subpix);
            p.subpixRefine = subpix;
            LineDetection detector;
            detector.params = p;
            std::vector<LineSeg2d> out;
            detector.globalLineDetect(frame.get(), out, {}, {});
            EXPECT_EQ(EdgeTest::score(out, scene.edges()).matched, 4);
        }
    }
}

TEST(LineDetection, KeepingTheBestSegments)
{
    const auto lengths = [](const std::vector<LineSeg2d>& v) {
        std::vector<double> out;
        for (const LineSeg2d& s : v) out.push_back(s.length());
        return out;
    };
    std::vector<LineSeg2d> v = {seg(0, 0, 10, 0, 15), seg(0, 0, 20, 0, 7), seg(0, 0, 30, 0, 15), seg(0, 0, 40, 0, 1)};
    LineDetection::keepNBestLines(v, 2);
    EXPECT_EQ(lengths(v), (std::vector<double>{10, 30})); // the two of mask 15, in their order
    v = {seg(0, 0, 10, 0), seg(0, 0, 30, 0), seg(0, 0, 20, 0)};
    LineDetection::keepNBestLines(v, 1);
    EXPECT_EQ(lengths(v), std::vector<double>{30});
    v = {seg(0, 0, 10, 0, 3), seg(0, 0, 30, 0, 3), seg(0, 0, 20, 0, 3), seg(0, 0, 50, 0, 1)};
    LineDetection::keepNBestLines(v, 2);
    EXPECT_EQ(lengths(v), (std::vector<double>{30, 20})); // longest first when more remain
    v = {seg(0, 0, 10, 0), seg(0, 0, 30, 0)};
    LineDetection::keepNBestLines(v, 5);
    EXPECT_EQ(v.size(), 2u);
    LineDetection::keepNBestLines(v, 0);
    EXPECT_TRUE(v.empty());
    v = {seg(0, 0, 10, 0, -1), seg(0, 0, 30, 0, 0x7fffffff), seg(0, 0, 20, 0, 3)};
    LineDetection::keepNBestLines(v, 1); // a negative mask is never "higher"
    EXPECT_EQ(lengths(v), std::vector<double>{30});
}

TEST(LineDetection, ScaleSpaceNeedsAnEdgeOnEveryLevel)
{
    // A wide step and a two-pixel line: the line fades on the coarse levels.
    cv::Mat img(240, 320, CV_8UC1, cv::Scalar(60));
    img.colRange(200, 320).setTo(200);
    img(cv::Rect(60, 40, 2, 160)).setTo(200);
    const auto frame = EdgeTest::frameOf(img);
    LineDetection detector;
    std::vector<LineSeg2d> lines = {seg(199.5, 40, 199.5, 200), seg(60.5, 40, 60.5, 200), seg(10, 10, 10, 10)};
    detector.params.requiredScaleMask = 0;
    detector.scaleSpaceAnalysis(frame.get(), lines, {});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].scaleMask, 15);
    EXPECT_EQ(lines[1].scaleMask & 1, 1);
    EXPECT_EQ(lines[1].scaleMask & 8, 0);
    EXPECT_EQ(lines[2].scaleMask, 15); // a single pixel is always confirmed
    detector.params.requiredScaleMask = 15;
    detector.scaleSpaceAnalysis(frame.get(), lines, {});
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x1, 199.5);
    // Counting levels instead of requiring them.
    lines = {seg(199.5, 40, 199.5, 200), seg(60.5, 40, 60.5, 200)};
    detector.params.requiredScaleMask = 0;
    detector.params.minScaleCount = 4;
    detector.scaleSpaceAnalysis(frame.get(), lines, {});
    EXPECT_EQ(lines.size(), 1u);
}

TEST(LineDetection, GrowingAlongTheEdge)
{
    // The step edge runs from y = 20 to y = 140; the segment covers 50 to 90.
    cv::Mat img(160, 200, CV_8UC1, cv::Scalar(50));
    img(cv::Rect(100, 20, 100, 120)).setTo(200);
    const auto frame = EdgeTest::frameOf(img);
    const cv::Mat gradient = frame->undistEnhancedGradient();
    LineDetection detector;
    LineSeg2d s = seg(99.5, 50, 99.5, 90);
    detector.growLineAtEndpoints(s, gradient);
    EXPECT_NEAR(s.y1, 21, 2.0);
    EXPECT_NEAR(s.y2, 139, 2.0);
    EXPECT_EQ(s.x1, 99.5);
    // Too short to grow; a direction across the edge does not grow.
    LineSeg2d shortOne = seg(99.5, 50, 99.5, 59);
    detector.growLineAtEndpoints(shortOne, gradient);
    EXPECT_EQ(shortOne.y2, 59);
    cv::Point2d p(99.5, 70);
    detector.growLineAtEndpoint(p, {1, 0}, gradient);
    EXPECT_EQ(p, cv::Point2d(99.5, 70));
    detector.growLineAtEndpoint(p, {0, 0}, gradient); // no direction
    EXPECT_EQ(p, cv::Point2d(99.5, 70));
}

TEST(LineDetection, SubPixelRefinementAcrossTheSegment)
{
    EdgeTest::PolygonImage scene({160, 120}, 50);
    scene.fill(EdgeTest::rect(79.3, -5, 100, 130), 200);
    const cv::Mat img = scene.image();
    cv::Mat gx, gy, both;
    cv::Scharr(img, gx, CV_16S, 1, 0);
    cv::Scharr(img, gy, CV_16S, 0, 1);
    cv::merge(std::vector<cv::Mat>{gx, gy}, both);
    struct Case {
        LineSeg2d s;
        bool twoChannel;
    };
    for (const Case& c : {Case{seg(78.3, 20, 78.3, 100), false}, Case{seg(80.5, 20, 79.0, 100), true},
                          Case{seg(79.8, 30, 78.6, 45), true}}) {
        LineSeg2d s = c.s;
        LineDetection::refineLinesegSubpix(c.twoChannel ? both : gx, gy, s, 1.0, 2, 4);
        // Onto the column of the strongest gradient (interpolated gradients peak on pixels).
        EXPECT_NEAR(s.x1, 79.0, 0.1) << c.s;
        EXPECT_NEAR(s.x2, 79.0, 0.1) << c.s;
    }
    // Nothing to find on a flat image; too short to refine.
    const cv::Mat flat(120, 160, CV_16SC2, cv::Scalar::all(0));
    LineSeg2d s3 = seg(30.25, 20, 31, 100);
    LineDetection::refineLinesegSubpix(flat, {}, s3, 1.0, 2, 4);
    EXPECT_TRUE(s3.approxEqual(seg(30.25, 20, 31, 100), 1e6));
    LineSeg2d s4 = seg(78.5, 20, 78.5, 24);
    LineDetection::refineLinesegSubpix(gx, gy, s4, 1.0, 2, 4);
    EXPECT_EQ(s4.x1, 78.5);
}

TEST(LineDetection, ParabolicEdgePeaks)
{
    // A blurred edge at x = 40.3 in the enhanced image of a frame.
    EdgeTest::PolygonImage scene({120, 80}, 60);
    scene.fill(EdgeTest::rect(40.3, -5, 100, 90), 200);
    const auto frame = EdgeTest::frameOf(scene.image());
    const cv::Mat gradient = frame->undistEnhancedGradient();
    const cv::Vec2d normal(1, 0);
    std::vector<cv::Point2f> pts = {{40, 30}, {41, 31}, {38, 32}, {20, 33}, {0.2f, 34}};
    LineDetection::refineEdgePointsParabolic(gradient, pts, normal, 2);
    ASSERT_EQ(pts.size(), 3u); // no peak near x = 20; too close to the border
    for (const cv::Point2f& p : pts) EXPECT_NEAR(p.x, 40.3f, 0.25f);
    EXPECT_EQ(pts[2].y, 32.0f);
    // Largest shift 0: only points that are peaks themselves stay, moving by less than half a pixel.
    std::vector<cv::Point2f> strict = {{40, 30}, {42, 30}};
    LineDetection::refineEdgePointsParabolic(gradient, strict, normal, 0);
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_LT(std::abs(strict[0].x - 40.0f), 0.5f);
    // A gradient without a buffer around it: samples beyond it erase the point.
    const cv::Mat bare = gradient.clone();
    std::vector<cv::Point2f> atBorder = {{1.4f, 30}, {40, 30}};
    LineDetection::refineEdgePointsParabolic(bare, atBorder, {-1, 0}, 2);
    EXPECT_EQ(atBorder.size(), 1u);
}

TEST(LineDetection, DiagnosticDrawing)
{
    LineDetection detector;
    const cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(80));
    cv::Mat edges = cv::Mat::zeros(grey.size(), CV_8UC1);
    edges.at<uchar>(5, 6) = 255;
    const cv::Mat shown = detector.showEdgeImg(grey, edges, "test");
    EXPECT_EQ(shown.at<cv::Vec3b>(5, 6), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(shown.at<cv::Vec3b>(5, 7), cv::Vec3b(80, 80, 80));
    cv::Mat colour(40, 40, CV_8UC3, cv::Scalar::all(0));
    detector.showLineSegs(colour, {seg(2, 2, 30, 2), seg(2, 10, 30, 10)});
    EXPECT_NE(colour.at<cv::Vec3b>(2, 10), colour.at<cv::Vec3b>(10, 10)); // a colour per segment
    EXPECT_NE(colour.at<cv::Vec3b>(2, 10), cv::Vec3b(0, 0, 0));
}
