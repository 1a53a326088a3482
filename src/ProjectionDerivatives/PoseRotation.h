// The rotation of a pose of the extended camera model and its derivatives
// with respect to the rotation increment, on any scalar type with the
// arithmetic of double (double, ceres::Jet, Eigen::AutoDiffScalar).
//
// A pose's rotation is the increment dq(v) = (w, v), w = sqrt(1 - |v|^2), on
// the left of a reference quaternion qref (w, x, y, z): q = dq(v) ⊗ qref. Its
// matrix is R(v, qref) = Ru(v) Rh(qref): Rh the homogeneous quadratic form of
// a quaternion, never normalised (a quaternion of length n gives n^2 times a
// rotation), Ru the unit form of the increment, in which w occurs to the first
// power only. The reference rotation acts first, the increment after it.
//
// Matrices are 3x3 arrays in row order, entry (r, c) at 3 r + c.
#pragma once

#include <array>
#include <cmath>

namespace Kyr::ProjectionDerivatives::detail {

template <class T>
using Vec3 = std::array<T, 3>;
template <class T>
using Mat3 = std::array<T, 9>;

// 1 - |v|^2 with the squares summed as (vz^2 + vy^2) + vx^2: this order
// decides whether a vector of length one (or a hair longer) gives exactly 0
// or a tiny negative number, so every function uses it.
template <class T>
T incrementRadicand(const T* v)
{
    return T(1.0) - ((v[2] * v[2] + v[1] * v[1]) + v[0] * v[0]);
}

// The scalar part w of dq(v); NaN outside the unit ball (not clamped).
template <class T>
T incrementScalar(const T* v)
{
    using std::sqrt;
    return sqrt(incrementRadicand(v));
}

// Rh(q): every entry is a sum of products of two components, so -q gives
// the same matrix bit for bit and q scaled by a power of two scales it
// exactly.
template <class T>
Mat3<T> homogeneousRotation(const T* q)
{
    const T w = q[0], x = q[1], y = q[2], z = q[3];
    const T ww = w * w, xx = x * x, yy = y * y, zz = z * z;
    const T xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    return {ww + xx - yy - zz, T(2.0) * (xy - wz),  T(2.0) * (xz + wy),
            T(2.0) * (xy + wz), ww - xx + yy - zz,  T(2.0) * (yz - wx),
            T(2.0) * (xz - wy), T(2.0) * (yz + wx), ww - xx - yy + zz};
}

// Ru(v): the rotation matrix of (w, v) with w^2 replaced by 1 - |v|^2.
template <class T>
Mat3<T> incrementRotation(const T* v, const T& w)
{
    const T x = v[0], y = v[1], z = v[2];
    const T xx = x * x, yy = y * y, zz = z * z;
    const T xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    return {T(1.0) - T(2.0) * (yy + zz), T(2.0) * (xy - wz),          T(2.0) * (xz + wy),
            T(2.0) * (xy + wz),          T(1.0) - T(2.0) * (xx + zz), T(2.0) * (yz - wx),
            T(2.0) * (xz - wy),          T(2.0) * (yz + wx),          T(1.0) - T(2.0) * (xx + yy)};
}

template <class T>
Mat3<T> product(const Mat3<T>& A, const Mat3<T>& B)
{
    Mat3<T> C;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            C[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
    return C;
}

// A p, p any three scalars.
template <class T, class P>
Vec3<T> multiply(const Mat3<T>& A, const P& p)
{
    return {A[0] * p[0] + A[1] * p[1] + A[2] * p[2], A[3] * p[0] + A[4] * p[1] + A[5] * p[2],
            A[6] * p[0] + A[7] * p[1] + A[8] * p[2]};
}

// p + t.
template <class T>
Vec3<T> translated(const Vec3<T>& p, const T* t)
{
    return {p[0] + t[0], p[1] + t[1], p[2] + t[2]};
}

// R(v, qref) p as Ru(v) (Rh(qref) p), without forming R(v, qref).
template <class T, class P>
Vec3<T> turn(const T* v, const T* qref, const P& p)
{
    return multiply(incrementRotation(v, incrementScalar(v)), multiply(homogeneousRotation(qref), p));
}

// D_i = d(Ru(v) B)/dv_i for a fixed B, i = 0, 1, 2, w a function of v
// (dw/dv_i = -v_i / w, invW = 1 / w):
//   D_i = 2 w (e_i x B) + 2 (v . B) e_i + 2 B_i v - 4 v_i B - (2 v_i / w) (v x B).
// At v = 0 it is 2 (e_i x B): an increment turns by twice its length. Every
// term is linear in B, so scaling B by a power of two or by -1 scales D_i
// exactly. At w = 0 the last term makes every entry infinite or NaN (NaN
// where v_i = 0 or (v x B)_r = 0).
template <class T>
std::array<Vec3<T>, 3> incrementDerivatives(const T* v, const T& w, const T& invW, const Vec3<T>& B)
{
    const T tw = T(2.0) * w;
    const T tvB = T(2.0) * (v[0] * B[0] + v[1] * B[1] + v[2] * B[2]);
    const Vec3<T> c = {v[1] * B[2] - v[2] * B[1], v[2] * B[0] - v[0] * B[2], v[0] * B[1] - v[1] * B[0]};
    std::array<Vec3<T>, 3> D;
    for (int i = 0; i < 3; ++i) {
        const T twoB = T(2.0) * B[i];
        const T fourV = T(4.0) * v[i];
        const T k = T(2.0) * v[i] * invW;
        for (int r = 0; r < 3; ++r) D[i][r] = twoB * v[r] - fourV * B[r] - k * c[r];
        D[i][i] += tvB;
    }
    // 2 w (e_i x B): e_0 x B = (0, -B2, B1), e_1 x B = (B2, 0, -B0), e_2 x B = (-B1, B0, 0).
    D[0][1] -= tw * B[2];
    D[0][2] += tw * B[1];
    D[1][0] += tw * B[2];
    D[1][2] -= tw * B[0];
    D[2][0] -= tw * B[1];
    D[2][1] += tw * B[0];
    return D;
}

// The rotation of one pose with what its derivatives need.
template <class T>
struct PoseRotation {
    const T* v;
    T w;        // the increment's scalar part
    T invW;     // 1 / w
    Mat3<T> Rh; // Rh(qref)
    Mat3<T> R;  // R(v, qref) = Ru(v) Rh(qref)

    PoseRotation(const T* v, const T* qref)
        : v(v), w(incrementScalar(v)), invW(T(1.0) / w), Rh(homogeneousRotation(qref)),
          R(product(incrementRotation(v, w), Rh))
    {
    }

    // d(R(v, qref) Y)/dv_i, i = 0, 1, 2.
    template <class P>
    std::array<Vec3<T>, 3> derivatives(const P& Y) const
    {
        return incrementDerivatives(v, w, invW, multiply(Rh, Y));
    }
};

} // namespace Kyr::ProjectionDerivatives::detail
