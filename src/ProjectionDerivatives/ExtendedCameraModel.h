// The camera model of the extended calibration bundle adjustment in closed
// form: where a calibration target lands in a frame, in a camera and in a
// camera's image, and the exact derivatives of each.
//
// Every function is a template on the scalar type (double in the bundle
// adjustment; ceres::Jet or Eigen::AutoDiffScalar to differentiate the models
// automatically) and takes pointers: inputs first, the result last. It writes
// every element of its result once and returns the result pointer.
//
// Inputs
//   K        intrinsic set, 5: f (focal length), cx, cy (principal point),
//            a (aspect: the second axis has the focal length a f),
//            s (skew: the factor of Y/Z in u), all in image units
//   v, qref, t   a pose, as three pointers: rotation increment (3),
//            reference quaternion (w, x, y, z) (4), translation (3); the
//            pieces of a pose block at +0, +6 and +3 (posePieces() in
//            ParameterLayout.h). The extrinsic set's pose is ve, qe, te,
//            the frame's vf, qf, tf.
//   P        target point, 3, in board coordinates
// Lengths are in the unit of the parameter array (metres in the bundle);
// image coordinates in the unit of K (the bundle holds K = (100, 0, 0, 1, 0)
// fixed, so that (u, v) is 100 times (X/Z, Y/Z)).
//
// Poses: R(v, qref) = Ru(v) Rh(qref), the increment after the reference
// rotation, never normalised: a reference quaternion of length n scales the
// turned point by n^2 (PoseRotation.h). A frame's pose carries board
// coordinates into the frame's, Xf = Rf P + tf; an extrinsic set carries the
// frame's coordinates into its camera's, Xc = Re Xf + te.
//
// The models
//   pointInCamera      X  = Rf P + tf                      3x1
//   imagePoint         pinhole(Rf P + tf)                  2x1
//   pointInCameraExt   X  = Rf (Re P) + te + tf            3x1  (3-D measurements)
//   imagePointExt      pinhole(Re (Rf P + tf) + te)        2x1  (image measurements)
//   pinhole(X, Y, Z) = (f X/Z + s Y/Z + cx, a f Y/Z + cy); no distortion, and
//   a point behind the camera (Z < 0) goes through the same formula.
//
// The two extended models compose the poses differently. The image model
// moves the target by the frame, then by the camera. The 3-D model turns the
// target by the camera's rotation first and the frame's second and adds both
// translations unrotated. They give the same point only when Re is the
// identity (as for ve = 0, qe = +-(1, 0, 0, 0): the single extrinsic set of a
// bundle without cameras); for a camera whose extrinsic set is
// turned, the 3-D point of its measurement is not the point it images, so a
// bundle that mixes both kinds of equation of that camera fits two
// geometries. Even at Re = I their derivatives with respect to ve differ:
// the image model turns Rf P + tf about the camera, the 3-D model turns P
// before the frame's rotation. Each function here is its own model as stated
// and each Jacobian is the exact derivative of its own model.
//
// The Jacobians: the derivatives of their model with respect to the pose
// and target parameters at the given v (the increment's scalar part
// sqrt(1 - |v|^2) is differentiated too; at v = 0 the column of v_i is the
// change of turning by 2 v_i about axis i). Neither the reference
// quaternions nor K get columns. Results are stored column by column:
// element (row r, column c) of an m-row result at m c + r.
//   pointInCameraJacobian     3x9   columns v 0-2, t 3-5, P 6-8
//   imagePointJacobian        2x9   columns v 0-2, t 3-5, P 6-8
//   pointInCameraExtJacobian  3x15  columns ve 0-2, te 3-5, vf 6-8, tf 9-11, P 12-14
//   imagePointExtJacobian     2x15  columns ve 0-2, te 3-5, vf 6-8, tf 9-11, P 12-14
// Columns 0-5 (and 6-11 of the extended ones) follow the storage order of a
// pose block's first six elements (increment, then translation).
// pointInCameraJacobian and pointInCameraExtJacobian never read t (te, tf):
// their translation columns are the stored identity. The image Jacobians
// never read cx and cy; their element 7 (v by the first translation) is the
// stored +0.0 for every input.
//
// Domain. Nothing is tested in a release build; a debug build asserts:
//   - every rotation increment inside the closed unit ball (1 - |v|^2, its
//     squares summed as (vz^2 + vy^2) + vx^2, not negative);
//   - a camera point of depth Z other than zero (the image functions);
//   - a result that overlaps no input (inputs are read after the first
//     result element is written); the inputs may overlap each other.
// At its edges and beyond, a release build gives IEEE values, never a trap:
//   - 1 - |v|^2 = 0 (|v| = 1, w = 0, a half turn): the models stay finite,
//     the Jacobian columns of that increment are infinite or NaN (they
//     divide by w); the columns of an increment grow as 1/w towards it;
//   - 1 - |v|^2 < 0: NaN in every computed output that depends on that
//     pose's rotation (the stored constants keep their values);
//   - Z = 0: the image point and every image-Jacobian entry that carries
//     1/Z are infinite or NaN;
//   - non-finite inputs reach the outputs that depend on them;
//     imagePointExtJacobian gives NaN in every computed entry when an element
//     of a pose (other than te) or of P is not finite.
//
// Threads: pure functions without state, allocation or locks; any number of
// calls may run at once with results of their own.
// Cost: straight-line code; one square root per pose, the divisions 1/Z
// and 1/w only where a derivative or a pinhole needs them.
#pragma once

#include "src/ProjectionDerivatives/DebugChecks.h"
#include "src/ProjectionDerivatives/PoseRotation.h"

#include <cassert>

namespace Kyr::ProjectionDerivatives {

namespace detail {

// The derivative of the pinhole at the camera point (Xc, Yc, Zc), r = 1/Zc:
// row u (f r, s r, -(f Xc + s Yc) r^2), row v (0, a f r, -a f Yc r^2).
template <class T>
struct PinholeDerivative {
    T f, s, af, r, r2, xr2, yr2;
    T uz, vz; // the third entries of the two rows

    PinholeDerivative(const T* K, const Vec3<T>& Xc, const T& r)
        : f(K[0]), s(K[4]), af(K[3] * K[0]), r(r), r2(r * r), xr2(Xc[0] * r2), yr2(Xc[1] * r2),
          uz(-(f * Xc[0] + s * Xc[1]) * r2), vz(-(af * Xc[1]) * r2)
    {
    }

    // The (u, v) entries of a column that moves the camera point by d.
    void column(const Vec3<T>& d, T* out) const
    {
        const T ex = d[0] * r - xr2 * d[2];
        const T ey = d[1] * r - yr2 * d[2];
        out[0] = f * ex + s * ey;
        out[1] = af * ey;
    }

    // The three translation columns of the camera point (the rows
    // themselves), six entries; the v entry of the first is the constant 0.
    void translationColumns(T* out) const
    {
        out[0] = f * r;
        out[1] = T(0.0);
        out[2] = s * r;
        out[3] = af * r;
        out[4] = uz;
        out[5] = vz;
    }
};

template <class T>
Vec3<T> matrixColumn(const Mat3<T>& A, int c)
{
    return {A[c], A[3 + c], A[6 + c]};
}

template <class T>
T* pinhole(const T* K, const Vec3<T>& X, T* uv)
{
    const T r = T(1.0) / X[2];
    const T x = X[0] * r, y = X[1] * r;
    uv[0] = K[0] * x + K[4] * y + K[1];
    uv[1] = (K[3] * K[0]) * y + K[2];
    return uv;
}

template <class T>
void storeIdentityColumns(T* out)
{
    for (int i = 0; i < 9; ++i) out[i] = T(i % 4 == 0 ? 1.0 : 0.0);
}

} // namespace detail

template <class T>
T* pointInCamera(const T* v, const T* qref, const T* t, const T* P, T* X)
{
    assert(detail::insideUnitBall(v) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(X, 3, {{v, 3}, {qref, 4}, {t, 3}, {P, 3}}) && "result overlaps an input");
    const detail::Vec3<T> Y = detail::translated(detail::turn(v, qref, P), t);
    X[0] = Y[0];
    X[1] = Y[1];
    X[2] = Y[2];
    return X;
}

template <class T>
T* imagePoint(const T* K, const T* v, const T* qref, const T* t, const T* P, T* uv)
{
    assert(detail::insideUnitBall(v) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(uv, 2, {{K, 5}, {v, 3}, {qref, 4}, {t, 3}, {P, 3}}) && "result overlaps an input");
    const detail::Vec3<T> X = detail::translated(detail::turn(v, qref, P), t);
    assert(X[2] != T(0.0) && "point at depth zero");
    return detail::pinhole(K, X, uv);
}

template <class T>
T* pointInCameraExt(const T* ve, const T* qe, const T* te, const T* vf, const T* qf, const T* tf, const T* P, T* X)
{
    assert(detail::insideUnitBall(ve) && detail::insideUnitBall(vf) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(X, 3, {{ve, 3}, {qe, 4}, {te, 3}, {vf, 3}, {qf, 4}, {tf, 3}, {P, 3}}) &&
           "result overlaps an input");
    const detail::Vec3<T> ReP = detail::turn(ve, qe, P);
    const detail::Vec3<T> Y = detail::turn(vf, qf, ReP);
    X[0] = Y[0] + te[0] + tf[0];
    X[1] = Y[1] + te[1] + tf[1];
    X[2] = Y[2] + te[2] + tf[2];
    return X;
}

template <class T>
T* imagePointExt(const T* K, const T* ve, const T* qe, const T* te, const T* vf, const T* qf, const T* tf,
                 const T* P, T* uv)
{
    assert(detail::insideUnitBall(ve) && detail::insideUnitBall(vf) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(uv, 2, {{K, 5}, {ve, 3}, {qe, 4}, {te, 3}, {vf, 3}, {qf, 4}, {tf, 3}, {P, 3}}) &&
           "result overlaps an input");
    const detail::Vec3<T> Xf = detail::translated(detail::turn(vf, qf, P), tf);
    const detail::Vec3<T> Xc = detail::translated(detail::turn(ve, qe, Xf), te);
    assert(Xc[2] != T(0.0) && "point at depth zero");
    return detail::pinhole(K, Xc, uv);
}

// Columns v (0-2): d(R(v, qref) P)/dv_i; t (3-5): the identity; P (6-8):
// R(v, qref). One square root, one division.
template <class T>
T* pointInCameraJacobian(const T* v, const T* qref, [[maybe_unused]] const T* t, const T* P, T* J)
{
    assert(detail::insideUnitBall(v) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(J, 27, {{v, 3}, {qref, 4}, {t, 3}, {P, 3}}) && "result overlaps an input");
    const detail::PoseRotation<T> pose(v, qref);
    const auto D = pose.derivatives(P);
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r) J[3 * i + r] = D[i][r];
    detail::storeIdentityColumns(J + 9);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) J[18 + 3 * c + r] = pose.R[3 * r + c];
    return J;
}

// With G the pinhole's derivative at X = R P + t: columns v (0-2):
// G d(R P)/dv_i; t (3-5): G; P (6-8): G R. Element 7 is the constant 0.
// One square root, two divisions (1/w, 1/Z).
template <class T>
T* imagePointJacobian(const T* K, const T* v, const T* qref, const T* t, const T* P, T* J)
{
    assert(detail::insideUnitBall(v) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(J, 18, {{K, 5}, {v, 3}, {qref, 4}, {t, 3}, {P, 3}}) && "result overlaps an input");
    const detail::PoseRotation<T> pose(v, qref);
    const detail::Vec3<T> X = detail::translated(detail::multiply(pose.R, P), t);
    assert(X[2] != T(0.0) && "point at depth zero");
    const detail::PinholeDerivative<T> g(K, X, T(1.0) / X[2]);
    const auto D = pose.derivatives(P);
    for (int i = 0; i < 3; ++i) g.column(D[i], J + 2 * i);
    g.translationColumns(J + 6);
    for (int c = 0; c < 3; ++c) g.column(detail::matrixColumn(pose.R, c), J + 12 + 2 * c);
    return J;
}

// Columns ve (0-2): Rf d(Re P)/dve_i; te (3-5): the identity; vf (6-8):
// d(Rf Re P)/dvf_i at Re P; tf (9-11): the identity; P (12-14): Rf Re.
// Two square roots, two divisions.
template <class T>
T* pointInCameraExtJacobian(const T* ve, const T* qe, [[maybe_unused]] const T* te, const T* vf, const T* qf,
                            [[maybe_unused]] const T* tf, const T* P, T* J)
{
    assert(detail::insideUnitBall(ve) && detail::insideUnitBall(vf) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(J, 45, {{ve, 3}, {qe, 4}, {te, 3}, {vf, 3}, {qf, 4}, {tf, 3}, {P, 3}}) &&
           "result overlaps an input");
    const detail::PoseRotation<T> e(ve, qe), f(vf, qf);
    const auto De = e.derivatives(P);
    const auto Df = f.derivatives(detail::multiply(e.R, P));
    const detail::Mat3<T> RfRe = detail::product(f.R, e.R);
    for (int i = 0; i < 3; ++i) {
        const detail::Vec3<T> d = detail::multiply(f.R, De[i]);
        for (int r = 0; r < 3; ++r) J[3 * i + r] = d[r];
    }
    detail::storeIdentityColumns(J + 9);
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r) J[18 + 3 * i + r] = Df[i][r];
    detail::storeIdentityColumns(J + 27);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) J[36 + 3 * c + r] = RfRe[3 * r + c];
    return J;
}

// With G the pinhole's derivative at Xc = Re Xf + te, Xf = Rf P + tf:
// ve (0-2): G d(Re Xf)/dve_i; te (3-5): G; vf (6-8): G Re d(Rf P)/dvf_i;
// tf (9-11): G Re; P (12-14): G Re Rf. Element 7 is the constant +0.0.
// Two square roots, three divisions.
template <class T>
T* imagePointExtJacobian(const T* K, const T* ve, const T* qe, const T* te, const T* vf, const T* qf, const T* tf,
                         const T* P, T* J)
{
    assert(detail::insideUnitBall(ve) && detail::insideUnitBall(vf) && "rotation increment outside the unit ball");
    assert(detail::apartFromInputs<T>(J, 30, {{K, 5}, {ve, 3}, {qe, 4}, {te, 3}, {vf, 3}, {qf, 4}, {tf, 3}, {P, 3}}) &&
           "result overlaps an input");
    const detail::PoseRotation<T> e(ve, qe), f(vf, qf);
    const detail::Vec3<T> Xf = detail::translated(detail::multiply(f.R, P), tf);
    const detail::Vec3<T> Xc = detail::translated(detail::multiply(e.R, Xf), te);
    assert(Xc[2] != T(0.0) && "point at depth zero");
    // Zero for finite poses and target, NaN otherwise: an infinite element
    // would leave zeros among the NaNs (r = 0 at an infinite depth).
    const T poison = T(0.0) * (((tf[0] + tf[1] + tf[2]) + (P[0] + P[1] + P[2])) +
                               ((qe[0] + qe[1] + qe[2] + qe[3]) + (qf[0] + qf[1] + qf[2] + qf[3])));
    const detail::PinholeDerivative<T> g(K, Xc, T(1.0) / Xc[2] + poison);
    const auto De = e.derivatives(Xf);
    const auto Df = f.derivatives(P);
    const detail::Mat3<T> ReRf = detail::product(e.R, f.R);
    for (int i = 0; i < 3; ++i) g.column(De[i], J + 2 * i);
    g.translationColumns(J + 6);
    for (int i = 0; i < 3; ++i) g.column(detail::multiply(e.R, Df[i]), J + 12 + 2 * i);
    for (int c = 0; c < 3; ++c) g.column(detail::matrixColumn(e.R, c), J + 18 + 2 * c);
    for (int c = 0; c < 3; ++c) g.column(detail::matrixColumn(ReRf, c), J + 24 + 2 * c);
    return J;
}

} // namespace Kyr::ProjectionDerivatives
