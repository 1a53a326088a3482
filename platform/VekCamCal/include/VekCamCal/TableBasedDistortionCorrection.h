// A residual lens correction stacked on top of a pinhole model: a regular grid
// of 2-D correction vectors over the image, interpolated bilinearly between
// its nodes. Applying it (distortPoints) moves a point by the correction
// found there; removing it (undistortPoints) finds the point that applying it
// takes onto the given one.
//
// Grid: (width, height, points per row) of the image in pixels, pixel centres
// at integer coordinates. Nodes are spaced s = (width - 1) / (points per row
// - 1) apart along both axes, from (0, 0); rows = ceil((height - 1) / s) + 1,
// so the last row reaches the bottom of the image. Values are stored row by
// row (node (i, j), row j, column i, at index j * points per row + i).
// Outside the image the corrections of the border nodes continue.
//
// A table without values is neutral: it moves nothing, whatever its grid.
// Tables are values (copyable, immutable but for assignment); all calls are
// const and may run on several threads at once.
#pragma once

#include "VekBase/Vec.h"

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class TableBasedDistortionCorrection {
public:
    using Grid = Vek_1_1::SVec3d<unsigned int>;
    using Value = Vek_1_1::SVec2d<double>;

    TableBasedDistortionCorrection() = default;
    // Throws std::invalid_argument when values are given for a grid with
    // fewer than 2 points per row, an empty image, or a value count that is
    // not the grid's node count.
    TableBasedDistortionCorrection(const Grid& gridParams, std::vector<Value> values);

    // Applies the correction: out[k] = in[k] + correction(in[k]).
    void distortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out) const;
    void distortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out) const;
    // Removes it: out[k] + correction(out[k]) = in[k] (fixed-point iteration,
    // to 1e-9 px for corrections whose slope stays well below 1).
    void undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out) const;
    void undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out) const;
    // The correction at a pixel; (0, 0) for a neutral table.
    cv::Point2d correctionAt(cv::Point2d pixel) const;

    // Least-squares fit of a table on `gridParams` to (projected point,
    // residual) pairs, the residual being where the point should go minus
    // where it is: the fitted table's distortPoints moves a projected point by
    // its residual, as far as the grid can follow. Each pair weighs `weight`;
    // a faint bending penalty on the nodes keeps nodes without pairs smooth
    // continuations of their neighbours. Pairs whose index is in `excluded`
    // and pairs with a non-finite component are left out. No pairs give a
    // neutral table on the grid. Throws std::invalid_argument for a grid
    // with fewer than 2 points per row or an empty image.
    static TableBasedDistortionCorrection matrixBasedFit(
        const std::vector<std::pair<cv::Point2f, cv::Point2f>>& pairs, const Grid& gridParams,
        double weight = 1.0, const std::set<std::size_t>* excluded = nullptr);

    // The node values as rows of the grid; empty for a neutral table.
    std::vector<std::vector<cv::Point2f>> getDistortionCorrection() const;
    Grid getMeshGridParams() const { return m_grid; }
    const std::vector<Value>& getInterpolationValues() const { return m_values; }
    bool isNeutral() const { return m_values.empty(); }
    int rows() const;

    // Writes the undistortion data as text: the line "width,height,pointsPerRow,rows",
    // then one line "x,y,dx,dy" per node (pixels; dx, dy the correction that
    // undistortPoints removes at the node), row by row. A neutral table gives
    // the first line alone. False when the file cannot be written.
    bool writeUndistortionData(const std::string& path) const;

    // The sum of two corrections, on this table's grid (the other one's
    // corrections taken at this grid's nodes when the grids differ); on the
    // other's grid when this one's is not a valid grid. A neutral operand
    // adds nothing.
    TableBasedDistortionCorrection operator+(const TableBasedDistortionCorrection& other) const;

private:
    double spacing() const;

    Grid m_grid{0, 0, 0};
    std::vector<Value> m_values;
};

} // namespace Tamv6m2p4i30t0
