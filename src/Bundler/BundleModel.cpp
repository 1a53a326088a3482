/*
 * Holds the numeric side of an adjustment: it predicts each entered observation from the parameter
 * vector and compares it with the measured value. The tables must be indexed before finishSetup
 * builds the links and copies the data. After that, calcImgProjs fills the predictions, and
 * calcResiduals or calcRobustWeights turns them into weighted residuals and a sum of squares.
 * Current and trial values have separate buffers, so a trial step leaves the current state
 * untouched.
 */
#include "src/Bundler/BundleModel.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <type_traits>

#include "src/Base/ParallelLoop.h"

namespace Tamv6m2p4i30t0 {

// Copies the table's values and weights, so later changes to the table do not reach the run. An
// invalid table is not read and leaves all buffers empty.
template <int D>
void ObservationData<D>::setup(const EquationsBase* table, bool isValid)
{
    valid = isValid;
    n = isValid ? table->equations() : 0;
    const std::size_t values = static_cast<std::size_t>(n) * D;
    measured.assign(values, 0.0);
    inputWeight.assign(static_cast<std::size_t>(n), 0.0);
    if (n > 0) {
        std::memcpy(measured.data(), table->values(), values * sizeof(double));
        std::memcpy(inputWeight.data(), table->weights(), static_cast<std::size_t>(n) * sizeof(double));
    }
    weight.assign(static_cast<std::size_t>(n), 1.0);
    // An equation that was declared but never entered keeps a zero residual.
    predicted = measured;
    trialPredicted = measured;
    residual.assign(values, 0.0);
    trialResidual.assign(values, 0.0);
    jacobian.assign(static_cast<std::size_t>(n), Jacobian::Zero());
}

// The weight multiplies the residual before squaring, so it enters the sum squared: weight 0.5 and
// difference 2 give residual 1 and add 1.
template <int D>
double ObservationData<D>::calcResiduals(bool trial)
{
    const std::vector<double>& x = trial ? trialPredicted : predicted;
    std::vector<double>& e = trial ? trialResidual : residual;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        for (int d = 0; d < D; ++d) {
            const double r = weight[k] * (measured[D * k + d] - x[D * k + d]);
            e[D * k + d] = r;
            sum += r * r;
        }
    }
    return sum;
}

// Needs up-to-date current predictions, so calcImgProjs with trial false comes first. Residuals
// are measured unweighted here; otherwise the previous weights would influence the new ones.
template <int D>
double ObservationData<D>::calcRobustWeights(bool robust, double cutoff, double expectedAccuracy)
{
    if (!valid) {
        return 0.0;
    }
    std::fill(weight.begin(), weight.end(), 1.0);
    if (robust && n > 0) {
        std::vector<double> s(static_cast<std::size_t>(n));
        double mean = 0.0;
        for (int k = 0; k < n; ++k) {
            double sk = 0.0;
            for (int d = 0; d < D; ++d) {
                const double r = measured[D * k + d] - predicted[D * k + d];
                sk += r * r;
            }
            s[k] = sk;
            mean += sk;
        }
        // The floor keeps the cutoff from shrinking with the residuals: in a nearly perfect fit,
        // tiny differences would otherwise be cut off as outliers.
        mean = std::max(mean / n, expectedAccuracy);
        const double c = cutoff * mean;
        if (c > DBL_EPSILON) {
            for (int k = 0; k < n; ++k) {
                // s is already a squared length. At s = c / 2, u is 0.75 and the weight 0.5625;
                // from s = c on the weight is 0.
                const double u = std::max(0.0, 1.0 - (s[k] / c) * (s[k] / c));
                weight[k] = u * u;
            }
        }
    }
    double meanInput = 0.0;
    double meanWeight = 0.0;
    for (int k = 0; k < n; ++k) {
        weight[k] *= inputWeight[k];
        meanInput += inputWeight[k];
        meanWeight += weight[k];
    }
    // All weights 0 (e.g. all input weights 0) leave nothing to rescale.
    if (meanWeight > 0.0 && meanInput > 0.0) {
        // Both are sums over the same n, so their ratio equals that of the means. Input weights 1
        // and 1 with working weights 1 and 0.5 give 2 / 1.5, and the result, 1.333 and 0.667, sums
        // to 2 again.
        const double scale = meanInput / meanWeight;
        if (scale != 1.0) {
            for (double& w : weight) {
                w *= scale;
            }
        }
    }
    // Must come last, since the stored residuals contain the final weights.
    return calcResiduals(false);
}

// Also counts equations whose input weight is 0, not only those the robust weighting cut off.
template <int D>
int ObservationData<D>::outliers() const
{
    return static_cast<int>(std::count_if(weight.begin(), weight.end(), [](double w) { return w < DBL_EPSILON; }));
}

template struct ObservationData<2>;
template struct ObservationData<3>;

bool BundleModel::finishSetup(const EquationsBase* eq2d, const EquationsBase* eq3d, const Variables& variables)
{
    structure.build();
    obs2.setup(eq2d, structure.table[0].valid);
    obs3.setup(eq3d, structure.table[1].valid);
    // Only the pointer is kept: the quaternion array must outlive the model's use of it. The
    // intrinsics are copied.
    quaternions = variables.quaternions;
    std::copy(variables.intrinsics, variables.intrinsics + 5, intrinsics);
    return true;
}

// p holds six values per frame, rotation then translation, followed by three per target. The
// rotation part is composed with the frame's stored quaternion. An equation belongs to one frame,
// so parallel ranges write separate slots and need no lock.
void BundleModel::calcImgProjs(const double* p, bool trial)
{
    const int F = structure.frames;
    const double* targets = p + 6 * F;
    Kyr::Tools::forEachRange(static_cast<std::size_t>(F), [&](std::size_t begin, std::size_t end) {
        for (int i = static_cast<int>(begin); i != static_cast<int>(end); ++i) {
            double q[4];
            ProjectionModel::composeRotation(quaternions + 4 * i, p + 6 * i, q);
            const double* t = p + 6 * i + 3;
            auto run = [&](const TableIndex& index, auto& obs) {
                if (!index.valid) {
                    return;
                }
                // The dimension comes from the buffer's type, so one lambda serves both tables.
                constexpr int D = std::remove_reference_t<decltype(obs)>::Jacobian::RowsAtCompileTime;
                std::vector<double>& x = trial ? obs.trialPredicted : obs.predicted;
                Eigen::Matrix<double, D, 1> out;
                for (int j = index.frameStart[i]; j < index.frameStart[i + 1]; ++j) {
                    const int k = index.byFrame[j];
                    ProjectionModel::calcImgProj(intrinsics, q, t, targets + 3 * index.eqTarget[k], out);
                    for (int d = 0; d < D; ++d) {
                        x[D * k + d] = out[d];
                    }
                }
            };
            run(structure.table[0], obs2);
            run(structure.table[1], obs3);
        }
    }, 1);
}

// Each table is averaged over its own count before adding, so the larger one does not dominate: 8
// over 4 equations plus 3 over 6 gives 2.5.
double BundleModel::meanError(double e2, double e3) const
{
    double m = 0.0;
    if (obs2.n >= 1) {
        m += e2 / obs2.n;
    }
    if (obs3.n >= 1) {
        m += e3 / obs3.n;
    }
    return m;
}

} // namespace Tamv6m2p4i30t0
