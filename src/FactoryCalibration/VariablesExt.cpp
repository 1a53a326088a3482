/*
 * Answers model, derivative and step-length queries for a bundle adjustment whose parameters all
 * live in one flat array. The index methods rebuild the layout from the four counts on each call,
 * and the model methods turn those indices into pointers into `params` that they hand to the
 * ProjectionDerivatives functions. The sparse line methods pair a dense Jacobian with the
 * parameter behind each column and keep the columns that `activeIndex` marks as adjusted. Call
 * resize first, then fill `params` and `activeIndex`. A solver step goes through validate before
 * its shortened form is added and scattered back.
 */
#include "src/FactoryCalibration/VariablesExt.h"

#include "src/Base/VgLogging.h"
#include "src/ProjectionDerivatives/ExtendedCameraModel.h"
#include "src/ProjectionDerivatives/ParameterLayout.h"

#include <Eigen/Geometry>

#include <cfloat>
#include <cmath>

namespace Tamv6m2p4i30t0 {

namespace PD = Kyr::ProjectionDerivatives;

namespace {

PD::ParameterLayout layoutOf(const VariablesExt& v)
{
    return {v.numIntrinsics, v.numExtrinsics, v.numFrames, v.numTargets};
}

// One Jacobian as a sparse row block over the active parameters.
template <int Rows, int Cols>
Eigen::SparseMatrix<double> sparseRows(const VariablesExt& vars, const Eigen::Matrix<double, Rows, Cols>& J,
                                       const int* columnParameter)
{
    Eigen::SparseMatrix<double> m(Rows, vars.numActive());
    // Room for Rows entries in each column lets the row-by-row inserts below go into a
    // column-major matrix without reallocating.
    m.reserve(Eigen::VectorXi::Constant(vars.numActive(), Rows));
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) {
            // Fixed parameters have index -1 and get no entry. With the three target coordinates
            // fixed and the pose active, a 3 x 9 Jacobian leaves 18 entries in 6 columns. insert
            // needs a position that is still empty, so the parameters in `columnParameter` must be
            // distinct.
            const int a = vars.activeIndex[columnParameter[c]];
            if (a >= 0) m.insert(r, a) = J(r, c);
        }
    m.makeCompressed();
    return m;
}

} // namespace

void VariablesExt::resize(int intrinsics, int extrinsics, int frames, int targets)
{
    numIntrinsics = intrinsics;
    numExtrinsics = extrinsics;
    numFrames = frames;
    numTargets = targets;
    // numVariables reads the four counts, so they must be set before this line. The zeros also
    // cover the reference quaternions: a pose is no rotation until a unit quaternion has been
    // written to its block.
    params = Eigen::VectorXd::Zero(numVariables());
    activeIndex = Eigen::VectorXi::Constant(numVariables(), -1);
}

int VariablesExt::idxIntrinsic(int i) const { return layoutOf(*this).idxIntrinsic(i); }
int VariablesExt::idxExtrinsic(int e) const { return layoutOf(*this).idxExtrinsic(e); }
int VariablesExt::idxFrame(int k) const { return layoutOf(*this).idxFrame(k); }
int VariablesExt::idxTarget(int j) const { return layoutOf(*this).idxTarget(j); }
int VariablesExt::numVariables() const { return layoutOf(*this).numVariables(); }

// Counts afresh over the whole array on each call, so it follows edits of `activeIndex` at once.
// It equals the highest index plus one only while the numbering is dense, and gather and
// sparseRows size their results by it.
int VariablesExt::numActive() const { return static_cast<int>((activeIndex.array() >= 0).count()); }

Eigen::VectorXd VariablesExt::gather() const
{
    Eigen::VectorXd a(numActive());
    // With params (5, 6, 7, 8) and activeIndex (-1, 0, -1, 1) the result is (6, 8).
    for (Eigen::Index p = 0; p < activeIndex.size(); ++p)
        if (activeIndex[p] >= 0) a[activeIndex[p]] = params[p];
    return a;
}

// The inverse of gather: fixed parameters keep their values, and `active` needs an entry for each
// active index.
void VariablesExt::scatter(const Eigen::VectorXd& active)
{
    for (Eigen::Index p = 0; p < activeIndex.size(); ++p)
        if (activeIndex[p] >= 0) params[p] = active[activeIndex[p]];
}

// Only computes the factor; `params` stays as it is and the caller scales the step. One common
// factor keeps the direction of the step. Example: v = (0.8, 0, 0) with a step of 0.3 in x gives
// 1.1, then 1.01 at 0.7, then 0.947 at 0.49, so 0.49 is returned.
double VariablesExt::validate(const Eigen::VectorXd& step) const
{
    // The step is spread to full parameter length with zeros for fixed parameters, so a fixed
    // increment is tested at its present value.
    Eigen::VectorXd d = Eigen::VectorXd::Zero(numVariables());
    for (Eigen::Index p = 0; p < activeIndex.size(); ++p)
        if (activeIndex[p] >= 0) d[p] = step[activeIndex[p]];
    const int poses = numExtrinsics + numFrames;
    double s = 1.0;
    for (;;) {
        bool inside = true;
        for (int b = 0; b < poses && inside; ++b) {
            // Both kinds of pose block have the same size, so b simply runs on: with 2 extrinsic
            // sets, b = 2 is frame 0. The increment is taken from the start of the block.
            const int first = idxExtrinsic(b); // frames follow the extrinsic sets
            const Eigen::Vector3d v = params.segment<3>(first) + s * d.segment<3>(first);
            inside = v.squaredNorm() <= 1.0;
        }
        if (inside) return s;
        s *= 0.7;
        // Ends the search when the increments already lie outside the ball or the step holds a
        // NaN, which fails the test at every length. The caller recognises this by a factor not
        // above DBL_EPSILON.
        if (!(s > DBL_EPSILON)) return s;
    }
}

Eigen::Vector4d VariablesExt::poseQuaternion(int first) const
{
    const Eigen::Vector3d v = params.segment<3>(first + PD::kPoseIncrement);
    const Eigen::Vector4d r = params.segment<4>(first + PD::kPoseReference);
    // Needs |v| <= 1, otherwise the root is NaN. For v = (0.6, 0, 0) the scalar part is 0.8. As dq
    // stands on the left, the increment turns after the reference rotation.
    const Eigen::Quaterniond dq(std::sqrt(1.0 - v.squaredNorm()), v.x(), v.y(), v.z());
    const Eigen::Quaterniond q = dq * Eigen::Quaterniond(r[0], r[1], r[2], r[3]);
    return {q.w(), q.x(), q.y(), q.z()};
}

Eigen::Matrix3d VariablesExt::poseRotation(int first) const
{
    const Eigen::Vector4d q = poseQuaternion(first);
    // toRotationMatrix expects a unit quaternion; normalising takes out any length error of the
    // stored reference, which poseQuaternion passes on.
    return Eigen::Quaterniond(q[0], q[1], q[2], q[3]).normalized().toRotationMatrix();
}

Eigen::Vector3d VariablesExt::poseTranslation(int first) const
{
    return params.segment<3>(first + PD::kPoseTranslation);
}

Eigen::Vector2d VariablesExt::projection(int i, int k, int j) const
{
    const double* p = params.data();
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Vector2d out;
    PD::imagePoint(p + idxIntrinsic(i), f.v, f.qref, f.t, p + idxTarget(j), out.data());
    return out;
}

Eigen::Vector3d VariablesExt::projection(int k, int j) const
{
    const double* p = params.data();
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Vector3d out;
    PD::pointInCamera(f.v, f.qref, f.t, p + idxTarget(j), out.data());
    return out;
}

Eigen::Vector2d VariablesExt::projectionC(int i, int e, int k, int j) const
{
    const double* p = params.data();
    const auto x = PD::posePieces(p + idxExtrinsic(e));
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Vector2d out;
    PD::imagePointExt(p + idxIntrinsic(i), x.v, x.qref, x.t, f.v, f.qref, f.t, p + idxTarget(j), out.data());
    return out;
}

Eigen::Vector3d VariablesExt::projectionC(int e, int k, int j) const
{
    const double* p = params.data();
    const auto x = PD::posePieces(p + idxExtrinsic(e));
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Vector3d out;
    PD::pointInCameraExt(x.v, x.qref, x.t, f.v, f.qref, f.t, p + idxTarget(j), out.data());
    return out;
}

Eigen::Matrix<double, 2, 9> VariablesExt::derivative(int i, int k, int j) const
{
    const double* p = params.data();
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Matrix<double, 2, 9> J;
    // J.data() is Eigen's default column-major storage: the two rows of column 0 come first, then
    // those of column 1.
    PD::imagePointJacobian(p + idxIntrinsic(i), f.v, f.qref, f.t, p + idxTarget(j), J.data());
    return J;
}

Eigen::Matrix<double, 3, 9> VariablesExt::derivative(int k, int j) const
{
    const double* p = params.data();
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Matrix<double, 3, 9> J;
    PD::pointInCameraJacobian(f.v, f.qref, f.t, p + idxTarget(j), J.data());
    return J;
}

Eigen::Matrix<double, 2, 15> VariablesExt::derivativeC(int i, int e, int k, int j) const
{
    const double* p = params.data();
    const auto x = PD::posePieces(p + idxExtrinsic(e));
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Matrix<double, 2, 15> J;
    PD::imagePointExtJacobian(p + idxIntrinsic(i), x.v, x.qref, x.t, f.v, f.qref, f.t, p + idxTarget(j), J.data());
    return J;
}

Eigen::Matrix<double, 3, 15> VariablesExt::derivativeC(int e, int k, int j) const
{
    const double* p = params.data();
    const auto x = PD::posePieces(p + idxExtrinsic(e));
    const auto f = PD::posePieces(p + idxFrame(k));
    Eigen::Matrix<double, 3, 15> J;
    PD::pointInCameraExtJacobian(x.v, x.qref, x.t, f.v, f.qref, f.t, p + idxTarget(j), J.data());
    return J;
}

void VariablesExt::columnParameters(int k, int j, int out[9]) const
{
    const int f = idxFrame(k), t = idxTarget(j);
    // The four reference values that end the block are skipped, as they are never adjusted. With 2
    // intrinsic sets, 2 extrinsic sets and 3 frames, frame 1 gives 40 to 45 and target 0 gives 60
    // to 62.
    for (int c = 0; c < 6; ++c) out[c] = f + c; // v, then t: the block's first six
    for (int c = 0; c < 3; ++c) out[6 + c] = t + c;
}

void VariablesExt::columnParametersC(int e, int k, int j, int out[15]) const
{
    const int x = idxExtrinsic(e);
    for (int c = 0; c < 6; ++c) out[c] = x + c;
    // The frame and target fill the last nine places, matching the column order of the C
    // Jacobians. sparseRows pairs columns by position alone, so the two orders must change
    // together.
    columnParameters(k, j, out + 6);
}

Eigen::SparseMatrix<double> VariablesExt::derivativeLine(int k, int j) const
{
    int cols[9];
    columnParameters(k, j, cols);
    return sparseRows(*this, derivative(k, j), cols);
}

Eigen::SparseMatrix<double> VariablesExt::derivativeLine(int i, int k, int j) const
{
    int cols[9];
    columnParameters(k, j, cols);
    return sparseRows(*this, derivative(i, k, j), cols);
}

Eigen::SparseMatrix<double> VariablesExt::derivativeCLine(int e, int k, int j) const
{
    int cols[15];
    columnParametersC(e, k, j, cols);
    return sparseRows(*this, derivativeC(e, k, j), cols);
}

Eigen::SparseMatrix<double> VariablesExt::derivativeCLine(int i, int e, int k, int j) const
{
    int cols[15];
    columnParametersC(e, k, j, cols);
    return sparseRows(*this, derivativeC(i, e, k, j), cols);
}

void VariablesExt::printExt() const { printPoses(idxExtrinsic(0), numExtrinsics); }

void VariablesExt::printFrm() const { printPoses(idxFrame(0), numFrames); }

void VariablesExt::printPoses(int first, int count) const
{
    for (int n = 0; n < count; ++n) {
        const Eigen::Vector4d q = poseQuaternion(first + PD::kPoseBlockSize * n);
        const Eigen::Vector3d t = poseTranslation(first + PD::kPoseBlockSize * n);
        KYR_LOG(1000, "%2d rot %10.6f %10.6f %10.6f %10.6f xyz %10.6f %10.6f %10.6f", n, q[0], q[1], q[2], q[3],
                t[0], t[1], t[2]);
    }
}

} // namespace Tamv6m2p4i30t0
