/*
 * Exercises the drawing helpers by examining the pixels they leave on black pictures: palette
 * colours, text placed at a point or at an anchor, and marker shapes. Most tests draw once, reduce
 * the result to the rectangle around its non-zero pixels and compare that with the expected
 * position. Returned sizes are checked against OpenCV's own text measurement or against textSize.
 * Ink rarely fills the measured text box exactly, so text positions are compared with a few pixels
 * of play, while marker boxes must match exactly.
 */
#include "src/DataStructures/RenderTools2d.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

TEST(RenderTools2d, ColourPerNumberFromAFixedPalette)
{
    // The 1024 colours repeat in both directions: -1 becomes 1023, and -2049 + 3 * 1024 is 1023
    // too. The plain % operator would give -1 for both and index before the palette.
    EXPECT_EQ(RenderTools::randomColor(-1), RenderTools::randomColor(1023));
    EXPECT_EQ(RenderTools::randomColor(1024), RenderTools::randomColor(0));
    EXPECT_EQ(RenderTools::randomColor(-2049), RenderTools::randomColor(1023));
    std::set<std::vector<double>> distinct;
    for (int i = 0; i < 1024; ++i) {
        const cv::Scalar c = RenderTools::randomColor(i);
        const double mean = (c[0] + c[1] + c[2]) / 3;
        // At least one channel lies 49 or more from the mean of the three, which keeps greys,
        // black and white out of the palette.
        EXPECT_GE(std::max({std::abs(c[0] - mean), std::abs(c[1] - mean), std::abs(c[2] - mean)}), 49.0) << i;
        distinct.insert({c[0], c[1], c[2]});
    }
    // A few repeated colours among the 1024 are tolerated.
    EXPECT_GT(distinct.size(), 1000u);
}

TEST(RenderTools2d, TextSizeAndPlacement)
{
    cv::Mat img(60, 200, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(RenderTools::drawText(img, Vek_1_1::String(L""), {5, 5}, cv::Scalar(255, 255, 255), 0.5, 1), cv::Size(0, 0));
    cv::Mat none;
    EXPECT_EQ(RenderTools::drawText(none, Vek_1_1::String(L"12"), {5, 5}, cv::Scalar(255, 255, 255), 0.5, 1), cv::Size(0, 0));

    int baseline = 0;
    const cv::Size one = cv::getTextSize("17", cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline);
    const cv::Size size = RenderTools::drawText(img, Vek_1_1::String(L"17"), {5, 5}, cv::Scalar(255, 255, 255), 0.5, 1);
    // The height includes the baseline, so descending letters fit in. The extra 1 in both
    // directions matches the thickness passed in.
    EXPECT_EQ(size, cv::Size(one.width + 1, one.height + baseline + 1));
    // Left and below the point: nothing above or left of it.
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(grey.rowRange(0, 5)), 0);
    // Columns 0 to 3 only, which leaves the stroke one column of play to the left of x = 5.
    EXPECT_EQ(cv::countNonZero(grey.colRange(0, 4)), 0);
    EXPECT_GT(cv::countNonZero(grey), 0);
    // Two lines (an empty one dropped) are twice as high.
    const cv::Size two = RenderTools::drawText(img, Vek_1_1::String(L"17\n\n17"), {5, 5}, cv::Scalar(255, 0, 0), 0.5, 1);
    // If the empty line kept its place, the block would be three times as high.
    EXPECT_EQ(two.height, 2 * size.height);
    EXPECT_EQ(two.width, size.width);
}

namespace {

cv::Rect inkBox(const cv::Mat& image)
{
    cv::Mat grey;
    // boundingRect takes every non-zero grey value as ink, so colour does not matter: pure red of
    // 255 becomes about 76. A picture without ink gives a rectangle of area 0.
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return cv::boundingRect(grey);
}

const cv::Scalar kWhite(255, 255, 255);

} // namespace

TEST(RenderTools2d, AnchoredTextSitsFivePixelsInsideTheCorner)
{
    cv::Mat img(200, 300, CV_8UC3, cv::Scalar::all(0));
    // Here 0x44 puts the block at the right and bottom edges, which the checks below measure.
    const cv::Size size = RenderTools::drawText(img, Vek_1_1::String(L"MW\nWM"), 0x44, 0x44, kWhite, 1.0, 1);
    ASSERT_GT(size.width, 0);
    const cv::Rect ink = inkBox(img);
    // The block's right edge (width - thickness of the measured box) and bottom stay 5 pixels in.
    EXPECT_LE(ink.x + ink.width, 300 - 5);
    // Glyphs may end a little before the measured box, so the ink's right edge may lie anywhere
    // from 291 to 295.
    EXPECT_GE(ink.x + ink.width, 300 - 5 - 4);
    EXPECT_LE(ink.y + ink.height, 200 - 5);
    // The capitals have no descenders, so the baseline space under the last line stays empty. Half
    // the block, one line's height, is allowed for it.
    EXPECT_GE(ink.y + ink.height, 200 - 5 - size.height / 2);
}

TEST(RenderTools2d, AnchoredTextShrinksInStepsOfATenthUntilItFits)
{
    const Vek_1_1::String text(L"a line that is far too wide for a small picture");
    struct Case {
        cv::Size image;
        const char* what;
    };
    // Sizes are width before height. The first picture is 200 pixels wide and limits the text by
    // its width, the second is only 12 high and limits it by its height.
    for (const Case& c : {Case{{200, 400}, "too wide"}, Case{{900, 12}, "too high: stops at 0.1"}}) {
        cv::Mat img(c.image, CV_8UC3, cv::Scalar::all(0));
        const cv::Size drawn = RenderTools::drawText(img, text, 0x11, 0x41, kWhite, 1.0, 1);
        double expected = 1.0;
        // Repeats the shrinking rule independently: the scale drops by 0.1 while the text is too
        // wide, or while it is too high and the scale is still above 0.1. The width has no such
        // lower limit.
        while (RenderTools::textSize(text, expected, 1).width > c.image.width ||
               (RenderTools::textSize(text, expected, 1).height > c.image.height && expected > 0.1))
            expected -= 0.1;
        EXPECT_EQ(drawn, RenderTools::textSize(text, expected, 1)) << c.what;
        EXPECT_LE(drawn.width, c.image.width) << c.what;
    }
}

TEST(RenderTools2d, NonAsciiTextIsRasterisedAndMeasuredAsXs)
{
    cv::Mat img(80, 300, CV_8UC3, cv::Scalar::all(0));
    const Vek_1_1::String text(L"Grüße \u00e9t\u00e9");
    const cv::Size size = RenderTools::drawText(img, text, {10, 10}, 0x41, cv::Scalar(0, 0, 255), 1.0, 1);
    // The text has nine characters, counting the space, and is measured as nine X. The size
    // therefore depends on the number of characters and not on their real shapes.
    EXPECT_EQ(size, RenderTools::textSize(Vek_1_1::String(L"XXXXXXXXX"), 1.0, 1));
    const cv::Rect ink = inkBox(img);
    ASSERT_GT(ink.area(), 0);
    EXPECT_GE(ink.x, 10);
    // The rasterised glyphs have their own space at the top, so the ink may start up to 8 pixels
    // from the point.
    EXPECT_LE(std::abs(ink.y - 10), 8) << "the text's top at the point";
    EXPECT_EQ(img.at<cv::Vec3b>(ink.y + ink.height / 2, ink.x + 1)[1], 0);
    // Every touched pixel takes the full colour: no anti-aliased shades.
    cv::Mat grey;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    cv::Mat ink8 = grey > 0;
    cv::Mat red;
    cv::inRange(img, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
    EXPECT_EQ(cv::countNonZero(ink8), cv::countNonZero(red));
}

TEST(RenderTools2d, RightAlignedNonAsciiText)
{
    const Vek_1_1::String text(L"Länge");
    // The point form right-aligns at width - point.x.
    cv::Mat point(60, 300, CV_8UC3, cv::Scalar::all(0));
    RenderTools::drawText(point, text, {40, 10}, 0x44, kWhite, 1.0, 1);
    const cv::Rect a = inkBox(point);
    // The point's x counts from the right edge here: 300 - 40 puts the end of the text near column
    // 260.
    EXPECT_NEAR(a.x + a.width, 300 - 40, 3);
    // Anchored at the right edge the text stays inside the picture, 5 pixels in.
    cv::Mat anchored(60, 300, CV_8UC3, cv::Scalar::all(0));
    RenderTools::drawText(anchored, text, 0x14, 0x44, kWhite, 1.0, 1);
    const cv::Rect b = inkBox(anchored);
    ASSERT_GT(b.area(), 0);
    EXPECT_NEAR(b.x + b.width, 300 - 5, 3);
}

TEST(RenderTools2d, PredefinedColoursAndMarkerShapes)
{
    EXPECT_EQ(RenderTools::predefinedColor(-3), cv::Scalar(255, 255, 255));
    EXPECT_EQ(RenderTools::predefinedColor(13), cv::Scalar(0, 80, 136));
    EXPECT_EQ(RenderTools::predefinedColor(9), cv::Scalar(255, 153, 17));
    EXPECT_EQ(RenderTools::predefinedColor(-10), cv::Scalar(255, 255, 255));

    using Draw = void (*)(cv::Mat&, const cv::Vec2d&, int, const cv::Scalar&, float);
    // A radius of 6 around pixel 20 covers 14 to 26, which is 13 pixels each way. As the boxes are
    // equal, centreInk tells the shapes with crossing strokes from the open outlines.
    struct Case {
        const char* shape;
        Draw draw;
        cv::Rect box;
        bool centreInk;
    };
    // Centre (20.5, 19.5) rounds half to even: (20, 20).
    const Case cases[] = {
        {"circle", RenderTools::drawCircleMarker, {14, 14, 13, 13}, false},
        {"plus", RenderTools::drawPlusMarker, {14, 14, 13, 13}, true},
        {"diamond", RenderTools::drawDiamondMarker, {14, 14, 13, 13}, false},
        {"square", RenderTools::drawSquareMarker, {14, 14, 13, 13}, false},
        {"cross", RenderTools::drawCrossMarker, {14, 14, 13, 13}, true},
    };
    for (const Case& c : cases) {
        cv::Mat img(40, 40, CV_8UC3, cv::Scalar::all(0));
        // The thickness of 1.4 must not widen the box: the strokes stay within the 13 pixels.
        c.draw(img, {20.5, 19.5}, 6, kWhite, 1.4f);
        EXPECT_EQ(inkBox(img), c.box) << c.shape;
        EXPECT_EQ(img.at<cv::Vec3b>(20, 20)[0] != 0, c.centreInk) << c.shape;
    }
}
