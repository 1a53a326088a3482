// The damped normal equations of the extended bundle's solver,
//   (J^T W^2 J + mu I) d = g,  g = J^T W^2 r,  r = values - estimates,
// over the active parameters of a VariablesExt (activeIndex order). Both
// forms are evaluated once per outer iteration (evaluate) and solved per
// damping try (solve); they give the same step up to rounding.
//
// - ReducedNormalEquationsExt eliminates the targets first: each target's
//   block of J^T W^2 J is its own (an equation observes one target), so the
//   system reduces to the Schur complement on the pose parameters (camera
//   extrinsics and frames, dense), factorised by a dense Cholesky, and the
//   target steps follow by back-substitution (Triggs et al., "Bundle
//   adjustment: a modern synthesis", section 6.1).
// - SparseNormalEquationsExt factorises the whole sparse matrix with a
//   simplicial LDL^T under AMD ordering; its pattern is the same at every
//   try, so it is analysed once. For pose sets too large for a dense matrix.
//
// Both work on the fixed-size blocks of the derivative rows: an equation
// touches the v and t of one extrinsic set and one frame and one target.
// Active parameters outside those (intrinsic sets, reference quaternions)
// have no derivative: their step is 0. activeIndex must number distinct
// positions (as the set-up does). Value types of one solver call, one thread.
#pragma once

#include "src/FactoryCalibration/EquationsExt.h"
#include "src/FactoryCalibration/VariablesExt.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <array>
#include <vector>

namespace Tamv6m2p4i30t0 {

class ReducedNormalEquationsExt {
public:
    // Whether the pose part (6 per extrinsic set and frame) and its coupling
    // with the targets are small enough to be held densely.
    static bool suits(const VariablesExt& vars);

    explicit ReducedNormalEquationsExt(const VariablesExt& vars);

    // J^T W^2 J and g at vars (g in active order); with `unweightedDiagonal`
    // also the diagonal of J^T J (active order).
    void evaluate(const VariablesExt& vars, const EquationsExt& eqs, const Eigen::VectorXd& residual,
                  Eigen::VectorXd& g, Eigen::VectorXd* unweightedDiagonal);

    // The step d (active order) of damping mu for the last evaluation: one
    // factorisation.
    void solve(double mu, Eigen::VectorXd& d);

private:
    template <int Rows>
    void add(const Eigen::Matrix<double, Rows, 15>& D, const double* w, const double* r, int e, int k, int j,
             bool unweighted);
    void compact();

    int m_active;     // active parameters
    int m_extrinsics; // extrinsic sets

    // Sums over the equations in whole blocks, fixed parameters included
    // (their entries are never read): poses (6 per extrinsic set, then 6 per
    // frame) x poses, lower triangle; poses x targets (3 each); each target's
    // own 3 x 3; g; the diagonal of J^T J.
    Eigen::MatrixXd m_hPose, m_hCoupling;
    std::vector<Eigen::Matrix3d> m_hTarget;
    Eigen::VectorXd m_gPose, m_gTarget, m_diagPose, m_diagTarget;

    // The active coordinates: pose coordinates and their active positions;
    // per target its active coordinates (in the block) and the first of
    // them among the active target coordinates.
    std::vector<int> m_poseIdx, m_poseActive;
    std::vector<int> m_targetCoordIdx, m_targetActive;
    struct TargetCoords {
        int first = 0, count = 0;
        std::array<int, 3> local{};
    };
    std::vector<TargetCoords> m_targets;

    // The same over the active coordinates only; each target's block padded
    // to 3 x 3 with the identity.
    Eigen::MatrixXd m_pose, m_coupling;
    std::vector<Eigen::Matrix3d> m_target;
    Eigen::VectorXd m_gp, m_gt;

    // Per try.
    Eigen::MatrixXd m_schur, m_couplingTimesInverse;
    std::vector<Eigen::Matrix3d> m_targetInverse;
    Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> m_llt;
};

class SparseNormalEquationsExt {
public:
    SparseNormalEquationsExt(const VariablesExt& vars, const EquationsExt& eqs);

    void evaluate(const VariablesExt& vars, const EquationsExt& eqs, const Eigen::VectorXd& residual,
                  Eigen::VectorXd& g, Eigen::VectorXd* unweightedDiagonal);
    void solve(double mu, Eigen::VectorXd& d);

private:
    struct Column {
        int inBlock; // column of the dense derivative block
        int active;  // position among the active parameters
    };

    template <class F>
    void forEachPair(F&& f) const;
    template <int Rows>
    void add(const Eigen::Matrix<double, Rows, 15>& D, int n, int row, const EquationsExt& eqs,
             const Eigen::VectorXd& residual, Eigen::VectorXd& g, Eigen::VectorXd* unweightedDiagonal,
             std::size_t& slot);

    using Solver = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>>;

    int m_n;
    std::vector<int> m_first;      // per equation, its first entry of m_columns
    std::vector<Column> m_columns; // active columns, equation by equation
    std::vector<int> m_slots;      // per pair of each equation, its place in m_h's values
    std::vector<int> m_diagonal;   // m_h's values at (i, i)
    Eigen::SparseMatrix<double> m_h; // J^T W^2 J, lower triangle, column-major
    Eigen::SparseMatrix<double> m_damped;
    Eigen::VectorXd m_g;
    Solver m_solver;
    bool m_analysed = false;
};

} // namespace Tamv6m2p4i30t0
