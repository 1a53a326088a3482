/*
 * Measures a segment, compares two within a tolerance and prints one; the angle and the comparison
 * ignore which end point comes first.
 */
#include "src/Edges/LineSeg2d.h"

#include <cmath>
#include <ostream>

namespace Kyr::Edges {

double LineSeg2d::squaredLength() const { return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1); }

double LineSeg2d::length() const { return std::sqrt(squaredLength()); }

double LineSeg2d::angle() const
{
    const double a = std::atan2(y1 - y2, x1 - x2);
    return a <= 0.0 ? a + 3.14159265358979323846 : a;
}

bool LineSeg2d::approxEqual(const LineSeg2d& o, double factor) const
{
    // The factor sets the tolerance: with 10, a difference of 0.04 rounds from 0.4 to 0 and counts
    // as equal, while 0.06 rounds from 0.6 to 1 and does not.
    const auto same = [factor](double a, double b) { return std::round((a - b) * factor) == 0.0; };
    return (same(x1, o.x1) && same(y1, o.y1) && same(x2, o.x2) && same(y2, o.y2)) ||
           (same(x1, o.x2) && same(y1, o.y2) && same(x2, o.x1) && same(y2, o.y1));
}

std::ostream& operator<<(std::ostream& os, const LineSeg2d& s)
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(1);
    return os << "LineSeg2d(" << s.x1 << ", " << s.y1 << ",    " << s.x2 << ", " << s.y2 << ")";
}

} // namespace Kyr::Edges
