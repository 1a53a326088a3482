// Levenberg-Marquardt bundle solver over 6-value frame poses and 3-value
// target positions. The point unknowns are eliminated by the Schur complement
// and the reduced camera system is solved first; the two instances differ only
// in the form of that system (dense Cholesky or sparse LDLT).
#pragma once

#include "src/Bundler/DenseEquations.h"
#include "src/Bundler/LevenbergMarquardtParameter.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/Bundler/ReducedCameraSystem.h"
#include "src/Bundler/SparseEquations.h"
#include "src/Bundler/Variables.h"

namespace Tamv6m2p4i30t0 {

template <typename Equations, typename Matrix>
class LevenbergMarquardt : public LevenbergMarquardtParameter, public ProjectionModel {
public:
    LevenbergMarquardt() = default;

    // Copies every setting; the unknowns pointer is left alone.
    void parameter(const LevenbergMarquardtParameter& p) { static_cast<LevenbergMarquardtParameter&>(*this) = p; }

    // Adjusts the free unknowns of `variables` in place so that the weighted
    // squared residuals of the 2-D table (image points) and the 3-D table
    // (camera-frame points) become small. `info` may be null, else it receives
    // the ten-value result record. Returns the number of iterations, or -1
    // when the run ended with code 7, 12 or 13. With robust adjustments the
    // final observation weights are written into both tables' weight arrays.
    int calcStructure(Equations* eq2d, Equations* eq3d, Variables* variables, double* info);

    // Starting damping from the largest undamped diagonal entry, the error and
    // the equation count.
    double calcInitialDamping(double maxDiagonal, double error, int equations) const;
    // Damping after an accepted step with actual reduction dF and predicted dL.
    double calcDamping(double dF, double dL, double mu) const;

    const Variables* variables() const noexcept { return m_variables; }

private:
    Variables* m_variables = nullptr;
};

using DenseLevenbergMarquardt = LevenbergMarquardt<DenseEquations, DenseReducedMatrix>;
using SparseLevenbergMarquardt = LevenbergMarquardt<SparseEquations, SparseReducedMatrix>;

extern template class LevenbergMarquardt<DenseEquations, DenseReducedMatrix>;
extern template class LevenbergMarquardt<SparseEquations, SparseReducedMatrix>;

} // namespace Tamv6m2p4i30t0
