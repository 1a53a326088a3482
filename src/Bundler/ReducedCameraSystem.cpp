/*
 * Stores and factorises the symmetric system for the free frames, six unknowns per frame. In both
 * forms create must run first, since it sizes the matrix and records where each block lies;
 * setBlock then fills in values and solve factorises them afresh on each call. A failed
 * factorisation leaves x untouched.
 */
#include "src/Bundler/ReducedCameraSystem.h"

namespace Tamv6m2p4i30t0 {

void ReducedCameraSystem<DenseReducedMatrix>::create(const BundleStructure& s)
{
    const Eigen::Index n = 6 * static_cast<Eigen::Index>(s.freeFrames());
    m_S.setZero(n, n);
    // Only pointers are kept, so the structure's block arrays must stay alive and in place while
    // setBlock is in use.
    m_blockRow = s.blockRow.data();
    m_blockCol = s.blockCol.data();
    m_fixedFrames = s.fixedFrames;
}

bool ReducedCameraSystem<DenseReducedMatrix>::solve(const Eigen::VectorXd& rhs, Eigen::VectorXd& x)
{
    m_llt.compute(m_S);
    if (m_llt.info() != Eigen::Success) {
        return false;
    }
    x = m_llt.solve(rhs);
    return true;
}

void ReducedCameraSystem<SparseReducedMatrix>::create(const BundleStructure& s)
{
    const int nf = s.freeFrames();
    const int n = 6 * nf;
    const std::size_t nnz = 36 * static_cast<std::size_t>(s.blocks());
    m_S.resize(n, n);
    m_S.resizeNonZeros(static_cast<Eigen::Index>(nnz));
    int* outer = m_S.outerIndexPtr();
    int* inner = m_S.innerIndexPtr();
    m_blockOffset.assign(static_cast<std::size_t>(s.blocks()), 0);
    m_blockStride.assign(static_cast<std::size_t>(s.blocks()), 0);
    int pos = 0;
    for (int c = 0; c < nf; ++c) {
        const int b0 = s.colBlockStart[static_cast<std::size_t>(c)];
        const int b1 = s.colBlockStart[static_cast<std::size_t>(c) + 1];
        const int stride = 6 * (b1 - b0);
        // Scalar columns are stored one after another, each running through all blocks of its
        // block column. With two blocks in the first column, stride is 12 and the second block's
        // offset is 6, so its entry (2, 3) sits at 6 + 3 * 12 + 2 = 44.
        for (int cc = 0; cc < 6; ++cc) {
            outer[6 * c + cc] = pos;
            for (int b = b0; b < b1; ++b) {
                const int row = 6 * (s.blockRow[static_cast<std::size_t>(b)] - s.fixedFrames);
                if (cc == 0) {
                    m_blockOffset[static_cast<std::size_t>(b)] = pos;
                    m_blockStride[static_cast<std::size_t>(b)] = stride;
                }
                for (int r = 0; r < 6; ++r) {
                    inner[pos++] = row + r;
                }
            }
        }
    }
    outer[n] = pos;
    std::fill_n(m_S.valuePtr(), nnz, 1.0);
    // A new pattern makes the old symbolic analysis invalid, so the next solve must repeat it.
    m_analysed = false;
}

bool ReducedCameraSystem<SparseReducedMatrix>::solve(const Eigen::VectorXd& rhs, Eigen::VectorXd& x)
{
    // The pattern is fixed for the run, so its ordering and symbolic analysis
    // are done once; only the numeric factorisation is redone per attempt.
    if (!m_analysed) {
        m_ldlt.analyzePattern(m_S);
        m_analysed = true;
    }
    m_ldlt.factorize(m_S);
    if (m_ldlt.info() != Eigen::Success) {
        return false;
    }
    x = m_ldlt.solve(rhs);
    return true;
}

} // namespace Tamv6m2p4i30t0
