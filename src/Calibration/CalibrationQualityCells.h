// The residual quality of a table-mode calibration run per image cell: the
// residuals collected in 200 x 200 pixel cells of the image and judged by
// what the cell's own observations show: the systematic error (the length
// of the mean residual) less twice its standard error (from the cell's
// count and the scatter of its residuals). Corner noise averages out of the
// mean, so a cell of noisy but unbiased points is no finding, while few
// points carry a wide margin.
//
// Units: pixels. Cell (kx, ky) spans x from 200 kx to 200 kx + 200 and y
// from 200 ky to 200 ky + 200; a point belongs to the cell of floor(x /
// 200), floor(y / 200), so points left of or above the image fall into
// cells of their own (negative keys) and never into cell 0.
// A plain value; no locks.
#pragma once

#include "VekBase/String.h"

#include <map>
#include <utility>

#include <opencv2/core.hpp>

class CalibrationQualityCells {
public:
    static constexpr int kCellSize = 200;
    static constexpr int kMinResiduals = 25;   // cells with fewer residuals are not judged
    static constexpr double kQuestionable = 0.1; // systematic error surely above: questionable
    static constexpr double kBad = 0.15;         // systematic error surely above: bad
    static constexpr double kMargin = 2.0;       // standard errors the error must clear

    struct Cell {
        int count = 0;
        double sum = 0.0, sumSq = 0.0;
        double min = 0.0, max = 0.0;
        double mean = 0.0, stdDev = 0.0; // of the lengths, after finalise
        cv::Point2d sumVec{0, 0}, sumVecSq{0, 0};
        double bias = 0.0;     // length of the mean residual, after finalise
        double biasError = 0.0; // its standard error, after finalise
        // The systematic error the cell shows beyond its noise.
        double sureError() const { return bias - kMargin * biasError; }
        cv::Rect rect;                   // x0, y0 and the cell's size
    };

    // The residual (measured minus projected) of a point measured at `measured`.
    void add(cv::Point2f measured, cv::Point2f residual);
    // Means and deviations; drops the cells with fewer than kMinResiduals.
    void finalise();

    struct Findings {
        bool questionable = false;
        bool bad = false;
    };
    // Writes the two texts (their header lines, then one block per cell in
    // key order whose sure error is above the questionable or bad limit, the
    // block's "Error:" its systematic error) and says what was found. Call
    // after finalise.
    Findings judge(Vek_1_1::String& questionableAreas, Vek_1_1::String& badAreas) const;

    const std::map<std::pair<int, int>, Cell>& cells() const { return m_cells; }

private:
    std::map<std::pair<int, int>, Cell> m_cells;
};
