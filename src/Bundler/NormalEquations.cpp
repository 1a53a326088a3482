/*
 * Builds the blocks of the normal equations from weighted Jacobians and solves them for a damped
 * step. allocate comes first, then linearise at a parameter vector; each attempt then runs
 * applyDamping, invertBxB and solveStep, with restoreDiagonals before another damping value.
 * Parameter, gradient and step vectors share one layout: 6 values per frame, then 3 per target,
 * fixed ones first in each part. U and V cover free items only, so their indices are shifted by
 * the fixed counts. Parallel tasks write to their own blocks and segments.
 */
#include "src/Bundler/NormalEquations.h"

#include <cmath>

#include "src/Base/ParallelLoop.h"

namespace Tamv6m2p4i30t0 {

namespace {

// One task per item (frame or target): each carries much work.
template <typename Body>
void parallelFor(int n, const Body& body)
{
    // A negative count becomes 0; cast directly, it would wrap to a huge number of items.
    const auto items = static_cast<std::size_t>(n > 0 ? n : 0);
    Kyr::Tools::forEachIndex(items, [&](std::size_t i) { body(static_cast<int>(i)); }, 1);
}

// Jacobians of one frame's equations of one table, weighted; accumulates the
// frame's block and gradient when `U` is given.
template <int D>
void frameJacobians(const TableIndex& index, ObservationData<D>& obs, const double* intr, const double* qRef,
                    const double* p, const double* targets, int frame, Block6* U, double* g)
{
    if (!index.valid) {
        return;
    }
    const double* rho = p + 6 * frame;
    for (int j = index.frameStart[frame]; j < index.frameStart[frame + 1]; ++j) {
        const int k = index.byFrame[j];
        auto& J = obs.jacobian[k];
        ProjectionModel::calcImgProjJac(intr, qRef, rho, rho + 3, targets + 3 * index.eqTarget[k], J);
        // The weighted Jacobian stays in obs, where targetBlocks reads it later. It is therefore
        // computed for fixed frames as well, although they have no U.
        J *= obs.weight[k];
        if (U) {
            const auto Ja = J.template leftCols<6>();
            const Eigen::Map<const Eigen::Matrix<double, D, 1>> e(obs.residual.data() + D * k);
            U->noalias() += Ja.transpose() * Ja;
            Eigen::Map<Eigen::Matrix<double, 6, 1>>(g).noalias() += Ja.transpose() * e;
        }
    }
}

// One target's contributions of one table to V, g and the W of its links.
template <int D>
void targetBlocks(const TableIndex& index, const ObservationData<D>& obs, int target, Eigen::Matrix3d& V,
                  double* g, std::vector<NormalEquations::Mat63>& W)
{
    if (!index.valid) {
        return;
    }
    for (int j = index.targetStart[target]; j < index.targetStart[target + 1]; ++j) {
        const int k = index.byTarget[j];
        const auto& J = obs.jacobian[k];
        const auto Jb = J.template rightCols<3>();
        const Eigen::Map<const Eigen::Matrix<double, D, 1>> e(obs.residual.data() + D * k);
        V.noalias() += Jb.transpose() * Jb;
        Eigen::Map<Eigen::Vector3d>(g).noalias() += Jb.transpose() * e;
        // Equations from a fixed frame have no link and a negative index; they still add to V and
        // g of the target.
        const int link = index.eqLink[k];
        if (link >= 0) {
            // Adds up, because an image and a 3-D equation of the same frame and target share one
            // link.
            W[link].noalias() += J.template leftCols<6>().transpose() * Jb;
        }
    }
}

} // namespace

void NormalEquations::allocate(const BundleStructure& s)
{
    // Only the address is kept: the structure must stay alive and unchanged while this object is
    // used.
    m_s = &s;
    m_U.assign(static_cast<std::size_t>(s.freeFrames()), Block6::Zero());
    m_V.assign(static_cast<std::size_t>(s.freeTargets()), Mat3::Zero());
    m_W.assign(static_cast<std::size_t>(s.links()), Mat63::Zero());
    m_Y.assign(static_cast<std::size_t>(s.links()), Mat63::Zero());
    m_ldlt.clear();
    m_ldlt.resize(static_cast<std::size_t>(s.freeTargets()));
    // Holds free items only, while the gradient covers all. With 1 fixed and 2 free frames and 5
    // free targets, this has 12 + 15 = 27 entries and the gradient 18 + 15 = 33.
    m_diagonals.assign(6 * static_cast<std::size_t>(s.freeFrames()) + 3 * static_cast<std::size_t>(s.freeTargets()),
                       0.0);
    m_g = Eigen::VectorXd::Zero(6 * s.frames + 3 * s.targets);
    m_rhs = Eigen::VectorXd::Zero(6 * s.freeFrames());
    m_x = m_rhs;
}

void NormalEquations::linearise(BundleModel& model, const double* p)
{
    const BundleStructure& s = *m_s;
    const double* targets = p + 6 * s.frames;
    // Entries of fixed frames and targets are not written below, so they remain 0.
    m_g.setZero();
    parallelFor(s.frames, [&](int i) {
        const bool free = i >= s.fixedFrames;
        Block6* U = free ? &m_U[i - s.fixedFrames] : nullptr;
        if (U) {
            U->setZero();
        }
        const double* qRef = model.quaternions + 4 * i;
        double* g = m_g.data() + 6 * i;
        frameJacobians(s.table[0], model.obs2, model.intrinsics, qRef, p, targets, i, U, g);
        frameJacobians(s.table[1], model.obs3, model.intrinsics, qRef, p, targets, i, U, g);
    });
    // Must follow the pass over the frames, which fills the Jacobians read here.
    parallelFor(s.freeTargets(), [&](int t) {
        // A link belongs to one target, so each task clears and fills only its own W blocks.
        for (int l = s.targetLinkStart[t]; l < s.targetLinkStart[t + 1]; ++l) {
            m_W[s.targetLinks[l]].setZero();
        }
        Mat3& V = m_V[t];
        V.setZero();
        const int target = t + s.fixedTargets;
        double* g = m_g.data() + 6 * s.frames + 3 * target;
        targetBlocks(s.table[0], model.obs2, target, V, g, m_W);
        targetBlocks(s.table[1], model.obs3, target, V, g, m_W);
    });
    // Taken before any damping, so the saved values are those of the pure system.
    saveDiagonals();
}

void NormalEquations::saveDiagonals()
{
    const int nf = static_cast<int>(m_U.size());
    parallelFor(nf, [&](int i) {
        for (int d = 0; d < 6; ++d) {
            m_diagonals[6 * i + d] = m_U[i](d, d);
        }
    });
    parallelFor(static_cast<int>(m_V.size()), [&](int t) {
        for (int d = 0; d < 3; ++d) {
            // Targets follow the frames: with 2 free frames, entry d = 2 of target 1 lies at 12 +
            // 3 + 2 = 17.
            m_diagonals[6 * nf + 3 * t + d] = m_V[t](d, d);
        }
    });
}

// Adds to what is there: a second call without restoreDiagonals in between would sum both values.
void NormalEquations::applyDamping(double mu)
{
    parallelFor(static_cast<int>(m_U.size()), [&](int i) { m_U[i].diagonal().array() += mu; });
    parallelFor(static_cast<int>(m_V.size()), [&](int t) { m_V[t].diagonal().array() += mu; });
}

void NormalEquations::restoreDiagonals()
{
    const int nf = static_cast<int>(m_U.size());
    parallelFor(nf, [&](int i) {
        for (int d = 0; d < 6; ++d) {
            // Copies the saved value instead of subtracting mu, which could leave a rounding
            // error. Damping touches nothing off the diagonal, so this restores the whole block.
            m_U[i](d, d) = m_diagonals[6 * i + d];
        }
    });
    parallelFor(static_cast<int>(m_V.size()), [&](int t) {
        for (int d = 0; d < 3; ++d) {
            m_V[t](d, d) = m_diagonals[6 * nf + 3 * t + d];
        }
    });
}

bool NormalEquations::invertBxB() const
{
    // Only tests the blocks; solveStep factorises them. A diagonal block with 1e-5 in each place
    // has determinant 1e-15 and fails. Without free targets the result is true.
    for (const Mat3& V : m_V) {
        const double det = V(0, 0) * (V(1, 1) * V(2, 2) - V(1, 2) * V(2, 1)) -
                           V(0, 1) * (V(1, 0) * V(2, 2) - V(1, 2) * V(2, 0)) +
                           V(0, 2) * (V(1, 0) * V(2, 1) - V(1, 1) * V(2, 0));
        // The negated comparison also catches NaN, which a plain less-than test would let through.
        if (!(std::fabs(det) >= 1e-12)) {
            return false;
        }
    }
    return true;
}

double NormalEquations::maxDiagonal() const
{
    double m = 0.0;
    // Reads the saved diagonals, so the result is the same whether or not damping is applied. It
    // is 0 when nothing is free.
    for (const double d : m_diagonals) {
        m = std::max(m, d);
    }
    return m;
}

template <typename Matrix>
bool NormalEquations::solveStep(ReducedCameraSystem<Matrix>& S, Eigen::VectorXd& dp)
{
    const BundleStructure& s = *m_s;
    const int Ff = s.fixedFrames;
    // calcY: factor each damped point block once and form W V^-1 of its links.
    parallelFor(s.freeTargets(), [&](int t) {
        // Each target keeps its own factor, because the back-substitution at the end uses it
        // again.
        Eigen::LDLT<Mat3>& ldlt = m_ldlt[t];
        ldlt.compute(m_V[t]);
        for (int l = s.targetLinkStart[t]; l < s.targetLinkStart[t + 1]; ++l) {
            const int link = s.targetLinks[l];
            // V is symmetric, so W V^-1 equals the transpose of V^-1 W^T, which the factor gives
            // without an explicit inverse.
            m_Y[link] = ldlt.solve(m_W[link].transpose()).transpose();
        }
    });
    // initS, calcS: S_rc = [r == c] U_c - sum over common free targets of W_rt (W_ct V_t^-1)^T.
    parallelFor(s.blocks(), [&](int b) {
        Block6 B;
        if (s.blockRow[b] == s.blockCol[b]) {
            B = m_U[s.blockCol[b] - Ff];
        } else {
            B.setZero();
        }
        // Each pair names two links to the same free target, one from the row frame and one from
        // the column frame.
        for (int i = s.pairStart[b]; i < s.pairStart[b + 1]; ++i) {
            B.noalias() -= m_W[s.pairLinkRow[i]] * m_Y[s.pairLinkCol[i]].transpose();
        }
        S.setBlock(b, B);
    });
    // initE, calcE: e_c = g_c - sum over links of c of (W V^-1) g_t.
    parallelFor(s.freeFrames(), [&](int c) {
        Eigen::Matrix<double, 6, 1> e = m_g.segment<6>(6 * (c + Ff));
        for (int l = s.frameLinkStart[c]; l < s.frameLinkStart[c + 1]; ++l) {
            // Here l is itself the link number, since links are stored frame by frame; the loops
            // over a target must go through targetLinks.
            e.noalias() -= m_Y[l] * m_g.segment<3>(6 * s.frames + 3 * s.linkTarget[l]);
        }
        m_rhs.segment<6>(6 * c) = e;
    });
    // solveAxb
    dp.setZero(6 * s.frames + 3 * s.targets);
    // With every frame fixed there is no reduced system; the target steps below then come from
    // their own blocks alone.
    if (s.freeFrames() > 0) {
        if (!S.solve(m_rhs, m_x)) {
            // The step is still all zeros at this point.
            return false;
        }
        dp.segment(6 * Ff, 6 * s.freeFrames()) = m_x;
    }
    // calcDpb: dp_t = V_t^-1 (g_t - sum over links of t of W^T dp_frame).
    parallelFor(s.freeTargets(), [&](int t) {
        const int target = t + s.fixedTargets;
        Eigen::Vector3d r = m_g.segment<3>(6 * s.frames + 3 * target);
        for (int l = s.targetLinkStart[t]; l < s.targetLinkStart[t + 1]; ++l) {
            const int link = s.targetLinks[l];
            // Needs the frame steps stored above, so this pass must come last. linkFrame counts
            // all frames, fixed ones included, as dp does.
            r.noalias() -= m_W[link].transpose() * dp.segment<6>(6 * s.linkFrame[link]);
        }
        dp.segment<3>(6 * s.frames + 3 * target) = m_ldlt[t].solve(r);
    });
    return true;
}

// The template body is visible only in this source file, so each matrix type needs its
// instantiation here, matching the extern declaration in the header.
template bool NormalEquations::solveStep(ReducedCameraSystem<DenseReducedMatrix>&, Eigen::VectorXd&);
template bool NormalEquations::solveStep(ReducedCameraSystem<SparseReducedMatrix>&, Eigen::VectorXd&);

} // namespace Tamv6m2p4i30t0
