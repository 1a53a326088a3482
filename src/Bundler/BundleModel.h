// The observations of one run with their predictions, weights and weighted
// residuals, indexed by the run's BundleStructure.
#pragma once

#include <vector>

#include "src/Bundler/BundleStructure.h"
#include "src/Bundler/EquationsBase.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/Bundler/Variables.h"

namespace Tamv6m2p4i30t0 {

// One table's buffers; D values per equation.
template <int D>
struct ObservationData {
    using Jacobian = Eigen::Matrix<double, D, 9, Eigen::RowMajor>;

    int n = 0;
    bool valid = false;
    std::vector<double> measured;    // D per equation
    std::vector<double> inputWeight; // the table's weights
    std::vector<double> weight;      // working weights
    std::vector<double> predicted, residual;            // current
    std::vector<double> trialPredicted, trialResidual;  // of a trial step
    std::vector<Jacobian> jacobian;  // weighted

    void setup(const EquationsBase* table, bool isValid);
    // e = w (y - x) from the given predictions; returns the sum of squares.
    double calcResiduals(bool trial);
    // New working weights from the current predictions (robust Tukey weights
    // times the input weights, rescaled to the input weights' mean), then
    // calcResiduals. An invalid table yields 0.
    double calcRobustWeights(bool robust, double cutoff, double expectedAccuracy);
    int outliers() const;  // working weights below DBL_EPSILON
};

class BundleModel {
public:
    BundleStructure structure;
    ObservationData<2> obs2;
    ObservationData<3> obs3;
    const double* quaternions = nullptr;
    double intrinsics[5] = {};

    // Indexes both tables (each is used only when `valid*` is set) and copies
    // their data. False when an equation is out of range or entered twice.
    template <typename Equations>
    bool setup(Equations* eq2d, bool valid2d, Equations* eq3d, bool valid3d, const Variables& variables);

    // Predictions of every equation from the parameter vector p (all frames,
    // in parallel).
    void calcImgProjs(const double* p, bool trial);
    // Mean error: E2 / N2 + E3 / N3, a table without equations counting 0.
    double meanError(double e2, double e3) const;

private:
    template <typename Equations>
    static bool indexTable(Equations* table, int dim, bool valid, TableIndex& index, int frames, int targets);
    bool finishSetup(const EquationsBase* eq2d, const EquationsBase* eq3d, const Variables& variables);
};

template <typename Equations>
bool BundleModel::indexTable(Equations* table, int dim, bool valid, TableIndex& index, int frames, int targets)
{
    index.reset(dim, valid ? table->equations() : 0, valid);
    if (valid) {
        for (int f = 0; f < frames; ++f) {
            for (auto it = table->frameEqns_begin(f), end = table->frameEqns_end(f); !(it == end); ++it) {
                if (!index.add(f, it.target(), it.equation(), frames, targets)) {
                    return false;
                }
            }
        }
    }
    index.finish(frames, targets);
    return true;
}

template <typename Equations>
bool BundleModel::setup(Equations* eq2d, bool valid2d, Equations* eq3d, bool valid3d, const Variables& variables)
{
    structure.frames = eq2d->frames();
    structure.fixedFrames = eq2d->fixedFrames();
    structure.targets = eq2d->targets();
    structure.fixedTargets = eq2d->fixedTargets();
    if (!indexTable(eq2d, 2, valid2d, structure.table[0], structure.frames, structure.targets) ||
        !indexTable(eq3d, 3, valid3d, structure.table[1], structure.frames, structure.targets)) {
        return false;
    }
    return finishSetup(eq2d, eq3d, variables);
}

} // namespace Tamv6m2p4i30t0
