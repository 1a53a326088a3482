/*
 * Derives an axis and an angle from the cross and dot products of two vectors, settling
 * near-parallel input first because its cross product is too short to give a direction.
 */
#include "src/LiveLoop/RotationFromTo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Rodrigues' formula for the unit axis k and the angle phi, zero translation.
void writeRotation(const double k[3], double phi, Vek_1_1::Mat4d<double>& m)
{
    const double c = std::cos(phi), s = std::sin(phi), t = 1.0 - c;
    const double x = k[0], y = k[1], z = k[2];
    const double r[3][3] = {{c + x * x * t, x * y * t - z * s, x * z * t + y * s},
                            {y * x * t + z * s, c + y * y * t, y * z * t - x * s},
                            {z * x * t - y * s, z * y * t + x * s, c + z * z * t}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m(row, col) = r[row][col];
        m(row, 3) = 0.0;
    }
}

} // namespace

double rotationFromTo(const double a[3], const double b[3], Vek_1_1::Mat4d<double>& m)
{
    double c[3];
    cross(a, b, c);
    const double s = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    double axis[3];
    double angle = 0.0;
    if (std::round(s * 100000.0) == 0.0) {
        if (d >= 0.0) {
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) m(row, col) = row == col ? 1.0 : 0.0;
            return 0.0;
        }
        // Crossing a with the axis of its smallest component cannot give a zero vector: for unit a
        // that component is at most 0.577, so n is at least 0.816.
        int smallest = std::abs(a[1]) <= std::abs(a[0]) ? 1 : 0;
        if (std::abs(a[2]) < std::abs(a[smallest])) smallest = 2;
        double e[3] = {0.0, 0.0, 0.0};
        e[smallest] = 1.0;
        cross(a, e, axis);
        const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (double& v : axis) v /= n;
        angle = std::numbers::pi;
    } else {
        for (int i = 0; i < 3; ++i) axis[i] = c[i] / s;
        // Rounding can push s or d just past 1, where asin and acos give NaN.
        const double sc = std::clamp(s, -1.0, 1.0), dc = std::clamp(d, -1.0, 1.0);
        // Each inverse function is used where it is not steep, so small errors stay small: s =
        // 0.6, d = -0.8 takes the asin branch and gives pi - 0.6435 = 2.498.
        if (std::abs(dc) <= sc)
            angle = std::acos(dc);
        else
            angle = dc < 0.0 ? std::numbers::pi - std::asin(sc) : std::asin(sc);
    }
    // With the angle negated the matrix carries b onto a for column vectors: a = (1,0,0), b =
    // (0,1,0) gives axis (0,0,1), angle pi/2 and m(0,1) = 1.
    writeRotation(axis, -angle, m);
    return angle;
}
