// Pictures for the printed reports, drawn with OpenCV from a run's numbers:
// the residuals of one camera over its image (a vector field on a heat map
// of their size) and measured series against a common axis (a scatter plot
// with lines). White background, a title, labelled axes and a colour scale
// or legend, so a picture reads on its own.
//
// Threads: plain functions without state.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

namespace ReportPlots {

struct Residual {
    cv::Point2d at;    // where it was measured (image pixels)
    cv::Point2d error; // measured minus expected (pixels)
};

// The residuals over an image of `imageSize`: the picture's background is a
// heat map of the residual length averaged in cells, grey dots mark where
// residuals were measured, and arrows magnified by `magnification` (chosen
// from the arrows when 0) show each residual, or each cell's mean residual
// when there are more than 300. The legend names the magnification; the
// colour scale runs from 0 to the largest cell mean (`unit` after its
// numbers). An empty list draws the frame and says that there were none.
cv::Mat residualField(const cv::Size& imageSize, const std::vector<Residual>& residuals, double magnification,
                      const std::string& title, const std::string& unit = "px");
// The same over the plane area `area` (its top-left corner shown top left).
cv::Mat residualField(const cv::Rect2d& area, const std::vector<Residual>& residuals, double magnification,
                      const std::string& title, const std::string& unit = "px");

// A magnification that shows residuals of the list's RMS about `shown`
// pixels long on a picture `fit` times the area's size: 1, 2 or 5 times a
// power of ten.
double magnificationFor(const std::vector<Residual>& residuals, double shown = 25.0);

struct Series {
    std::string name;
    std::vector<cv::Point2d> points;
    cv::Scalar colour;    // BGR
    bool joined = true;   // a line through the points in their order
};

// The series on one pair of axes (ranges over all points, widened a little;
// a zero line when the range crosses zero). Series without points are named
// in the legend as empty.
cv::Mat seriesPlot(const std::vector<Series>& series, const std::string& title, const std::string& xLabel,
                   const std::string& yLabel, const cv::Size& size = cv::Size(1000, 560));

// The colours the report pictures use for "before" and "after".
cv::Scalar beforeColour();
cv::Scalar afterColour();

} // namespace ReportPlots
