// Errors of tracked point displacements against a known ground-truth flow
// field, for evaluating the optical flow of the line features. Flow vectors are
// in pixels; a field entry whose first component is the largest float is
// unknown; a status entry of 0 means "not tracked". Nothing in the processing
// chain calls these.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace Kyr::Edges::FlowErrorMeasures {

// Angle in degrees between (u.x, u.y, 1) and (v.x, v.y, 1).
double angularError(const cv::Vec2d& u, const cv::Vec2d& v);
// |v - u|.
double endpointError(const cv::Vec2d& u, const cv::Vec2d& v);
// |(u - v) . d|, the error along the unit vector d.
double directionalError(const cv::Vec2d& u, const cv::Vec2d& v, const cv::Vec2d& d);

// Per point: the measured flow tracked[i] - points[i] against the ground truth
// at points[i] (of the four field entries around it the one of largest
// magnitude; none when any of them is unknown). A point counts when it is
// tracked, floor(p) lies at least one pixel inside the right and bottom edge
// and the ground truth is known; `count` receives the number of those. Each
// given output is resized to the number of points and receives the end-point
// and angular errors and the errors along d and across it; a point that does
// not count gets the largest double in every output.
void calcErrors(const std::vector<cv::Point2f>& points, const std::vector<cv::Point2f>& tracked,
                const std::vector<unsigned char>& status, const cv::Mat_<cv::Vec2f>& groundTruth, int& count,
                std::vector<double>* endpointErrors, std::vector<double>* angularErrors, cv::Vec2d d,
                std::vector<double>* alongErrors, std::vector<double>* acrossErrors);

// The means of the same errors over the counted points (0/0, not a number,
// when none counts).
void calcErrorsAvg(const std::vector<cv::Point2f>& points, const std::vector<cv::Point2f>& tracked,
                   const std::vector<unsigned char>& status, const cv::Mat_<cv::Vec2f>& groundTruth, int& count,
                   double* endpointError, double* angularError, cv::Vec2d d, double* alongError,
                   double* acrossError);

} // namespace Kyr::Edges::FlowErrorMeasures
