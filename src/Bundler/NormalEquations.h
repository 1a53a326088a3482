// Block normal equations of one linearisation: a 6x6 block U per free frame,
// a 3x3 block V per free target, a 6x3 block W per link (free frame, free
// target) and the gradient g = J^T e. A damped attempt eliminates the points
// by the Schur complement, solves the reduced camera system and
// back-substitutes the point steps.
#pragma once

#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "src/Bundler/BundleModel.h"
#include "src/Bundler/ReducedCameraSystem.h"

namespace Tamv6m2p4i30t0 {

class NormalEquations {
public:
    using Mat3 = Eigen::Matrix3d;
    using Mat63 = Eigen::Matrix<double, 6, 3>;

    void allocate(const BundleStructure& s);

    // Weighted Jacobians of every equation at p, then U, V, W and g
    // (calcImgProjJacs, weightJacobians, calcAxA, calcBxB, calcW).
    void linearise(BundleModel& model, const double* p);

    void saveDiagonals();
    void applyDamping(double mu);
    void restoreDiagonals();
    // False when a damped point block has |det| below 1e-12 or not a number.
    bool invertBxB() const;
    double maxDiagonal() const;

    // Step of the damped system into dp (all 6F + 3T entries; those of fixed
    // frames and targets exactly 0). False when the reduced system could not
    // be factorised.
    template <typename Matrix>
    bool solveStep(ReducedCameraSystem<Matrix>& S, Eigen::VectorXd& dp);

    const Eigen::VectorXd& gradient() const noexcept { return m_g; }

private:
    const BundleStructure* m_s = nullptr;
    std::vector<Block6> m_U;
    std::vector<Mat3> m_V;
    std::vector<Mat63> m_W;
    std::vector<Mat63> m_Y;  // W V^-1 per link
    std::vector<Eigen::LDLT<Mat3>> m_ldlt;
    std::vector<double> m_diagonals;
    Eigen::VectorXd m_g;
    Eigen::VectorXd m_rhs;
    Eigen::VectorXd m_x;
};

extern template bool NormalEquations::solveStep(ReducedCameraSystem<DenseReducedMatrix>&, Eigen::VectorXd&);
extern template bool NormalEquations::solveStep(ReducedCameraSystem<SparseReducedMatrix>&, Eigen::VectorXd&);

} // namespace Tamv6m2p4i30t0
