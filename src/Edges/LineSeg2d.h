// A 2-D line segment in pixels: the segment type of the whole line-feature
// subsystem (detection, tracking, reconstruction).
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Kyr::Edges {

struct LineSeg2d {
    double x1 = 0.0, y1 = 0.0; // first end point
    double x2 = 0.0, y2 = 0.0; // second end point
    // Bit L set: confirmed as an edge on pyramid level L.
    std::int32_t scaleMask = 1;

    double length() const;
    double squaredLength() const;
    // atan2(y1 - y2, x1 - x2), plus pi when not greater than 0: in (0, pi].
    double angle() const;
    // Whether round((a - b) * factor) is 0 for all four coordinates, in the
    // same or in the swapped end-point order (rounding half away from zero).
    bool approxEqual(const LineSeg2d& other, double factor) const;
};

// Writes "LineSeg2d(x1, y1,    x2, y2)" and leaves the stream in fixed
// notation with precision 1.
std::ostream& operator<<(std::ostream& os, const LineSeg2d& s);

} // namespace Kyr::Edges
