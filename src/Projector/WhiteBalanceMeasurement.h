// The colour of the white area of the in-field calibration board in an image
// of the scanner's colour camera, and the hardware gains that balance it.
//
// Gains are integer percentages 0..100 of the camera's gain range; gain g is
// the factor 1 + 2.96 g / 100. Images are 8-bit BGR; pixel centres at integer
// coordinates. The board's outline comes from its coded markers (four corners,
// ProjectorBoard.h), projected through the colour camera's lens model.
//
// Threads: one object per run, one thread at a time. Errors: results (false
// when the board is not found or the white area has 1000 good pixels or
// fewer) and the host log.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "VekBase/String.h"
#include "src/Projector/ProjectorBoard.h"

class VgOrvandine;

namespace Kyr::Projector {

// The gain clamped to 0..100, as its factor.
double gainToFactor(int gain);
// The factor clamped to 1.0..3.96 (NaN: 1.0), as its gain (truncated).
int factorToGain(double factor);
// New gains from a measured colour and the gains it was measured with: the
// channel with the largest raw response gets 0, the others the factor that
// brings them to it. Always true.
bool computeRgbGains(double red, double green, double blue, int currentRed, int currentGreen, int currentBlue,
                     int& newRed, int& newGreen, int& newBlue);

// The white area's statistic: pixels inside the polygon that are bright after
// a min-max stretch over the polygon (threshold 90, 7 x 7 erosion), counted
// when every channel is below 230; the channel means over them (0 without).
struct WhiteArea {
    int goodPixels = 0;
    double red = 0.0, green = 0.0, blue = 0.0;
};
WhiteArea measureWhiteArea(const cv::Mat& bgr, const std::vector<cv::Point>& polygon);
// The measurement of a board polygon: true, with the polygon drawn in red
// (thickness 8), when more than 1000 good pixels were counted; the image is
// left alone otherwise.
bool measureBoardPolygon(cv::Mat& bgr, const std::vector<cv::Point>& polygon, WhiteArea& area);

// The colour exposure area of a board polygon: from the corner nearest to the
// image origin (the later one of equal distance) to the corner two places on,
// clipped to the image. None for an empty polygon.
std::optional<cv::Rect> exposureArea(const std::vector<cv::Point>& polygon, cv::Size image);

class WhiteBalancingFromInfieldBoard {
public:
    // Reads the board file ("Could not load board file." logged when it
    // cannot; detections then fail). device may be null (no exposure area).
    WhiteBalancingFromInfieldBoard(ProjectorBoard::ConstCamera colourSensor, const Vek_1_1::String& boardFile,
                                   VgOrvandine* device);

    // Measures the board's white area; sets the device's colour exposure area
    // on every detection; true (and the board outlined in red) with more than
    // 1000 good pixels. red, green, blue and contour are written whenever the
    // board is found.
    bool calculateWhiteBalancingFromImg(cv::Mat& image, double& red, double& green, double& blue,
                                        std::vector<cv::Point2f>& contour);
    // Outlines the board; false when it is not found.
    bool drawCalibBoardContour(cv::Mat& image, const cv::Scalar& colour, int thickness);

private:
    // The projected outline of the board found in the image; false when none.
    bool outline(const cv::Mat& image, std::vector<cv::Point2f>& contour, std::vector<cv::Point>& polygon);

    ProjectorBoard m_board;
    ProjectorBoard::ConstCamera m_sensor;
    VgOrvandine* m_device;
};

} // namespace Kyr::Projector
