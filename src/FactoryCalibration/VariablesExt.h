// The parameters of the extended calibration bundle adjustment: camera
// extrinsics, board poses of the frames and board points in one array, which
// of them are adjusted, and the models and derivatives of its equations.
//
// Layout of `params` (ParameterLayout.h): intrinsic set i (f, cx, cy, a, s)
// at 5 i; extrinsic set e (one per camera) at 5 nI + 10 e; frame k at
// 5 nI + 10 (nE + k); target j (X, Y, Z) at 5 nI + 10 (nE + nF) + 3 j. A pose
// block holds the rotation increment v (3), the translation t (3) and the
// reference quaternion qref (w, x, y, z). Its rotation is that of
// dq ⊗ qref, dq = (sqrt(1 - |v|^2), v); qref is never adjusted, v must stay
// in the closed unit ball (validate keeps a step inside).
//
// Models (ExtendedCameraModel.h; Re, te of the extrinsic set, Rf, tf of the
// frame, P the target):
//   image equation   pinhole(Re (Rf P + tf) + te), 2 rows
//   3-D equation     Rf Re P + te + tf, 3 rows (the model as it is: not the
//                    composition of the image equation unless Re = I)
//   without extrinsic set (projection, derivative): Rf P + tf.
// Lengths are in metres (the unit of the targets), image values in the unit
// of the intrinsic set (100 times normalised coordinates in the set-up).
//
// `activeIndex[p]` is the position of parameter p among the adjusted
// ("active") parameters or -1; the set-up numbers them densely in ascending
// parameter order. Block indices are not tested (callers pass indices within
// the counts). Value type, one thread at a time.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace Tamv6m2p4i30t0 {

class VariablesExt {
public:
    Eigen::VectorXd params;
    Eigen::VectorXi activeIndex;
    int numIntrinsics = 0;
    int numExtrinsics = 0;
    int numFrames = 0;
    int numTargets = 0;

    // Sets the four counts and sizes params (zeros) and activeIndex (all -1).
    void resize(int intrinsics, int extrinsics, int frames, int targets);

    int idxIntrinsic(int i) const;
    int idxExtrinsic(int e) const;
    int idxFrame(int k) const;
    int idxTarget(int j) const;
    int numVariables() const;
    int numActive() const;

    // The active parameters in activeIndex order, and back.
    Eigen::VectorXd gather() const;
    void scatter(const Eigen::VectorXd& active);

    // The factor (1, 0.7, 0.49, ...) by which `step` (one entry per active
    // parameter) is shortened so that every rotation increment of the
    // extrinsic sets and frames stays in the unit ball; below DBL_EPSILON
    // after 102 shortenings, when no factor helps.
    double validate(const Eigen::VectorXd& step) const;

    // The unit quaternion dq ⊗ qref (w, x, y, z) and the translation of the
    // pose block that starts at `first`.
    Eigen::Vector4d poseQuaternion(int first) const;
    Eigen::Matrix3d poseRotation(int first) const;
    Eigen::Vector3d poseTranslation(int first) const;

    // Model values.
    Eigen::Vector2d projection(int i, int k, int j) const;
    Eigen::Vector3d projection(int k, int j) const;
    Eigen::Vector2d projectionC(int i, int e, int k, int j) const;
    Eigen::Vector3d projectionC(int e, int k, int j) const;

    // Dense Jacobians at the current values: columns [v_k, t_k, P_j] and,
    // for the C forms, [v_e, t_e, v_k, t_k, P_j].
    Eigen::Matrix<double, 2, 9> derivative(int i, int k, int j) const;
    Eigen::Matrix<double, 3, 9> derivative(int k, int j) const;
    Eigen::Matrix<double, 2, 15> derivativeC(int i, int e, int k, int j) const;
    Eigen::Matrix<double, 3, 15> derivativeC(int e, int k, int j) const;

    // The same as rows of numActive() columns: an entry for every active
    // parameter the equation touches (also a zero), none for fixed ones.
    Eigen::SparseMatrix<double> derivativeLine(int k, int j) const;
    Eigen::SparseMatrix<double> derivativeLine(int i, int k, int j) const;
    Eigen::SparseMatrix<double> derivativeCLine(int e, int k, int j) const;
    Eigen::SparseMatrix<double> derivativeCLine(int i, int e, int k, int j) const;

    // The parameter behind each column of a C Jacobian (15) and of a plain
    // one (9).
    void columnParametersC(int e, int k, int j, int out[15]) const;
    void columnParameters(int k, int j, int out[9]) const;

    // Trace log (level 1000) of the extrinsic sets and of the frames.
    void printExt() const;
    void printFrm() const;

private:
    void printPoses(int first, int count) const;
};

} // namespace Tamv6m2p4i30t0
