// Small fixed-size vectors and the 4x4 matrix of the base library.
// Mat4d is stored column by column: row r, column c at index 4c + r, so the
// translation of an affine transform sits at indices 12, 13 and 14.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Vek_1_1 {

// An index of 0 gives x and every other index gives y, so nothing reports an index that is out of
// range. Both components start at zero.
template <class T = double>
struct SVec2d {
    T x{}, y{};
    constexpr SVec2d() = default;
    constexpr SVec2d(T x_, T y_) : x(x_), y(y_) {}
    constexpr T& operator[](std::size_t i) { return i == 0 ? x : y; }
    constexpr const T& operator[](std::size_t i) const { return i == 0 ? x : y; }
    // Compares component by component and exactly, with no tolerance: 0.0 equals -0.0, and a
    // vector holding a NaN is not equal to itself.
    friend constexpr bool operator==(const SVec2d&, const SVec2d&) = default;
};

template <class T = double>
struct SVec3d {
    T x{}, y{}, z{};
    constexpr SVec3d() = default;
    constexpr SVec3d(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    // Index 0 is x, 1 is y, and every other value falls through to z.
    constexpr T& operator[](std::size_t i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr const T& operator[](std::size_t i) const { return i == 0 ? x : i == 1 ? y : z; }
    friend constexpr bool operator==(const SVec3d&, const SVec3d&) = default;
};

// Vector of three components with the usual arithmetic.
template <class T = double>
struct Vec3d : SVec3d<T> {
    using SVec3d<T>::SVec3d;
    constexpr Vec3d() = default;
    // Not explicit, so a plain SVec3d converts by itself wherever the arithmetic below expects a
    // Vec3d.
    constexpr Vec3d(const SVec3d<T>& v) : SVec3d<T>(v) {}

    constexpr Vec3d operator+(const Vec3d& o) const { return {this->x + o.x, this->y + o.y, this->z + o.z}; }
    constexpr Vec3d operator-(const Vec3d& o) const { return {this->x - o.x, this->y - o.y, this->z - o.z}; }
    constexpr Vec3d operator*(T s) const { return {this->x * s, this->y * s, this->z * s}; }
    constexpr T dot(const Vec3d& o) const { return this->x * o.x + this->y * o.y + this->z * o.z; }
    // Right-handed cross product, so the order of the operands sets the sign: (1,0,0) x (0,1,0)
    // gives (0,0,1), and swapping them gives (0,0,-1).
    constexpr Vec3d cross(const Vec3d& o) const
    {
        return {this->y * o.z - this->z * o.y, this->z * o.x - this->x * o.z, this->x * o.y - this->y * o.x};
    }
    // The square root is converted back to T, so an integer T drops the fraction: (1,1,0) has
    // length 1 there.
    T length() const { return std::sqrt(dot(*this)); }
    friend constexpr bool operator==(const Vec3d&, const Vec3d&) = default;
};

template <class T = double>
struct Vec4d {
    T x{}, y{}, z{}, w{};
    constexpr Vec4d() = default;
    constexpr Vec4d(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    friend constexpr bool operator==(const Vec4d&, const Vec4d&) = default;
};

// Points are treated as column vectors, so the columns hold the images of the axes and the last
// column holds the translation.
template <class T = double>
class Mat4d {
public:
    // The zero matrix.
    constexpr Mat4d() = default;
    static constexpr Mat4d identity()
    {
        Mat4d m;
        // The diagonal element (i, i) lies at 4i + i = 5i, that is at indices 0, 5, 10 and 15.
        for (int i = 0; i < 4; ++i) m.m[5 * i] = T(1);
        return m;
    }

    // Takes the raw storage index, while operator() below takes row and column: element (0, 3) is
    // m[12], not m[3]. Neither form checks its range.
    constexpr T& operator[](std::size_t i) { return m[i]; }
    constexpr const T& operator[](std::size_t i) const { return m[i]; }
    constexpr T& operator()(int row, int col) { return m[4 * col + row]; }
    constexpr const T& operator()(int row, int col) const { return m[4 * col + row]; }
    constexpr T* data() { return m.data(); }
    constexpr const T* data() const { return m.data(); }
    static constexpr std::size_t size() { return 16; }

    // In a * b the right factor acts first: for affine matrices, (a * b).transform(p) equals
    // a.transform(b.transform(p)) up to rounding. The result is built in a separate matrix, so
    // both operands stay readable throughout.
    constexpr Mat4d operator*(const Mat4d& o) const
    {
        Mat4d r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                T s{};
                for (int k = 0; k < 4; ++k) s += (*this)(rr, k) * o(k, c);
                r(rr, c) = s;
            }
        return r;
    }
    // Applies the affine part to a point.
    constexpr Vec3d<T> transform(const Vec3d<T>& p) const
    {
        // The point counts as having w = 1, and the bottom row is neither read nor divided by.
        // With the identity plus a translation of (5,0,0), the point (1,2,3) becomes (6,2,3).
        return {(*this)(0, 0) * p.x + (*this)(0, 1) * p.y + (*this)(0, 2) * p.z + m[12],
                (*this)(1, 0) * p.x + (*this)(1, 1) * p.y + (*this)(1, 2) * p.z + m[13],
                (*this)(2, 0) * p.x + (*this)(2, 1) * p.y + (*this)(2, 2) * p.z + m[14]};
    }
    // The inverse of the affine transform (bottom row 0, 0, 0, 1); the zero
    // matrix when its 3 x 3 part is singular.
    constexpr Mat4d affineInverse() const
    {
        const Mat4d& a = *this;
        // Cofactors of the first row. They serve twice: expanded along that row they give the
        // determinant, and divided by it they form the first column of the inverse.
        const T c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
        const T c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
        const T c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
        const T det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
        Mat4d r;
        // Only an exact zero counts as singular; a tiny determinant is still divided by. A caller
        // can recognise the zero matrix by element (3, 3), which is 1 in every other result.
        if (det == T(0)) return r;
        r(0, 0) = c00 / det;
        r(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) / det;
        r(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) / det;
        r(1, 0) = c01 / det;
        r(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) / det;
        r(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) / det;
        r(2, 0) = c02 / det;
        r(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) / det;
        r(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) / det;
        // The new translation is the inverse 3 x 3 part applied to the negated old one, so this
        // loop must follow the nine assignments above. A scale of 2 with translation 4 along x
        // inverts to a scale of 0.5 with translation -2: the point 1 maps to 6, and 6 * 0.5 - 2 is
        // 1 again.
        for (int row = 0; row < 3; ++row)
            r(row, 3) = -(r(row, 0) * a(0, 3) + r(row, 1) * a(1, 3) + r(row, 2) * a(2, 3));
        r(3, 3) = T(1);
        return r;
    }
    friend constexpr bool operator==(const Mat4d&, const Mat4d&) = default;

private:
    std::array<T, 16> m{};
};

// Bounding boxes: the minimum corner of an empty box is maxVector.
template <class T>
struct VekBoundingBoxTraits {
    // The largest finite value in each component, so taking the minimum with a first finite point
    // yields that point's own coordinates.
    static constexpr Vec3d<T> maxVector{std::numeric_limits<T>::max(), std::numeric_limits<T>::max(),
                                        std::numeric_limits<T>::max()};
};

} // namespace Vek_1_1
