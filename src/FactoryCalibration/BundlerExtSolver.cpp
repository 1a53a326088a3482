// The Levenberg-Marquardt solver of BundlerExt.
#include "src/FactoryCalibration/BundlerExt.h"

#include "src/Base/VgLogging.h"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace {

// The Jacobian of all equation rows over the active parameters. Its pattern
// (an entry for every active parameter an equation touches) is built once;
// later evaluations overwrite the stored values in place.
class JacobianExt {
public:
    JacobianExt(const VariablesExt& vars, const EquationsExt& eqs) : m_rows(eqs.numActive())
    {
        std::vector<Eigen::Triplet<double>> entries;
        visit(vars, eqs, [&](int row, int col, double) { entries.emplace_back(row, col, 0.0); });
        J.resize(m_rows, vars.numActive());
        J.setFromTriplets(entries.begin(), entries.end());
        J.makeCompressed();
        // Where each entry, in visiting order, is stored.
        m_slot.reserve(entries.size());
        for (const Eigen::Triplet<double>& e : entries) {
            const int* begin = J.innerIndexPtr() + J.outerIndexPtr()[e.col()];
            const int* end = J.innerIndexPtr() + J.outerIndexPtr()[e.col() + 1];
            m_slot.push_back(static_cast<int>(std::lower_bound(begin, end, e.row()) - J.innerIndexPtr()));
        }
    }

    void evaluate(const VariablesExt& vars, const EquationsExt& eqs)
    {
        double* values = J.valuePtr();
        std::size_t k = 0;
        visit(vars, eqs, [&](int, int, double value) { values[m_slot[k++]] = value; });
    }

    Eigen::SparseMatrix<double> J;

private:
    // Calls f(row, activeColumn, value) for every stored entry, equation by
    // equation, row by row, column by column.
    template <class F>
    static void visit(const VariablesExt& vars, const EquationsExt& eqs, F&& f)
    {
        int row = 0;
        int cols[15];
        for (int n = 0; n < eqs.numMeasurements(); ++n) {
            const int e = eqs.extrinsicIdx[n], k = eqs.frameIdx[n], j = eqs.targetIdx[n];
            vars.columnParametersC(e, k, j, cols);
            if (eqs.intrinsicIdx[n] < 0) {
                emit(vars, vars.derivativeC(e, k, j), cols, row, f);
                row += 3;
            } else {
                emit(vars, vars.derivativeC(eqs.intrinsicIdx[n], e, k, j), cols, row, f);
                row += 2;
            }
        }
    }

    template <int Rows, class F>
    static void emit(const VariablesExt& vars, const Eigen::Matrix<double, Rows, 15>& D, const int* cols, int row,
                     F& f)
    {
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < 15; ++c) {
                const int a = vars.activeIndex[cols[c]];
                if (a >= 0) f(row + r, a, D(r, c));
            }
    }

    int m_rows;
    std::vector<int> m_slot;
};

double weightedSquares(const Eigen::VectorXd& values, const Eigen::VectorXd& estimates, const Eigen::VectorXd& w)
{
    return (w.array() * (values - estimates).array()).square().sum();
}

// The largest diagonal entry of a square matrix (missing entries count as 0).
double maxDiagonalCoeff(const Eigen::SparseMatrix<double>& m)
{
    if (m.rows() == 0 || m.rows() != m.cols()) return 0.0;
    double best = -std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 0; i < m.rows(); ++i) best = std::max(best, m.coeff(i, i));
    return best;
}

// H + mu I with the diagonal stored, so that every damping writes into the
// same pattern.
Eigen::SparseMatrix<double> withStoredDiagonal(const Eigen::SparseMatrix<double>& H)
{
    Eigen::SparseMatrix<double> I(H.rows(), H.cols());
    I.setIdentity();
    Eigen::SparseMatrix<double> A = H + 0.0 * I;
    A.makeCompressed();
    return A;
}

} // namespace

double BundlerExt::dampingScale(double rho)
{
    const double x = 2.0 * rho - 1.0;
    return std::max(0.333, 1.0 - x * x * x);
}

ResultExt BundlerExt::bundle(VariablesExt& vars, EquationsExt& eqs, BundleStatsExt* stats)
{
    ResultExt r;
    BundleStatsExt counts;
    if (vars.numActive() == 0 || eqs.numActive() == 0) {
        r.code = 1;
        if (stats) *stats = counts;
        return r;
    }
    VariablesExt trial = vars;
    JacobianExt jac(vars, eqs);
    const int n = vars.numActive();
    double mu = -1.0;

    using Solver = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>>;
    Solver solver;
    bool analysed = false;
    std::vector<int> diagonalSlot; // where A stores (i, i)

    while (r.iterations < maxIterations && r.code == 0) {
        const Eigen::VectorXd f = eqs.estimates(vars);
        if (robustWeighting) eqs.updateWeights(f, robustMinMeanSquare, robustFactor);
        const Eigen::VectorXd residual = eqs.values - f;
        const double E = weightedSquares(eqs.values, f, eqs.weights);
        r.finalRms = E;
        if (r.initialRms == std::numeric_limits<double>::max()) r.initialRms = E;
        if (E < 1e-20) {
            r.code = 8;
            break;
        }
        jac.evaluate(vars, eqs);
        const Eigen::SparseMatrix<double>& J = jac.J;
        if (mu < 0.0) {
            const Eigen::SparseMatrix<double> JtJ = (J.transpose() * J).pruned(0.0, 0.0);
            mu = std::min(0.001 * maxDiagonalCoeff(JtJ), 1e9);
        }
        // J^T W^2 J and J^T W^2 r do not depend on the damping: formed once
        // per iteration, the damping added on the stored diagonal per try.
        const Eigen::VectorXd w2 = eqs.weights.array().square();
        const Eigen::SparseMatrix<double> WJ = w2.cwiseSqrt().asDiagonal() * J;
        const Eigen::SparseMatrix<double> H = withStoredDiagonal(Eigen::SparseMatrix<double>(WJ.transpose() * WJ));
        const Eigen::VectorXd g = J.transpose() * (w2.array() * residual.array()).matrix();
        if (diagonalSlot.empty()) {
            diagonalSlot.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                const int* begin = H.innerIndexPtr() + H.outerIndexPtr()[i];
                const int* end = H.innerIndexPtr() + H.outerIndexPtr()[i + 1];
                diagonalSlot[i] = static_cast<int>(std::lower_bound(begin, end, i) - H.innerIndexPtr());
            }
        }
        const Eigen::VectorXd p = vars.gather();
        const double P2 = p.squaredNorm();

        for (int attempt = 0; attempt < maxDampingTries; ++attempt) {
            if (mu > 1e14) {
                r.code = 3;
                break;
            }
            if (g.cwiseAbs().maxCoeff() < DBL_EPSILON) {
                r.code = 4;
                break;
            }
            ++counts.dampingTries;
            Eigen::SparseMatrix<double> A = H;
            for (int i = 0; i < n; ++i) A.valuePtr()[diagonalSlot[i]] += mu;
            if (!analysed) {
                solver.analyzePattern(A);
                ++counts.symbolicAnalyses;
                analysed = true;
            }
            solver.factorize(A);
            ++counts.factorizations;
            const Eigen::VectorXd d = solver.solve(g);
            const double D2 = d.squaredNorm();
            bool accepted = false;
            if (std::isfinite(D2)) {
                if (D2 <= 1e-20 * P2) {
                    r.code = 5;
                    break;
                }
                if (D2 >= (P2 + 1e-10) * 1e24) {
                    r.code = 6;
                    if (stats) *stats = counts;
                    return r;
                }
                const double alpha = vars.validate(d);
                if (alpha >= DBL_EPSILON) {
                    trial.scatter(p + alpha * d);
                    const double E1 = weightedSquares(eqs.values, eqs.estimates(trial), eqs.weights);
                    const double dL = d.dot(mu * d + g);
                    const double dF = E - E1;
                    if (dL > 0.0 && dF > 0.0) {
                        vars.params = trial.params;
                        if ((std::sqrt(E) - std::sqrt(E1)) / std::sqrt(E) < 1e-8) r.code = 7;
                        mu = std::max(mu * dampingScale(dF / dL), 1e-9);
                        accepted = true;
                    }
                }
            }
            if (accepted) break;
            trial.params = vars.params;
            mu *= 2.0;
        }
        ++r.iterations;
    }
    KYR_LOG(1000, " final RMS: %f iterations %d of %d ", r.finalRms, r.iterations, maxIterations);
    if (r.code == 0) r.code = 2;
    if (stats) *stats = counts;
    return r;
}

} // namespace Tamv6m2p4i30t0
