// Drops outlier lines from a set of 2-D lines that should pass through one
// common point (the in-field calibration's x/y shift optimisation): the
// distance of the point from each line, d = |v - (v.u) u| with v = line point
// - common point and u the line's direction as given; a line is kept while d
// is strictly below mean + 2 sigma (population sigma) of all distances.
//
// When the distances do not spread (one line, all distances equal up to
// rounding, a perfect fit with every distance 0 among them: sigma at most
// kNegligibleSpread times the mean) every line is kept: those lines disagree
// on nothing, and the optimisation must not be left without lines.
//
// Kept records are whole copies in their input order. No state; any thread.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// A line record of the shift optimisation: a 2-D point, a 2-D direction of
// unit length and three further members that the filter copies unchanged.
struct ShiftLineRecord {
    cv::Vec2d point;
    cv::Vec2d direction;
    double weight = 1.0;
    std::int64_t frame = -1;
    std::int64_t dot = -1;
};

inline constexpr double kNegligibleSpread = 1e-9;

// The distance of `commonPoint` from each line, in input order.
std::vector<double> lineDistances(const std::vector<ShiftLineRecord>& lines, const cv::Vec2d& commonPoint);
// mean + 2 sigma of the distances; 0 for none.
double lineDistanceThreshold(const std::vector<double>& distances);

// The filter's rule on the distances alone: which lines it keeps, in order.
std::vector<bool> linesKeptByDistance(const std::vector<double>& distances);

std::vector<ShiftLineRecord> filterLinesByPointDistance(const std::vector<ShiftLineRecord>& lines,
                                                        const cv::Vec2d& commonPoint);
