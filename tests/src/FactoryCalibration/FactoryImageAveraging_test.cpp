// Averaging of the frames of one channel: known answers on small frames,
// the element type kept, the range independent of the frame count, and the
// refusal of lists it cannot average.
#include "src/FactoryCalibration/FactoryImageAveraging.h"

#include "src/Base/PluginOption.h"

#include "tests/support/OptionsOnly.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using FactoryCalibrationHelpers::averageImages;

// Builds a one-row 8-bit frame, one pixel per value; the cast wraps anything outside 0..255, so
// the cases stay within that range.
cv::Mat row8(std::initializer_list<int> values)
{
    cv::Mat m(1, static_cast<int>(values.size()), CV_8UC1);
    int i = 0;
    for (int v : values)
        m.at<uchar>(0, i++) = static_cast<uchar>(v);
    return m;
}

// Widens to int first because begin<int>() needs elements of exactly that type; this also lets the
// pixels compare directly with the expected int lists. Meant for single-channel images.
std::vector<int> valuesOf(const cv::Mat& m)
{
    cv::Mat wide;
    m.convertTo(wide, CV_32S);
    return std::vector<int>(wide.begin<int>(), wide.end<int>());
}

TEST(AverageImages, KnownAnswers)
{
    // Each frame is stretched over its own range before summing, so a narrow frame weighs as much
    // as a wide one: in "two ranges" the second frame spans only 10..30, and its 14 becomes (14 -
    // 10) * 12.75 = 51. A sum such as 306 must survive uncut until the final stretch. A frame or
    // sum without any range gives 0, not a division by zero.
    const struct {
        const char* what;
        std::vector<cv::Mat> frames;
        std::vector<int> expected;
    } cases[] = {
        // 10..110 stretched linearly: (v - 10) * 2.55, rounded.
        {"one frame 10..110", {row8({10, 30, 70, 110})}, {0, 51, 153, 255}},
        {"two identical frames", {row8({10, 30, 70, 110}), row8({10, 30, 70, 110})}, {0, 51, 153, 255}},
        {"uniform frames", {row8({7, 7, 7}), row8({200, 200, 200})}, {0, 0, 0}},
        // Stretched: (0, 51, 255) and (0, 255, 51); sum (0, 306, 306) -> (0, 255, 255).
        {"two ranges", {row8({0, 20, 100}), row8({10, 30, 14})}, {0, 255, 255}},
        // Stretched: (0, 255, 0) and (0, 0, 255); sum (0, 255, 255); with a third (255, 0, 0): all 255 -> 0.
        {"sums all equal", {row8({0, 9, 0}), row8({3, 3, 4}), row8({1, 0, 0})}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const cv::Mat result = averageImages(c.frames);
        // Checked apart from the values, since valuesOf() converts any depth to int and would hide
        // a changed type.
        EXPECT_EQ(result.type(), CV_8UC1) << c.what;
        EXPECT_EQ(valuesOf(result), c.expected) << c.what;
    }
}

TEST(AverageImages, SixFramesKeepTypeSizeAndFullRange)
{
    std::mt19937 random(3);
    for (const int type : {CV_8UC1, CV_16UC1, CV_8UC3}) {
        std::vector<cv::Mat> frames;
        for (int i = 0; i < 6; ++i) {
            cv::Mat f(48, 64, type);
            // The upper bound is exclusive: frame 0 holds 20..89 and frame 5 holds 25..139, so no
            // input reaches 0 or 255 and those extremes can only come from the stretching.
            cv::randu(f, cv::Scalar::all(20 + i), cv::Scalar::all(90 + 10 * i));
            frames.push_back(f);
        }
        const cv::Mat result = averageImages(frames);
        EXPECT_EQ(result.type(), type);
        EXPECT_EQ(result.size(), frames[0].size());
        double lo = 0, hi = 0;
        // minMaxLoc takes one channel only; after reshape(1) the range is that of all channels
        // together, not of each one.
        cv::minMaxLoc(result.reshape(1), &lo, &hi);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 255.0) << "the same range however many frames";
        // The result has its own pixels, so writing to it leaves the first input frame alone.
        EXPECT_NE(result.data, frames[0].data);
        // The mean of the frames' stretched values, in the frames' order of brightness.
        cv::Mat grey;
        result.reshape(1).convertTo(grey, CV_64F);
        EXPECT_NEAR(cv::mean(grey)[0], 127.5, 12.0);
    }
}

// Messages count frames from 0 and give width x height, so cv::Mat(4, 5), 4 rows by 5 columns,
// reads "5 x 4". The empty frame comes last to show that the whole list is checked.
TEST(AverageImages, RefusesWhatItCannotAverage)
{
    const cv::Mat a(4, 4, CV_8UC1, cv::Scalar(1));
    const struct {
        const char* what;
        std::vector<cv::Mat> frames;
        const char* message;
    } cases[] = {
        {"no frame", {}, "no frame"},
        {"another size", {a, cv::Mat(4, 5, CV_8UC1, cv::Scalar(2))}, "frame 1 is 5 x 4"},
        {"another channel count", {a, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(2))}, "frame 1 is 4 x 4 with 3"},
        {"an empty frame", {a, a, cv::Mat()}, "frame 2 is empty"},
    };
    for (const auto& c : cases) {
        try {
            averageImages(c.frames);
            ADD_FAILURE() << c.what;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Without a set value the count is 6. The option is read again on each call, and a count below 1
// throws with the option's name in the message.
TEST(AverageImages, NumberOfFramesFromTheOption)
{
    tracking_test::OptionsOnly options;
    EXPECT_EQ(FactoryCalibrationHelpers::numberOfImagesToAverage(), 6);
    setPluginOptionValue<int>(L"calNumAvgImgs", 1);
    EXPECT_EQ(FactoryCalibrationHelpers::numberOfImagesToAverage(), 1);
    for (int bad : {0, -3}) {
        setPluginOptionValue<int>(L"calNumAvgImgs", bad);
        try {
            FactoryCalibrationHelpers::numberOfImagesToAverage();
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("\"calNumAvgImgs\""), std::string::npos) << e.what();
        }
    }
}

} // namespace
