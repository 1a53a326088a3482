// Calls any of the eight camera-model functions by name on one set of
// inputs, lists the parameters behind a Jacobian's columns and draws random
// inputs. The single-pose functions take the frame's pose (vf, qf, tf).
#pragma once

#include "src/ProjectionDerivatives/ExtendedCameraModel.h"

#include <array>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace kyrtest::projection {

namespace pd = Kyr::ProjectionDerivatives;

enum class Fn {
    PointInCamera,
    ImagePoint,
    PointInCameraExt,
    ImagePointExt,
    PointInCameraJacobian,
    ImagePointJacobian,
    PointInCameraExtJacobian,
    ImagePointExtJacobian,
};

inline constexpr Fn kModels[] = {Fn::PointInCamera, Fn::ImagePoint, Fn::PointInCameraExt, Fn::ImagePointExt};
inline constexpr Fn kJacobians[] = {Fn::PointInCameraJacobian, Fn::ImagePointJacobian, Fn::PointInCameraExtJacobian,
                                    Fn::ImagePointExtJacobian};

inline const char* name(Fn fn)
{
    switch (fn) {
    case Fn::PointInCamera: return "pointInCamera";
    case Fn::ImagePoint: return "imagePoint";
    case Fn::PointInCameraExt: return "pointInCameraExt";
    case Fn::ImagePointExt: return "imagePointExt";
    case Fn::PointInCameraJacobian: return "pointInCameraJacobian";
    case Fn::ImagePointJacobian: return "imagePointJacobian";
    case Fn::PointInCameraExtJacobian: return "pointInCameraExtJacobian";
    case Fn::ImagePointExtJacobian: return "imagePointExtJacobian";
    }
    return "?";
}

// Test names and messages show the function's name.
inline void PrintTo(Fn fn, std::ostream* os) { *os << name(fn); }

constexpr bool isJacobian(Fn fn) { return fn >= Fn::PointInCameraJacobian; }
constexpr bool isExtended(Fn fn)
{
    return fn == Fn::PointInCameraExt || fn == Fn::ImagePointExt || fn == Fn::PointInCameraExtJacobian ||
           fn == Fn::ImagePointExtJacobian;
}
constexpr bool isImage(Fn fn)
{
    return fn == Fn::ImagePoint || fn == Fn::ImagePointExt || fn == Fn::ImagePointJacobian ||
           fn == Fn::ImagePointExtJacobian;
}
// The model a Jacobian differentiates (a model is its own).
constexpr Fn modelOf(Fn fn) { return isJacobian(fn) ? static_cast<Fn>(static_cast<int>(fn) - 4) : fn; }
constexpr int rows(Fn fn) { return isImage(fn) ? 2 : 3; }
constexpr int columns(Fn fn) { return isJacobian(fn) ? (isExtended(fn) ? 15 : 9) : 1; }
constexpr int outputSize(Fn fn) { return rows(fn) * columns(fn); }

template <class T>
struct ModelInputs {
    std::array<T, 5> K;
    std::array<T, 3> ve;
    std::array<T, 4> qe;
    std::array<T, 3> te;
    std::array<T, 3> vf;
    std::array<T, 4> qf;
    std::array<T, 3> tf;
    std::array<T, 3> P;
};

// The defaults: the bundle's intrinsic set, identity poses, the origin.
struct Inputs : ModelInputs<double> {
    Inputs() : ModelInputs<double>{{100, 0, 0, 1, 0}, {}, {1, 0, 0, 0}, {}, {}, {1, 0, 0, 0}, {}, {}} {}
};

template <class T, class S>
ModelInputs<T> convert(const ModelInputs<S>& in)
{
    ModelInputs<T> out;
    const auto copy = [](auto& to, const auto& from) {
        for (std::size_t i = 0; i < from.size(); ++i) to[i] = T(from[i]);
    };
    copy(out.K, in.K);
    copy(out.ve, in.ve);
    copy(out.qe, in.qe);
    copy(out.te, in.te);
    copy(out.vf, in.vf);
    copy(out.qf, in.qf);
    copy(out.tf, in.tf);
    copy(out.P, in.P);
    return out;
}

template <class T>
void evaluate(Fn fn, const ModelInputs<T>& in, T* out)
{
    const T *K = in.K.data(), *ve = in.ve.data(), *qe = in.qe.data(), *te = in.te.data();
    const T *vf = in.vf.data(), *qf = in.qf.data(), *tf = in.tf.data(), *P = in.P.data();
    switch (fn) {
    case Fn::PointInCamera: pd::pointInCamera(vf, qf, tf, P, out); break;
    case Fn::ImagePoint: pd::imagePoint(K, vf, qf, tf, P, out); break;
    case Fn::PointInCameraExt: pd::pointInCameraExt(ve, qe, te, vf, qf, tf, P, out); break;
    case Fn::ImagePointExt: pd::imagePointExt(K, ve, qe, te, vf, qf, tf, P, out); break;
    case Fn::PointInCameraJacobian: pd::pointInCameraJacobian(vf, qf, tf, P, out); break;
    case Fn::ImagePointJacobian: pd::imagePointJacobian(K, vf, qf, tf, P, out); break;
    case Fn::PointInCameraExtJacobian: pd::pointInCameraExtJacobian(ve, qe, te, vf, qf, tf, P, out); break;
    case Fn::ImagePointExtJacobian: pd::imagePointExtJacobian(K, ve, qe, te, vf, qf, tf, P, out); break;
    }
}

inline std::vector<double> evaluate(Fn fn, const ModelInputs<double>& in)
{
    std::vector<double> out(static_cast<std::size_t>(outputSize(fn)));
    evaluate(fn, in, out.data());
    return out;
}

// The parameters behind the columns of Jacobian `fn` (or of the Jacobian of
// model `fn`), in column order.
template <class T>
std::vector<T*> columnParameters(Fn fn, ModelInputs<T>& in)
{
    std::vector<T*> p;
    const auto add = [&p](std::array<T, 3>& a) {
        for (T& x : a) p.push_back(&x);
    };
    if (isExtended(fn)) {
        add(in.ve);
        add(in.te);
    }
    add(in.vf);
    add(in.tf);
    add(in.P);
    return p;
}

// Random inputs of the ordinary domain: increments shorter than 0.9,
// reference quaternions of length 0.7 to 1.3, targets within half a metre of
// the board's origin, an intrinsic set near the bundle's. The translations
// place the imaged point in view, 0.3 to 3 in front and within 35 degrees of
// the axis: for the single-pose models the frame point Rf P + tf; for the
// extended ones the camera point Re Xf + te of a camera within 0.1 of the
// frame's origin (as on a rig: the frame point is then about as far from the
// camera as the camera point is).
inline Inputs randomInputs(std::mt19937_64& rng, bool extendedView)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto increment = [&](std::array<double, 3>& v) {
        do
            v = {0.9 * u(rng), 0.9 * u(rng), 0.9 * u(rng)};
        while (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 0.81);
    };
    const auto quaternion = [&](std::array<double, 4>& q) {
        double n2 = 0.0;
        do {
            q = {u(rng), u(rng), u(rng), u(rng)};
            n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        } while (n2 < 0.04 || n2 > 1.0);
        const double scale = (1.0 + 0.3 * u(rng)) / std::sqrt(n2);
        for (double& x : q) x *= scale;
    };
    Inputs in;
    in.K = {125.0 + 75.0 * u(rng), u(rng), u(rng), 1.0 + 0.2 * u(rng), 0.1 * u(rng)};
    increment(in.ve);
    increment(in.vf);
    quaternion(in.qe);
    quaternion(in.qf);
    for (double& x : in.P) x = 0.5 * u(rng);
    std::uniform_real_distribution<double> depth(0.3, 3.0);
    const double z = depth(rng);
    const std::array<double, 3> seen = {0.7 * z * u(rng), 0.7 * z * u(rng), z};
    std::array<double, 3> Xf = seen;
    if (extendedView) {
        // Xf = Re^-1 (seen - te), Re^-1 = Re^T / |qe|^4.
        for (double& x : in.te) x = 0.1 * u(rng);
        const double n2 = in.qe[0] * in.qe[0] + in.qe[1] * in.qe[1] + in.qe[2] * in.qe[2] + in.qe[3] * in.qe[3];
        const double none[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const double axis[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
            double column[3];
            pd::pointInCamera(in.ve.data(), in.qe.data(), none, axis, column);
            Xf[k] = 0.0;
            for (int i = 0; i < 3; ++i) Xf[k] += column[i] * (seen[i] - in.te[i]) / (n2 * n2);
        }
    }
    // tf = Xf - Rf P.
    const double none[3] = {0, 0, 0};
    double turned[3];
    pd::pointInCamera(in.vf.data(), in.qf.data(), none, in.P.data(), turned);
    for (int i = 0; i < 3; ++i) in.tf[i] = Xf[i] - turned[i];
    return in;
}

} // namespace kyrtest::projection
