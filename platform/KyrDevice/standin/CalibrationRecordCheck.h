// Plausibility of what a calibration file or the device memory's binary form
// holds, before a record is built from it: every number finite and within
// what a scanner can have, rotations that are rotations, the scanner's
// channels only. Each check gives the reason of a refusal, naming the field,
// or an empty text.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace KyrCalibrationCheck {

// Largest focal length, principal point coordinate and skew in pixels.
constexpr double kMaxPixels = 1e6;
// Largest distortion coefficient.
constexpr double kMaxDistortion = 1e3;
// Largest translation component in millimetres (100 m).
constexpr double kMaxTranslation = 1e5;
// Largest image side in pixels.
constexpr int kMaxImageSide = 100000;
// Largest deviation of R^T R from the identity.
constexpr double kRotationTolerance = 1e-3;

// Whether the channel is one of the scanner's (colour 10 and 11, infrared 20
// and 21, projector 31).
bool knownChannel(int channel);

// The sensor of `channel`: K 3x3, D up to 5 coefficients, R 3x3, t 3 values.
std::string sensor(int channel, int width, int height, const cv::Mat& K, const cv::Mat& D, const cv::Mat& R,
                   const cv::Mat& t);

// A named custom matrix: finite numbers; "laser_beams" also one row per beam
// (fewer than 65536) of at least 3 columns of one channel.
std::string customMatrix(const std::string& name, const cv::Mat& matrix);

} // namespace KyrCalibrationCheck
