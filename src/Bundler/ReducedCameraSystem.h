// The reduced camera matrix S (lower block triangle only) and its solve, in a
// dense row-major form (Cholesky) and a sparse column-major form (simplicial
// LDLT with approximate minimum degree ordering).
#pragma once

#include <Eigen/Core>
#include <Eigen/Cholesky>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "src/Bundler/BundleStructure.h"

namespace Tamv6m2p4i30t0 {

using Block6 = Eigen::Matrix<double, 6, 6>;
using DenseReducedMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using SparseReducedMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

template <typename Matrix>
class ReducedCameraSystem;

template <>
class ReducedCameraSystem<DenseReducedMatrix> {
public:
    void create(const BundleStructure& s);
    // Sets every entry to 0 (sequentially).
    void clear() { m_S.setZero(); }
    // Writes block b (row frame blockRow[b], column frame blockCol[b]).
    void setBlock(int b, const Block6& B)
    {
        m_S.block<6, 6>(6 * (m_blockRow[b] - m_fixedFrames), 6 * (m_blockCol[b] - m_fixedFrames)) = B;
    }
    // Solves S x = rhs; false when the factorisation fails.
    bool solve(const Eigen::VectorXd& rhs, Eigen::VectorXd& x);
    const DenseReducedMatrix& matrix() const noexcept { return m_S; }

private:
    DenseReducedMatrix m_S;
    Eigen::LLT<DenseReducedMatrix, Eigen::Lower> m_llt;
    const int* m_blockRow = nullptr;
    const int* m_blockCol = nullptr;
    int m_fixedFrames = 0;
};

template <>
class ReducedCameraSystem<SparseReducedMatrix> {
public:
    // Builds the pattern: the 36 entries of every block.
    void create(const BundleStructure& s);
    // Sets every stored value to 0; the pattern stays.
    void clear() { std::fill_n(m_S.valuePtr(), m_S.nonZeros(), 0.0); }
    void setBlock(int b, const Block6& B)
    {
        double* v = m_S.valuePtr() + m_blockOffset[static_cast<std::size_t>(b)];
        const int stride = m_blockStride[static_cast<std::size_t>(b)];
        for (int c = 0; c < 6; ++c) {
            for (int r = 0; r < 6; ++r) {
                v[c * stride + r] = B(r, c);
            }
        }
    }
    bool solve(const Eigen::VectorXd& rhs, Eigen::VectorXd& x);
    const SparseReducedMatrix& matrix() const noexcept { return m_S; }

private:
    SparseReducedMatrix m_S;
    Eigen::SimplicialLDLT<SparseReducedMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> m_ldlt;
    bool m_analysed = false;
    std::vector<int> m_blockOffset;  // value index of entry (0, 0) of each block
    std::vector<int> m_blockStride;  // value distance between the block's columns
};

} // namespace Tamv6m2p4i30t0
