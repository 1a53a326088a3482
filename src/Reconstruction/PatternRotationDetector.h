// Finds the bright cross of the projector's dot pattern in the design table
// and in measured dots, and fits the similarity that moves the design onto
// the measurement.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace Kyr::Tools {

class PatternRotationDetector {
public:
    // Arms of a cross: 0 up (negative y), 1 right, 2 down, 3 left.
    using Arms = std::array<std::vector<int>, 4>;

    // Loads the design table (node "doe", N x 4: bright flag, X, Y, W) and
    // finds its cross. 0 on success, -1 when the file cannot be read or the
    // table is malformed; a refused file changes nothing.
    int loadOriginalPattern(const std::string& path);

    void setMeasuredDots(const std::vector<cv::Point2f>& dots) { measuredDots = dots; }

    // Follows the cross in the measured dots; the number of cross dots, 0 on failure.
    int expandMeasuredCross(cv::Point2f centreGuess);

    // Finds the cross nearest centreGuess in dots and follows its four arms
    // into crossArms; the number of arm entries, 0 on failure.
    int expandCross(cv::Point2f centreGuess, std::vector<cv::Point2f> dots);

    // Fits design to measurement along the paired arms and fills correctedPattern.
    void calcTrafo();

    cv::Mat& correctedPattern() { return m_correctedPattern; }
    cv::Mat crossImage() const { return m_crossImage.clone(); }
    std::vector<int> crossArm(int k) const { return (k >= 0 && k < 4) ? crossArms[k] : std::vector<int>{}; }

    const std::vector<cv::Point2f>& getBrightDots() const { return brightDots; }
    const std::vector<cv::Point2f>& getAllDots() const { return allDots; }
    const Arms& getDesignArms() const { return designArms; }

private:
    void drawCross(const std::vector<cv::Point2f>& dots);

    cv::Mat designPattern;
    cv::Mat m_correctedPattern;
    cv::Mat m_crossImage;
    std::vector<cv::Point2f> brightDots;
    std::vector<cv::Point2f> allDots;
    Arms designArms;
    std::vector<cv::Point2f> measuredDots;
    Arms crossArms;
};

} // namespace Kyr::Tools
