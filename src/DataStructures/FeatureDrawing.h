// Marks a sequence's features in a camera image: the tracked features of a
// frame, coloured by their tracking state and shaped by their flags, and the
// loop-closing features with the frames that saw their target. Positions are
// the features' frame pixels times `scale` (the factor between the frame and
// the image). Null inputs draw nothing; nothing is shared between calls.
#pragma once

#include "src/DataStructures/Feature.h"

#include "VekBase/String.h"

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace RenderTools {

// The colour of a feature whose target has `age`; first rule that matches:
// grey (in use, younger than `minAge3d`, sequence not 3-D), light blue (age
// 0), blue (not in use), brown (not used by the pose), green.
cv::Scalar featureColor(const Tamv6m2p4i30t0::Feature& feature, int age, double minAge3d, bool sequence3d);

// Every feature of `frame` that has a target: a circle, cross, plus, diamond
// or square (by the feature's and target's flags and the options
// "ShowAllFeatures", "ShowOpenCV"), sized by the target's age; with
// "ShowTargetIds" also the target's number and age.
void drawFeatures(cv::Mat& image, const Tamv6m2p4i30t0::Sequence* sequence, const Tamv6m2p4i30t0::Frame* frame,
                  double scale);
// "number-age" in white at the feature.
void drawTargetLabel(cv::Mat& image, const Tamv6m2p4i30t0::Sequence& sequence,
                     const Tamv6m2p4i30t0::Feature& feature, double scale);
// Every loop feature of `frame` (flag 0x8) with a target: a green plus and
// the label "number-i,j,..." of the frames that observe the target.
void drawLoopFeatures(cv::Mat& image, const Tamv6m2p4i30t0::Sequence* sequence, const Tamv6m2p4i30t0::Frame* frame,
                      double scale);
// `label` in white at the feature.
void drawFeatureLabel(cv::Mat& image, const Tamv6m2p4i30t0::Feature& feature, const Vek_1_1::String& label,
                      double scale);

} // namespace RenderTools
