/*
 * Merges a burst of frames of one channel into a single picture. The list is checked as a whole
 * before any pixel is touched, then each frame is stretched, widened and added, and the total is
 * scaled back. The frame count comes from a plugin option through a separate function, so the
 * caller decides how many frames reach the merge.
 */
#include "src/FactoryCalibration/FactoryImageAveraging.h"

#include "src/Base/PluginOption.h"

#include <stdexcept>
#include <string>

namespace FactoryCalibrationHelpers {

namespace {

std::string describe(const cv::Mat& m)
{
    return std::to_string(m.cols) + " x " + std::to_string(m.rows) + " with " + std::to_string(m.channels()) +
           " channel(s)";
}

void checkFrames(const std::vector<cv::Mat>& frames)
{
    if (frames.empty())
        throw std::invalid_argument("averageImages: no frame to average");
    const cv::Mat& first = frames.front();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat& f = frames[i];
        if (f.empty())
            throw std::invalid_argument("averageImages: frame " + std::to_string(i) + " is empty");
        // Element depth is not compared, since every frame is widened to 32 bits before it is
        // added.
        if (f.size() != first.size() || f.channels() != first.channels())
            throw std::invalid_argument("averageImages: frame " + std::to_string(i) + " is " + describe(f) +
                                        ", the first frame " + describe(first));
    }
}

} // namespace

cv::Mat averageImages(const std::vector<cv::Mat>& frames)
{
    checkFrames(frames);
    const cv::Mat& first = frames.front();
    // A stretched frame adds at most 255 per element, so 32 bits hold the sum of over eight
    // million frames.
    cv::Mat sum = cv::Mat::zeros(first.rows, first.cols, CV_MAKETYPE(CV_32S, first.channels()));
    cv::Mat stretched, wide;
    for (const cv::Mat& frame : frames) {
        cv::normalize(frame, stretched, 0.0, 255.0, cv::NORM_MINMAX, -1);
        stretched.convertTo(wide, CV_32S, 1.0, 0.0);
        cv::add(sum, wide, sum, cv::noArray(), sum.type());
    }
    // Sums from 30 to 540 are scaled by 0.5 after subtracting 30, so a sum of 130 becomes 50.
    cv::normalize(sum, sum, 0.0, 255.0, cv::NORM_MINMAX, -1);
    cv::Mat result;
    sum.convertTo(result, first.type(), 1.0, 0.0);
    return result.clone();
}

int numberOfImagesToAverage()
{
    const int n = pluginOption<int>(L"calNumAvgImgs");
    if (n < 1)
        throw std::invalid_argument("the option \"calNumAvgImgs\" is " + std::to_string(n) +
                                    ": at least 1 image per channel must be averaged");
    return n;
}

} // namespace FactoryCalibrationHelpers
