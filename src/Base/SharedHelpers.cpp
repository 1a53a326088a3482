/*
 * Stateless maths and result-code helpers that share no state beyond one constant matrix. Two
 * pairs depend on each other: unpackNormal16 undoes the folding of packNormal16, and
 * extendBoundingBox recognises the start value that emptyBoundingBox hands out. Change either half
 * of a pair only together with the other.
 */
#include "src/Base/SharedHelpers.h"

#include "src/Base/PluginError.h"

#include "TamLib/IOMessages.h"

#include <cmath>
#include <limits>
#include <stdexcept>

const Vek_1_1::Mat4d<double>& identityMatrix4d()
{
    static const Vek_1_1::Mat4d<double> identity = Vek_1_1::Mat4d<double>::identity();
    return identity;
}

int filterIOWarnings(int result)
{
    if (Tamv6m2p4i30t0::IOMessages::isWarning(result)) return 0;
    switch (result) {
    case errorCode(PluginError::FileEnd):
    case errorCode(PluginError::UserStop):
    case errorCode(PluginError::NewSequence):
    case errorCode(PluginError::SensorReset): return 0;
    default: return result;
    }
}

std::uint16_t packNormal16(double x, double y, double z)
{
    // Finite components whose sum overflows also end in the exception.
    const double sum = std::fabs(x) + std::fabs(y) + std::fabs(z);
    if (!std::isfinite(sum)) throw std::invalid_argument("packNormal16: non-finite direction");
    if (sum == 0.0) return 0;
    std::uint16_t word = 0;
    if (x < 0) word |= 0x8000;
    if (y < 0) word |= 0x4000;
    if (z < 0) word |= 0x2000;
    const double s = 126.0 / sum;
    int a = static_cast<int>(std::fabs(x) * s);
    int b = static_cast<int>(std::fabs(y) * s);
    // Folding fits a into 6 bits and b into 7. (1, 0, 0) gives a = 126, b = 0, folded to 1 and
    // 127, so the word is 1 * 128 + 127 = 255.
    if (a >= 64) {
        a = 127 - a;
        b = 127 - b;
    }
    return static_cast<std::uint16_t>(word + a * 128 + b);
}

BoundingBox emptyBoundingBox()
{
    constexpr double big = std::numeric_limits<double>::max();
    return {big, big, big, -big, -big, -big};
}

void extendBoundingBox(BoundingBox& box, const Vek_1_1::Vec3d<double>& p)
{
    const auto& empty = Vek_1_1::VekBoundingBoxTraits<double>::maxVector;
    // The first point must set both corners: the loop below moves either the minimum or the
    // maximum of an axis, so the maximum would stay at its negative start value.
    if (box[0] == empty.x && box[1] == empty.y && box[2] == empty.z) box = {p.x, p.y, p.z, p.x, p.y, p.z};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!(p[i] >= box[i]))
            box[i] = p[i];
        else if (p[i] > box[i + 3])
            box[i + 3] = p[i];
    }
}

Vek_1_1::Vec3d<double> meanOfPoints(const std::vector<Vek_1_1::Vec3d<double>>& points)
{
    Vek_1_1::Vec3d<double> sum(0.0, 0.0, 0.0);
    for (const auto& p : points) sum = sum + p;
    // Without the empty test, 0 times infinity would give NaN.
    return points.empty() ? sum : sum * (1.0 / static_cast<double>(points.size()));
}

Vek_1_1::Vec3d<double> unpackNormal16(std::uint16_t code)
{
    int a = (code & 0x1FFF) >> 7;
    int b = code & 0x7F;
    // Unfolded pairs sum to at most 126, folded ones to at least 128. Code 0 unpacks to (0, 0, 1).
    if (a + b >= 127) {
        a = 127 - a;
        b = 127 - b;
    }
    double vx = a, vy = b, vz = 126 - a - b;
    if (code & 0x8000) vx = -vx;
    if (code & 0x4000) vy = -vy;
    if (code & 0x2000) vz = -vz;
    const double len = std::sqrt(vx * vx + vy * vy + vz * vz);
    return {vx / len, vy / len, vz / len};
}

namespace Kyr::Edges {

double positiveModulo(double x, double y)
{
    const double r = std::fmod(x, y);
    // fmod keeps the sign of x: -1 and 4 give -1, shifted to 3.
    return r < 0 ? r + y : r;
}

double periodicDistance(double a, double b, double period)
{
    const double d = positiveModulo(a - b, period);
    const double other = period - d;
    // For 350 and 10 with period 360, d is 340 and the other way 20.
    return other < d ? other : d;
}

unsigned clipRegionCode(double xmin, double xmax, double ymin, double ymax, double x, double y)
{
    unsigned code = x < xmin ? 1u : x > xmax ? 2u : 0u;
    code += y < ymin ? 4u : y > ymax ? 8u : 0u;
    return code;
}

} // namespace Kyr::Edges
