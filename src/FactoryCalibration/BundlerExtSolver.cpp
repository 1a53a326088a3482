// The Levenberg-Marquardt solver of BundlerExt.
#include "src/FactoryCalibration/BundlerExt.h"

#include "src/Base/VgLogging.h"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace {

// The damped normal equations of all equation rows over the active
// parameters, assembled equation by equation from the dense derivative
// blocks (each equation touches at most 15 active parameters: its extrinsic
// set's, its frame's and its target's). The pattern of the lower triangle of
// J^T W^2 J (every pair of active parameters an equation touches, and the
// whole diagonal) is built once per call with the place of every
// contribution; an evaluation then only adds into those places. The
// Jacobian itself is never stored as a matrix: its blocks are used once.
class NormalEquationsExt {
public:
    NormalEquationsExt(const VariablesExt& vars, const EquationsExt& eqs) : m_n(vars.numActive())
    {
        // The active columns of each equation, in block order.
        m_first.reserve(static_cast<std::size_t>(eqs.numMeasurements()) + 1);
        m_first.push_back(0);
        int cols[15];
        for (int n = 0; n < eqs.numMeasurements(); ++n) {
            vars.columnParametersC(eqs.extrinsicIdx[n], eqs.frameIdx[n], eqs.targetIdx[n], cols);
            for (int c = 0; c < 15; ++c) {
                const int a = vars.activeIndex[cols[c]];
                if (a >= 0) m_columns.push_back({c, a});
            }
            m_first.push_back(static_cast<int>(m_columns.size()));
        }
        // Pattern: (max(a, b), min(a, b)) for every pair, and (i, i). The
        // active columns of an equation fall into a few runs of consecutive
        // positions (a block's active parameters are numbered one after the
        // other by the set-up), so its pairs fill whole rectangles of run
        // pairs: the pattern is made from the distinct run pairs.
        std::vector<std::array<int, 4>> runPairs; // first and count of the column run, then of the row run
        std::vector<std::array<int, 2>> runs;
        for (std::size_t n = 0; n + 1 < m_first.size(); ++n) {
            runs.clear();
            for (int p = m_first[n]; p < m_first[n + 1]; ++p) {
                const int a = m_columns[p].active;
                if (!runs.empty() && runs.back()[0] + runs.back()[1] == a)
                    ++runs.back()[1];
                else
                    runs.push_back({a, 1});
            }
            for (std::size_t x = 0; x < runs.size(); ++x)
                for (std::size_t y = x; y < runs.size(); ++y) {
                    const bool ordered = runs[x][0] <= runs[y][0];
                    const auto& col = ordered ? runs[x] : runs[y];
                    const auto& row = ordered ? runs[y] : runs[x];
                    runPairs.push_back({col[0], col[1], row[0], row[1]});
                }
        }
        std::sort(runPairs.begin(), runPairs.end());
        runPairs.erase(std::unique(runPairs.begin(), runPairs.end()), runPairs.end());
        std::vector<Eigen::Triplet<double>> entries;
        for (int i = 0; i < m_n; ++i) entries.emplace_back(i, i, 0.0);
        for (const auto& rp : runPairs)
            for (int a = rp[0]; a < rp[0] + rp[1]; ++a)
                for (int b = std::max(a, rp[2]); b < rp[2] + rp[3]; ++b) entries.emplace_back(b, a, 0.0);
        A.resize(m_n, m_n);
        A.setFromTriplets(entries.begin(), entries.end());
        A.makeCompressed();
        const auto slotOf = [&](int row, int col) {
            const int* begin = A.innerIndexPtr() + A.outerIndexPtr()[col];
            const int* end = A.innerIndexPtr() + A.outerIndexPtr()[col + 1];
            return static_cast<int>(std::lower_bound(begin, end, row) - A.innerIndexPtr());
        };
        m_diagonal.resize(static_cast<std::size_t>(m_n));
        for (int i = 0; i < m_n; ++i) m_diagonal[i] = slotOf(i, i);
        forEachPair([&](int a, int b) { m_slots.push_back(slotOf(std::max(a, b), std::min(a, b))); });
    }

    // H = J^T W^2 J (into A's values) and g = J^T W^2 r at vars; with
    // `unweightedDiagonal` also the diagonal of J^T J.
    void evaluate(const VariablesExt& vars, const EquationsExt& eqs, const Eigen::VectorXd& residual,
                  Eigen::VectorXd& g, Eigen::VectorXd* unweightedDiagonal)
    {
        std::fill(A.valuePtr(), A.valuePtr() + A.nonZeros(), 0.0);
        g.setZero(m_n);
        if (unweightedDiagonal) unweightedDiagonal->setZero(m_n);
        std::size_t slot = 0;
        int row = 0;
        for (int n = 0; n < eqs.numMeasurements(); ++n) {
            const int e = eqs.extrinsicIdx[n], k = eqs.frameIdx[n], j = eqs.targetIdx[n];
            if (eqs.intrinsicIdx[n] < 0)
                add(vars.derivativeC(e, k, j), n, row, eqs, residual, g, unweightedDiagonal, slot);
            else
                add(vars.derivativeC(eqs.intrinsicIdx[n], e, k, j), n, row, eqs, residual, g, unweightedDiagonal, slot);
            row += eqs.rowsOf(n);
        }
    }

    // A's values at (i, i).
    const std::vector<int>& diagonalSlots() const { return m_diagonal; }

    Eigen::SparseMatrix<double> A; // lower triangle, column-major

private:
    struct Column {
        int inBlock; // column of the dense derivative block
        int active;  // position among the active parameters
    };

    template <class F>
    void forEachPair(F&& f) const
    {
        for (std::size_t n = 0; n + 1 < m_first.size(); ++n)
            for (int p = m_first[n]; p < m_first[n + 1]; ++p)
                for (int q = p; q < m_first[n + 1]; ++q) f(m_columns[p].active, m_columns[q].active);
    }

    template <int Rows>
    void add(const Eigen::Matrix<double, Rows, 15>& D, int n, int row, const EquationsExt& eqs,
             const Eigen::VectorXd& residual, Eigen::VectorXd& g, Eigen::VectorXd* unweightedDiagonal,
             std::size_t& slot)
    {
        const int first = m_first[n], last = m_first[n + 1];
        double* h = A.valuePtr();
        // The pairs of this equation in the order forEachPair made them.
        const std::size_t base = slot;
        for (int r = 0; r < Rows; ++r) {
            const double w2 = eqs.weights[row + r] * eqs.weights[row + r];
            std::size_t s = base;
            for (int p = first; p < last; ++p) {
                const double dp = D(r, m_columns[p].inBlock);
                const double wdp = w2 * dp;
                g[m_columns[p].active] += wdp * residual[row + r];
                if (unweightedDiagonal) (*unweightedDiagonal)[m_columns[p].active] += dp * dp;
                for (int q = p; q < last; ++q) h[m_slots[s++]] += wdp * D(r, m_columns[q].inBlock);
            }
            slot = s;
        }
    }

    int m_n;
    std::vector<int> m_first;      // per equation, its first entry of m_columns
    std::vector<Column> m_columns; // active columns, equation by equation
    std::vector<int> m_slots;      // per pair of each equation, its place in A's values
    std::vector<int> m_diagonal;
};

double weightedSquares(const Eigen::VectorXd& values, const Eigen::VectorXd& estimates, const Eigen::VectorXd& w)
{
    return (w.array() * (values - estimates).array()).square().sum();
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
    NormalEquationsExt normal(vars, eqs);
    const int n = vars.numActive();
    const std::vector<int>& diagonal = normal.diagonalSlots();
    double mu = -1.0;

    using Solver = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>>;
    Solver solver;
    bool analysed = false;
    Eigen::VectorXd g, jtjDiagonal;
    Eigen::SparseMatrix<double> A;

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
        // J^T W^2 J and J^T W^2 r do not depend on the damping: formed once
        // per iteration, the damping added on the stored diagonal per try.
        normal.evaluate(vars, eqs, residual, g, mu < 0.0 ? &jtjDiagonal : nullptr);
        if (mu < 0.0) mu = std::min(0.001 * (n > 0 ? jtjDiagonal.maxCoeff() : 0.0), 1e9);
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
            A = normal.A;
            for (int i = 0; i < n; ++i) A.valuePtr()[diagonal[i]] += mu;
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
