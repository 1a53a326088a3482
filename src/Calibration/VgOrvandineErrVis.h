// Error measures and error pictures of the scanner's device calibrations.
//
// calcPerCamRMS: the reprojection RMS (pixels) of the targets of a
// calibration sequence, per camera and over all cameras. A feature counts
// when it belongs to the camera (Feature::cam), has flag bit 0x1 and its
// target is in the sequence with flag bit 0x1; the target position goes
// through its frame (Frame::to) and the camera's projectPoints (distortion
// applied, the camera's extrinsics applied: the frame maps into the rig
// frame the cameras are posed in). Camera order of the list: colour (0),
// right infrared (1), left infrared (2). A camera without usable
// observations keeps 0 and is logged at level 5; with no observation at all
// `overall` is not a number. Cameras beyond the list's end are left 0.
//
// drawProjectionErrors: the error vectors of one view (observed x, y,
// projected x, y; pixels) drawn on a 1600 x 1200 canvas (or a copy of the
// background): the observed point green, the scaled tip red, a red line
// between; the caption "<name> projection errors (scale: s) RMS: r, numPts: n"
// in white at (10, captionRow), the RMS of the unscaled vectors (not a number
// for no vectors); and a grey origin cross over the whole fixed canvas size.
//
// Threads: any; nothing is shared.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "VekBase/SmartPtr.h"
#include "VekCamCal/CameraSensor.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ErrVis {

struct RmsValues {
    double overall = 0.0;
    double leftIR = 0.0;
    double rightIR = 0.0;
    double color = 0.0;
};

void calcPerCamRMS(const Vek_1_1::SmartPtr<Tam::Sequence>& sequence,
                   const std::vector<std::shared_ptr<Tam::CameraSensor>>& cameras, RmsValues& result, bool verbose);

// The observations of `camera` that calcPerCamRMS counts, in observation
// order: each measured position and where `sensor` projects its target (pixels).
struct ProjectedObservation {
    cv::Point2f measured;
    cv::Point2f projected;
};
std::vector<ProjectedObservation> projectedObservations(const Tam::Sequence& sequence, const Tam::CameraSensor& sensor,
                                                        unsigned camera);

constexpr int kCanvasWidth = 1600;
constexpr int kCanvasHeight = 1200;

void drawProjectionErrors(cv::Mat& image, const std::vector<cv::Vec4f>& errors, double scale,
                          const std::optional<std::string>& name, cv::Point2f origin, int captionRow,
                          bool drawVectors, const cv::Mat& background = cv::Mat());

void drawPoints(cv::Mat& image, const std::vector<cv::Point2f>& points, const cv::Scalar& colour, int radius,
                int thickness);

} // namespace ErrVis
