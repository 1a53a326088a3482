/*
 * Generates a projector-like pattern of beams and computes where the beams land under a given
 * state. makeDotPattern() places a centre beam, a bright cross and random beams through one
 * SpacingGrid, which refuses a beam too close to an earlier one, then stores them as rows of
 * brightness, x and y. The order of placing matters: the centre becomes row 0, which
 * effectiveCoordinates() takes as its fixed point. writeDoe() exports the same rows in another
 * unit and with y flipped.
 */
#include "sim/world/DotPattern.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <opencv2/core/persistence.hpp>

namespace sim {

double PatternState::wavelengthScale(double temperature, double s0, double t0)
{
    // At temperature t0 this is s0 itself; 10 above it gives s0 * 813 / 810, about 0.37 % more.
    return s0 * (810.0 + 0.3 * (temperature - t0)) / 810.0;
}

namespace {

// Beams placed so far, on a grid of cells small enough to hold one beam each.
class SpacingGrid {
public:
    // A cell's diagonal equals the minimum spacing, so two beams in one cell would be too close
    // and one index per cell is enough. minSpacing must be above 0, as the cell size divides the
    // extent.
    SpacingGrid(cv::Point2d origin, cv::Size2d extent, double minSpacing)
        : m_origin(origin), m_cell(minSpacing / std::sqrt(2.0)), m_minSquared(minSpacing * minSpacing),
          m_cols(static_cast<int>(extent.width / m_cell) + 1), m_rows(static_cast<int>(extent.height / m_cell) + 1),
          m_cells(static_cast<std::size_t>(m_cols) * static_cast<std::size_t>(m_rows), -1)
    {
    }

    // Adds p unless it lies closer than the minimum spacing to a beam already placed.
    bool tryAdd(cv::Point2d p)
    {
        const int cx = cellX(p), cy = cellY(p);
        // Two cells each way are enough: a beam three cells off has two full cells between, at
        // least 1.41 times the minimum spacing.
        for (int y = std::max(cy - 2, 0); y <= std::min(cy + 2, m_rows - 1); ++y)
            for (int x = std::max(cx - 2, 0); x <= std::min(cx + 2, m_cols - 1); ++x) {
                const int k = m_cells[index(x, y)];
                if (k >= 0) {
                    const cv::Point2d d = m_points[static_cast<std::size_t>(k)] - p;
                    if (d.dot(d) < m_minSquared)
                        return false;
                }
            }
        // The index is taken before push_back, so it names the new beam. An empty cell holds -1.
        m_cells[index(cx, cy)] = static_cast<int>(m_points.size());
        m_points.push_back(p);
        return true;
    }

    const std::vector<cv::Point2d>& points() const { return m_points; }

private:
    int cellX(cv::Point2d p) const { return std::clamp(static_cast<int>((p.x - m_origin.x) / m_cell), 0, m_cols - 1); }
    int cellY(cv::Point2d p) const { return std::clamp(static_cast<int>((p.y - m_origin.y) / m_cell), 0, m_rows - 1); }
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(x);
    }

    cv::Point2d m_origin;
    double m_cell, m_minSquared;
    int m_cols, m_rows;
    std::vector<int> m_cells;
    std::vector<cv::Point2d> m_points;
};

} // namespace

DotPattern makeDotPattern(const DotPatternConfig& config)
{
    const int count = std::max(1, config.approximateBeamCount);
    // Chosen so that the area is count * pitch^2: 100 beams at pitch 10 and aspect 4 give 50 high
    // and 200 wide.
    const double height = std::sqrt(count * config.pitch * config.pitch / config.aspect);
    const cv::Size2d extent(height * config.aspect, height);
    const cv::Rect2d area(-extent.width / 2, -extent.height / 2, extent.width, extent.height);
    SpacingGrid grid(area.tl(), extent, config.minSpacing);
    std::vector<char> bright;
    auto add = [&](cv::Point2d p, bool isBright) {
        // A flag is stored only for an accepted beam, which keeps bright[i] in step with the
        // grid's point i.
        if (grid.tryAdd(p))
            bright.push_back(isBright);
    };

    // The centre, then the cross: four arms at one step, turned by crossRotation.
    add({0.0, 0.0}, true);
    const cv::Point2d axis(std::cos(config.crossRotation), std::sin(config.crossRotation));
    const cv::Point2d arms[4] = {{axis.y, -axis.x}, axis, {-axis.y, axis.x}, -axis};
    for (const cv::Point2d& u : arms)
        for (int k = 1; static_cast<int>(grid.points().size()) < count; ++k) {
            const cv::Point2d p = u * (k * config.pitch);
            if (!area.contains(p))
                break;
            add(p, true);
        }

    // Scattered beams thrown at random (dart throwing with a minimum spacing).
    std::mt19937_64 rng(config.seed);
    std::uniform_real_distribution<double> ux(area.x, area.x + area.width), uy(area.y, area.y + area.height);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto crossDistance = [&](cv::Point2d p) {
        // Distance to the nearer of the cross's two lines, right because axis has unit length. The
        // lines run on past the ends of the arms.
        return std::min(std::abs(p.x * axis.y - p.y * axis.x), std::abs(p.dot(axis)));
    };
    // A bound on the throws, since a full area would refuse beams forever; the pattern may then
    // hold fewer than count beams.
    const long attempts = 200L * count;
    for (long attempt = 0; attempt < attempts && static_cast<int>(grid.points().size()) < count; ++attempt) {
        const cv::Point2d p(ux(rng), uy(rng));
        // Drawn on every throw, even a refused one, so changing brightFraction alters which beams
        // are bright but not where they lie.
        const bool lucky = unit(rng) < config.brightFraction;
        // A lucky beam near the cross is still placed, only at normal brightness, so the cross
        // stays distinct.
        add(p, lucky && crossDistance(p) >= config.crossClearance);
    }

    DotPattern pattern;
    const std::vector<cv::Point2d>& points = grid.points();
    pattern.beams.create(static_cast<int>(points.size()), 3, CV_64F);
    for (int row = 0; row < pattern.beams.rows; ++row) {
        const auto i = static_cast<std::size_t>(row);
        pattern.beams.at<double>(row, 0) = bright[i] ? config.brightBrightness : config.normalBrightness;
        pattern.beams.at<double>(row, 1) = points[i].x;
        pattern.beams.at<double>(row, 2) = points[i].y;
    }
    return pattern;
}

std::vector<cv::Point2d> DotPattern::effectiveCoordinates(const PatternState& state) const
{
    std::vector<cv::Point2d> out(static_cast<std::size_t>(size()));
    if (out.empty())
        return out;
    const cv::Point2d c = coordinate(0);
    const double cs = std::cos(state.rotation), sn = std::sin(state.rotation);
    for (int i = 0; i < size(); ++i) {
        const cv::Point2d d = coordinate(i) - c;
        const double r = std::hypot(d.x, d.y) / 1000.0;
        double k = 1.0;
        // The centre beam has r = 0 and would divide 0 by 0; so close to the centre k stays 1.
        if (r > 5e-6) {
            const double s = state.scale * std::sin(std::atan(r));
            // Scaling acts on the sine of the beam's angle, not on the coordinate. For d = (750,
            // 0), r = 0.75 and the sine is 0.6; scale 4/3 makes it 0.8, whose tangent is 1.333, so
            // 750 moves to 1333. Scale 1.7 would need a sine of 1.02: no such beam exists, and its
            // coordinates become NaN.
            k = std::abs(s) < 1.0 ? std::tan(std::asin(s)) / r : std::numeric_limits<double>::quiet_NaN();
        }
        const cv::Point2d rotated(cs * d.x - sn * d.y, sn * d.x + cs * d.y);
        // Rotation and scaling act about the centre beam and the shift is added unrotated. Output
        // i stays beam i, NaN entries included.
        out[static_cast<std::size_t>(i)] = c + cv::Point2d(state.shift[0], state.shift[1]) + rotated * k;
    }
    return out;
}

bool DotPattern::writeDoe(const std::string& path) const
{
    cv::Mat doe(size(), 4, CV_64F);
    for (int i = 0; i < size(); ++i) {
        doe.at<double>(i, 0) = isBright(i) ? 1.0 : 0.0;
        doe.at<double>(i, 1) = beams.at<double>(i, 1) / 1000.0;
        doe.at<double>(i, 2) = -beams.at<double>(i, 2) / 1000.0;
        doe.at<double>(i, 3) = 1.0;
    }
    // OpenCV can report a failed write by exception; both that and a file that does not open
    // become false.
    try {
        cv::FileStorage fs(path, cv::FileStorage::WRITE);
        if (!fs.isOpened())
            return false;
        fs << "doe" << doe;
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

} // namespace sim
