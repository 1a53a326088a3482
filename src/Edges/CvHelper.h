// Small helpers on OpenCV images and vectors used by the line features: lines
// in normal form, clipping, diagnostic drawing, a wrapper of the library's 2-D
// line fit, normalised cross-correlation and bilinear gradient reads. None
// keeps state; all are static.
//
// Conventions: a line in normal form is (a, b, c) with a*x + b*y + c = 0,
// normalised when a^2 + b^2 = 1; a direction-and-point line is (vx, vy, x0, y0)
// as cv::fitLine returns it; colours are blue-green-red; drawing goes into
// 8-bit grey or colour images; correlation reads 8-bit images of 1 to 3 channels.
#pragma once

#include <opencv2/core.hpp>

#include <limits>
#include <vector>

namespace Kyr::Edges {

class CvHelper {
public:
    // The value of a correlation that could not be computed (no common window,
    // a window outside its image, unsupported images): the most negative float.
    static constexpr float kNoCorrelation = -std::numeric_limits<float>::max();

    // --- geometry
    // Angle in [0, pi/2] between the normals of two lines (orientation ignored).
    static double absLineAngle(const cv::Vec3d& first, const cv::Vec3d& second);
    // (-vy, vx, vy*x0 - vx*y0): normalised when (vx, vy) is a unit vector.
    static cv::Vec3d lineDirPosToHessianNF(const cv::Vec4f& line);
    // Divides the line by sqrt(a^2 + b^2) in place.
    static void normalizeLine(cv::Vec3d& line);
    // Cohen-Sutherland clipping of p1-p2 to r (bounds inside). False, and the
    // points untouched, when r is empty or the segment misses it.
    static bool clipLineDouble(const cv::Rect2d& r, cv::Point2d& p1, cv::Point2d& p2);
    // Two points: the normalised difference (zero for equal points) through p1,
    // no library call. Three points: cv::fitLine on the points taken twice.
    // Otherwise cv::fitLine on the points. Fewer than two points give the
    // first point (or the origin) with a zero direction.
    static void fitLine2D(const std::vector<cv::Point2f>& points, cv::Vec4f& line, int distType, double param,
                          double reps, double aeps);

    // --- drawing ("shift" is the fractional-bit count of OpenCV's drawing)
    static void displayCross(cv::Mat& img, cv::Point c, cv::Scalar colour, int s);
    static void displayCrossSubpix(cv::Mat& img, cv::Point2d c, const cv::Scalar& colour, int s, int thickness,
                                   int lineType, int shift);
    static void displayLinesegSubpix(cv::Mat& img, cv::Point2d p1, cv::Point2d p2, const cv::Scalar& colour,
                                     int thickness, int lineType, int shift);
    // The whole line across the image; nothing for a = b = 0.
    static void displayLine(cv::Mat& img, cv::Vec3d line, const cv::Scalar& colour, int thickness, int lineType);
    // Shaft and, for a shaft longer than 0, two head strokes at 45 degrees.
    static void displayArrow(cv::Mat& img, cv::Point from, cv::Point to, cv::Scalar colour, double headLength);
    // Two pixels on, two off along the line; CV_8UC1 and CV_8UC3 images only.
    static void stippledLineseg(cv::Mat& img, cv::Point p1, cv::Point p2, const cv::Scalar& colour,
                                int connectivity);
    // A grey-looking three-channel copy of a 1- or 3-channel image; empty otherwise.
    static cv::Mat desaturate(const cv::Mat& img);

    // --- correlation of the windows of side 2r + 1 around the given centres
    // Normalised cross-correlation in [-1, 1] (up to the integer means):
    // per channel sum((a - mA)(b - mB)) / (N sA sB) averaged over the channels;
    // a channel without variance in either window adds 0. kNoCorrelation when
    // a window does not lie inside its image or the images are not both 8-bit
    // with the same 1 to 3 channels.
    static float normalizedCrossCorr(const cv::Mat& a, const cv::Mat& b, int xA, int yA, int xB, int yB, int r);
    static float normalizedCrossCorr(const cv::Mat& a, const cv::Mat& b, const cv::Point& pA, const cv::Point& pB,
                                     int r);
    // The same on the largest common part of the two aligned windows that lies
    // inside both images; kNoCorrelation when nothing remains.
    static float normalizedCrossCorrWithClipping(const cv::Mat& a, const cv::Mat& b, int xA, int yA, int xB, int yB,
                                                 int r);
    static float normalizedCrossCorrWithClipping(const cv::Mat& a, const cv::Mat& b, const cv::Point& pA,
                                                 const cv::Point& pB, int r);

    // --- gradients
    // Bilinear interpolation of both channels of a CV_16SC2 image at p from
    // the four pixels around floor(p); `stride` is the row step in elements
    // (img.step1()). False, and a zero gradient, when the four pixels are not
    // all inside img, img is not CV_16SC2 or the stride is not its own.
    static bool getSubpix_16SC2(const cv::Mat& img, int stride, cv::Point2d p, double& gx, double& gy);

private:
    static float correlate(const cv::Mat& a, const cv::Mat& b, cv::Rect wa, cv::Rect wb);
};

} // namespace Kyr::Edges
