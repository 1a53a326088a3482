// Small operations of the in-field calibration loop: its start picture, the
// board picture warped onto the detected board, points taken back through a
// board pose, a value wrapped into a period and the angle between two vectors.
// All are stateless and may run on any thread. Display images are 8-bit,
// three channels, blue-green-red.
#pragma once

#include "Tam3d/Camera.h"
#include "VekBase/String.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The in-field run's texts in the plug-in's string table (resource module).
namespace InfieldText {
constexpr unsigned kViewCone = 53157, kPressButton = 53158, kPointToPlate = 53159, kExpectedPlate = 53160,
                   kVerified = 53161, kRecalibrated = 53162, kInaccurateBoard = 53163, kViewConeExactly = 53164,
                   kGoToDistance = 53165, kFailed = 53206, kReplaceQuestion = 52030;
} // namespace InfieldText
// The text of a string-table id (empty when the table has none).
Vek_1_1::String resourceText(unsigned id);

// The folder of the running program (ending in a separator).
std::string applicationFolder();
// The picture "Kyr/<name>" in that folder, in colour; empty, and named in the
// log, when missing (RenderTools::readPictureFile).
cv::Mat applicationPicture(const std::string& name);

// The start screen: the picture "Kyr/target.png" in the folder of the running
// program (an empty image, named in the log, when it is missing) with the two guidance texts
// drawn at its top and bottom.
void createIntroImage(cv::Mat& image);
// The same with the picture from `picturePath`.
void createIntroImage(cv::Mat& image, const Vek_1_1::String& picturePath);

// Warps `picture` so that its corners (top-left, top-right, bottom-right,
// bottom-left) land on the four `corners` and copies it into `target` inside
// the polygon of the corners (truncated to whole pixels, anti-aliased edge);
// the rest of `target` stays. `target` is a header of the caller's image.
// Nothing is drawn unless there are four corners and the picture has the
// target's pixel type.
void overlayImageInContour(cv::Mat picture, cv::Mat target, const std::vector<cv::Point2f>& corners);

// Places a 3-D view's camera (board coordinates) at a camera whose pose
// maps board points x to R x + t in its own frame: at -R^T t, looking along
// R's third row with minus its second row up (single precision).
void placeViewCamera(Tamv6m2p4i30t0::Camera& camera, const cv::Matx33d& R, const cv::Vec3d& t);

// Points taken back through a pose (x' = R x + t): each p becomes R^T (p - t).
// `rotation` is a 3x1 rotation vector or a 3x3 matrix, `translation` three
// values (64-bit floats); other shapes throw std::invalid_argument. With a
// frame's board pose the results are in board coordinates.
std::vector<cv::Point3f> transformByInversePose(const cv::Mat& rotation, const cv::Mat& translation,
                                                const std::vector<cv::Point3f>& points);

// A value wrapped into [0, period). A period of 0 keeps the value and sets
// zeroPeriod.
struct PeriodicValue {
    PeriodicValue(double value, double period);

    // `v` mapped into [0, period): values from 0 up to below the period stay,
    // larger ones keep their fractional part of a period, negative ones count
    // back from the period (a result equal to the period becomes 0).
    double wrap(double v) const;

    double value = 0.0;
    double period = 0.0;
    bool zeroPeriod = false;
};

// The angle between a and b in radians, in [0, pi]; 0 when either is not
// longer than 1e-5 (or its length is not a number).
double angleBetweenVectors(const Vek_1_1::Vec3d<double>& a, const Vek_1_1::Vec3d<double>& b);
