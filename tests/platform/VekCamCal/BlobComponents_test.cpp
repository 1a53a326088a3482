// The blob detector's contour search of one threshold against cv::findContours
// on the thresholded image: the same outer outlines, point for point and in
// the same order, with their boxes and first pixels; on drawn shapes (holes,
// a component inside a hole, diagonal bridges, single pixels, thin lines,
// shapes on the image borders), on noise of several densities and widths
// about the row-word size, dark and light, at levels outside 0..255 and in a
// sub-image whose rows are not contiguous.
#include <gtest/gtest.h>

#include "platform/VekCamCal/standin/VgOrvandineBlobDetectorComponents.h"

#include <opencv2/imgproc.hpp>

#include <random>
#include <string>

namespace {

using Tamv6m2p4i30t0::blobdetail::Component;
using Tamv6m2p4i30t0::blobdetail::ThresholdComponents;

cv::Mat binaryOf(const cv::Mat& grey, int threshold, bool dark)
{
    cv::Mat binary;
    cv::threshold(grey, binary, threshold, 255, dark ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY);
    return binary;
}

std::vector<std::vector<cv::Point>> outerOutlines(const cv::Mat& grey, int threshold, bool dark)
{
    std::vector<std::vector<cv::Point>> contours, outer;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(binaryOf(grey, threshold, dark), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    for (std::size_t i = 0; i < contours.size(); ++i)
        if (hierarchy[i][3] < 0)
            outer.push_back(contours[i]);
    return outer;
}

void expectSameAsContourSearch(const cv::Mat& grey, int threshold, bool dark, const std::string& what)
{
    ThresholdComponents search;
    search.find(grey, threshold, dark);
    const std::vector<std::vector<cv::Point>> expected = outerOutlines(grey, threshold, dark);
    ASSERT_EQ(search.components().size(), expected.size()) << what;
    std::vector<cv::Point> outline;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Component& c = search.components()[i];
        search.outline(c, outline);
        EXPECT_EQ(outline, expected[i]) << what << ", component " << i;
        EXPECT_EQ(c.box, cv::boundingRect(expected[i])) << what << ", component " << i;
        EXPECT_EQ(c.start, expected[i].front()) << what << ", component " << i;
    }
    const cv::Mat binary = binaryOf(grey, threshold, dark);
    int wrong = 0;
    for (int y = -1; y <= grey.rows; ++y)
        for (int x = -1; x <= grey.cols; ++x) {
            const bool in = x >= 0 && y >= 0 && x < grey.cols && y < grey.rows && binary.at<std::uint8_t>(y, x) != 0;
            wrong += search.inside(x, y) != in;
        }
    EXPECT_EQ(wrong, 0) << what << ": pixels on the wrong side";
}

// Dark shapes (grey 20) on a light ground (grey 220).
cv::Mat drawnShapes()
{
    cv::Mat grey(60, 90, CV_8UC1, cv::Scalar(220));
    const cv::Scalar dark(20);
    cv::circle(grey, {20, 20}, 12, dark, 3);          // a ring: a hole ...
    cv::circle(grey, {20, 20}, 3, dark, cv::FILLED);  // ... with a dot inside it
    cv::rectangle(grey, {40, 5}, {46, 11}, dark, cv::FILLED);
    cv::rectangle(grey, {47, 12}, {52, 17}, dark, cv::FILLED); // joined at one corner only
    cv::rectangle(grey, {30, 40}, {35, 45}, dark, cv::FILLED);
    cv::rectangle(grey, {36, 34}, {41, 39}, dark, cv::FILLED); // and at the other diagonal
    grey.at<std::uint8_t>(30, 45) = 20;                         // single pixels
    grey.at<std::uint8_t>(32, 47) = 20;
    cv::line(grey, {55, 40}, {85, 50}, dark, 1);                // a thin line
    cv::rectangle(grey, {60, 20}, {75, 35}, dark, cv::FILLED);  // a U shape
    cv::rectangle(grey, {64, 20}, {71, 30}, cv::Scalar(220), cv::FILLED);
    cv::rectangle(grey, {0, 50}, {10, 59}, dark, cv::FILLED);   // on the left and bottom borders
    cv::rectangle(grey, {80, 0}, {89, 5}, dark, cv::FILLED);    // in the top right corner
    grey.at<std::uint8_t>(0, 0) = 20;
    grey.at<std::uint8_t>(59, 89) = 20;
    return grey;
}

cv::Mat noise(int rows, int cols, double density, std::mt19937& random)
{
    std::bernoulli_distribution dark(density);
    cv::Mat grey(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            grey.at<std::uint8_t>(y, x) = dark(random) ? 10 : 200;
    return grey;
}

TEST(BlobComponents, DrawnShapesAsTheContourSearchFindsThem)
{
    const cv::Mat grey = drawnShapes();
    expectSameAsContourSearch(grey, 100, true, "dark shapes");
    expectSameAsContourSearch(grey, 100, false, "the light ground and the ring's hole");
}

TEST(BlobComponents, NoiseOfEveryDensityAndRowWidth)
{
    std::mt19937 random(11);
    for (int cols : {1, 2, 63, 64, 65, 127, 130})
        for (double density : {0.1, 0.4, 0.6, 0.9}) {
            const cv::Mat grey = noise(37, cols, density, random);
            const std::string what = std::to_string(cols) + " columns, density " + std::to_string(density);
            expectSameAsContourSearch(grey, 100, true, what + ", dark");
            expectSameAsContourSearch(grey, 100, false, what + ", light");
        }
}

TEST(BlobComponents, GreyLevelsThresholdsAndSubImages)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(0, 255);
    cv::Mat grey(70, 150, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(level(random));
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0.0);
    const cv::Mat part = grey(cv::Rect(7, 3, 101, 60)); // rows not contiguous
    ASSERT_FALSE(part.isContinuous());
    for (int threshold : {-20, -1, 0, 90, 120, 127, 140, 254, 255, 400})
        for (bool dark : {true, false}) {
            const std::string what = "threshold " + std::to_string(threshold) + (dark ? ", dark" : ", light");
            expectSameAsContourSearch(grey, threshold, dark, what);
            expectSameAsContourSearch(part, threshold, dark, what + ", sub-image");
        }
}

TEST(BlobComponents, ASearchReusedForAnotherImageForgetsTheFirst)
{
    std::mt19937 random(3);
    const cv::Mat first = noise(40, 70, 0.5, random), second = drawnShapes();
    ThresholdComponents search;
    search.find(first, 100, true);
    search.find(second, 100, true);
    const std::vector<std::vector<cv::Point>> expected = outerOutlines(second, 100, true);
    ASSERT_EQ(search.components().size(), expected.size());
    std::vector<cv::Point> outline;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        search.outline(search.components()[i], outline);
        EXPECT_EQ(outline, expected[i]) << "component " << i;
    }
}

} // namespace
