// The extended bundle's damped normal equations as one sparse matrix.
#include "src/FactoryCalibration/BundlerExtNormalEquations.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

// The pattern of the lower triangle of J^T W^2 J (every pair of active
// parameters an equation touches, and the whole diagonal) is built once with
// the place of every contribution; an evaluation then only adds into those
// places. The Jacobian itself is never stored as a matrix.
SparseNormalEquationsExt::SparseNormalEquationsExt(const VariablesExt& vars, const EquationsExt& eqs)
    : m_n(vars.numActive())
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
    // Pattern: (max(a, b), min(a, b)) for every pair, and (i, i). The active
    // columns of an equation fall into a few runs of consecutive positions
    // (a block's active parameters are numbered one after the other by the
    // set-up), so its pairs fill whole rectangles of run pairs: the pattern
    // is made from the distinct run pairs.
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
    m_h.resize(m_n, m_n);
    m_h.setFromTriplets(entries.begin(), entries.end());
    m_h.makeCompressed();
    const auto slotOf = [&](int row, int col) {
        const int* begin = m_h.innerIndexPtr() + m_h.outerIndexPtr()[col];
        const int* end = m_h.innerIndexPtr() + m_h.outerIndexPtr()[col + 1];
        return static_cast<int>(std::lower_bound(begin, end, row) - m_h.innerIndexPtr());
    };
    m_diagonal.resize(static_cast<std::size_t>(m_n));
    for (int i = 0; i < m_n; ++i) m_diagonal[i] = slotOf(i, i);
    forEachPair([&](int a, int b) { m_slots.push_back(slotOf(std::max(a, b), std::min(a, b))); });
}

template <class F>
void SparseNormalEquationsExt::forEachPair(F&& f) const
{
    for (std::size_t n = 0; n + 1 < m_first.size(); ++n)
        for (int p = m_first[n]; p < m_first[n + 1]; ++p)
            for (int q = p; q < m_first[n + 1]; ++q) f(m_columns[p].active, m_columns[q].active);
}

void SparseNormalEquationsExt::evaluate(const VariablesExt& vars, const EquationsExt& eqs,
                                        const Eigen::VectorXd& residual, Eigen::VectorXd& g,
                                        Eigen::VectorXd* unweightedDiagonal)
{
    std::fill(m_h.valuePtr(), m_h.valuePtr() + m_h.nonZeros(), 0.0);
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
    m_g = g;
}

template <int Rows>
void SparseNormalEquationsExt::add(const Eigen::Matrix<double, Rows, 15>& D, int n, int row, const EquationsExt& eqs,
                                   const Eigen::VectorXd& residual, Eigen::VectorXd& g,
                                   Eigen::VectorXd* unweightedDiagonal, std::size_t& slot)
{
    const int first = m_first[n], last = m_first[n + 1];
    double* h = m_h.valuePtr();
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

void SparseNormalEquationsExt::solve(double mu, Eigen::VectorXd& d)
{
    m_damped = m_h;
    for (int i = 0; i < m_n; ++i) m_damped.valuePtr()[m_diagonal[i]] += mu;
    if (!m_analysed) {
        m_solver.analyzePattern(m_damped);
        m_analysed = true;
    }
    m_solver.factorize(m_damped);
    d = m_solver.solve(m_g);
}

} // namespace Tamv6m2p4i30t0
