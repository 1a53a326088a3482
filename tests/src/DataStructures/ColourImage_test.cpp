#include "src/DataStructures/ColourImage.h"

#include "sim/world/ColourRenderer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// Flat patches of distinct colours, large enough that the demosaicking's
// edge handling leaves their middles alone.
cv::Mat patches()
{
    cv::Mat bgr(64, 96, CV_8UC3, cv::Scalar(40, 80, 120));
    cv::rectangle(bgr, cv::Rect(48, 0, 48, 64), cv::Scalar(200, 30, 10), cv::FILLED);
    return bgr;
}

} // namespace

// The sensor's mosaic of a known picture comes back as that picture's colours
// (cell order as the simulated sensor lays it out), through both entries.
TEST(ColourImage, RawMosaicComesBackAsTheSensedColours)
{
    const cv::Mat truth = patches();
    const cv::Mat raw = sim::mosaicBayer(truth);
    cv::Mat viaDemosaic;
    RenderTools::demosaicColour(raw, viaDemosaic);
    const cv::Mat viaBgr = RenderTools::colourToBgr(raw);
    for (const cv::Mat& bgr : {viaDemosaic, viaBgr}) {
        ASSERT_EQ(bgr.type(), CV_8UC3);
        ASSERT_EQ(bgr.size(), truth.size());
        for (const cv::Rect middle : {cv::Rect(8, 8, 32, 48), cv::Rect(56, 8, 32, 48)})
            EXPECT_LE(cv::norm(bgr(middle), truth(middle), cv::NORM_INF), 2.0) << middle;
    }
}

// A finished or missing picture is handed back as it is, sharing its pixels.
TEST(ColourImage, NonRawImagesPassThrough)
{
    const cv::Mat bgr = patches();
    EXPECT_EQ(RenderTools::colourToBgr(bgr).data, bgr.data);
    EXPECT_TRUE(RenderTools::colourToBgr(cv::Mat()).empty());
    EXPECT_TRUE(RenderTools::colourToBgr(cv::Mat(0, 0, CV_8UC1)).empty());
}
