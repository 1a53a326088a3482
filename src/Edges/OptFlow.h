// Moving 2-D points from one image pyramid into the next.
//
// Pyramids: a pyramid with derivatives holds, for level L, the 8-bit image at
// index 2L and its Scharr derivative image (CV_16S, d/dx and d/dy per channel)
// at 2L + 1, as cv::buildOpticalFlowPyramid makes it; a pyramid without them
// holds one image per level. Functions that take both tell them apart by the
// depth of element 1. Level images are views into buffers that reach at least
// the window beyond them on every side (the frame's tracking pyramid does);
// where a buffer reaches less, windows are kept inside it.
//
// Points are in level-0 pixels; next points hold the starting guesses on entry
// and the tracked positions on return; status is 1 tracked, 0 lost. Input that
// cannot be tracked at all (pyramids too shallow for the top level, lists of
// different lengths, windows that do not fit the pyramid's border) loses every
// point and is logged; nothing throws.
#pragma once

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <vector>

namespace Kyr::Edges::OptFlow {

using Pyramid = std::vector<cv::Mat>;

// Along-line weight of trackEpipolar that selects the one-dimensional mode.
extern const double PLAIN_1D; // 99.0

// For levels 0 to top: at 2L the inverted gradient magnitude maxM - M
// (M = sqrt(Ix^2 + Iy^2 + 1) from the normalised 3x3 Sobel derivatives, maxM
// its largest value on the level), at 2L + 1 its gradient (two float
// channels); each a view with a constant border of `border` around it (maxM
// and 0). Colour levels are made grey first.
void buildGradientMagnitudePyramid(const Pyramid& pyr, Pyramid& out, cv::Size border, int top);

// Moves each tracked next point within a few pixels to where its window still
// matches the previous image and the gradient magnitude is large: a step
// search on E + A, E the patch difference and A the weighted squared inverted
// magnitude around the point (`gradientWeight` scales A). Lost points stay as
// they are; a window leaving the level or the gradient pyramid loses the point.
void maximizeSimilarityAndGradient(const Pyramid& prev, const Pyramid& next, const Pyramid& gradient,
                                   const std::vector<cv::Point2f>& prevPts, std::vector<cv::Point2f>& nextPts,
                                   std::vector<unsigned char>& status, cv::Size winSize, cv::Size gradWinSize,
                                   int topLevel, double gradientWeight, cv::TermCriteria criteria);

// Pyramidal Lucas-Kanade forwards and back (20 iterations or 0.001 px,
// minimum eigenvalue 1e-4). A point stays tracked when both directions track
// it, it lands inside the next image and the round trip returns within
// `maxRoundTrip` pixels. Its eigenvalues are not tested further: a strongly
// textured point is kept.
void trackFwdBwd(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                 std::vector<cv::Point2f>& nextPts, std::vector<unsigned char>& status, cv::Size winSize,
                 int topLevel, double maxRoundTrip);

// The same with the caller's criteria and eigenvalue threshold, judging the
// round trip by the line direction of each point (unit vectors): up to 20
// pixels along the line, up to 1 pixel across it.
void trackFwdBwdOnLines(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                        std::vector<cv::Point2f>& nextPts, const std::vector<cv::Vec2f>& lineDirs,
                        std::vector<unsigned char>& status, cv::Size winSize, int topLevel,
                        cv::TermCriteria criteria, double minEigThreshold);

// Lucas-Kanade in the frame of each point's epipolar line F * (p, 1) in the
// next image: `alongWeight` 1 moves along the line only, 0 across it only,
// values between weight the two; PLAIN_1D solves along the line alone. `prev`
// must hold derivatives. Flag 1: start from the next points projected onto
// their lines; flag 2: `errors` (when given) receive the minimum eigenvalues
// instead of the mean absolute residuals. A point whose epipolar line is
// degenerate (F * (p, 1) with a = b = 0) is lost.
void trackEpipolar(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                   std::vector<cv::Point2f>& nextPts, const Eigen::Matrix3d& F, double alongWeight,
                   std::vector<unsigned char>& status, std::vector<float>* errors, cv::Size winSize, int topLevel,
                   cv::TermCriteria criteria, int flags, double minEigThreshold);

// trackEpipolar forwards (F) and back (F transposed), both with flags 3, and
// the round-trip test of trackFwdBwdOnLines.
void trackFwdBwdEpipolarOnLines(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                                std::vector<cv::Point2f>& nextPts, const std::vector<cv::Vec2f>& lineDirs,
                                const Eigen::Matrix3d& F, double alongWeight, std::vector<unsigned char>& status,
                                cv::Size winSize, int topLevel, cv::TermCriteria criteria, double minEigThreshold);

// The round-trip test of the trackers on lines: `back`, where the backward
// pass brought a point, lies within 20 pixels of `prev` along the unit line
// direction u and within 1 pixel across it (the aperture leaves the position
// along an edge open).
bool roundTripOnLine(const cv::Point2f& prev, const cv::Point2f& back, const cv::Vec2f& u);

// Each point moved by the bilinearly interpolated vector of a CV_32FC2 flow
// field; a point without four field pixels around it is lost and left as it is.
void trackFromDenseFlow(const cv::Mat& flow, const std::vector<cv::Point2f>& points,
                        std::vector<cv::Point2f>& nextPts, std::vector<unsigned char>& status);

} // namespace Kyr::Edges::OptFlow
