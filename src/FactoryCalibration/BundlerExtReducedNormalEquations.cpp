// The extended bundle's damped normal equations with the targets eliminated.
#include "src/FactoryCalibration/BundlerExtNormalEquations.h"

#include <Eigen/LU>

namespace Tamv6m2p4i30t0 {

namespace {

// Forms a bundle's damped normal equations as dense blocks and solves them by eliminating each
// target's 3x3 block, so that only a system in the pose coordinates has to be factorised. The
// constructor lists the active coordinates once. evaluate sums the equations into blocks that also
// hold the fixed coordinates, and compact copies out the active part. solve leaves those copies
// unchanged, so it can be called again with another mu, but an evaluate must come before the first
// solve.
constexpr int kPose = 6; // v and t of a pose block

// Dense limits: the pose coordinates, and the block of poses x target
// coordinates (doubles).
constexpr double kMaxPose = 1500;
// With 103 pose blocks pose is 618: 2000 targets give 618 * 6000 = 3,708,000 and fit, 2200 give
// 4,078,800 and do not.
constexpr double kMaxCoupling = 4e6;

} // namespace

bool ReducedNormalEquationsExt::suits(const VariablesExt& vars)
{
    // Fixed coordinates count too, since the blocks are allocated before the active ones are
    // picked. The arithmetic is in double, so large counts cannot overflow an int.
    const double pose = kPose * (static_cast<double>(vars.numExtrinsics) + vars.numFrames);
    return pose <= kMaxPose && pose * 3.0 * vars.numTargets <= kMaxCoupling;
}

// Two index lists per side connect three numberings: m_poseIdx and m_targetCoordIdx lead from a
// compact position to the full block, m_poseActive and m_targetActive from the same position to
// the caller's g and d. The lists of one side must stay equally long and in the same order.
ReducedNormalEquationsExt::ReducedNormalEquationsExt(const VariablesExt& vars)
    : m_active(vars.numActive()), m_extrinsics(vars.numExtrinsics)
{
    const int blocks = vars.numExtrinsics + vars.numFrames;
    for (int b = 0; b < blocks; ++b) {
        // Extrinsic sets first, then frames; add relies on this order when it computes ck.
        const int first = b < vars.numExtrinsics ? vars.idxExtrinsic(b) : vars.idxFrame(b - vars.numExtrinsics);
        for (int c = 0; c < kPose; ++c)
            if (vars.activeIndex[first + c] >= 0) {
                m_poseIdx.push_back(kPose * b + c);
                m_poseActive.push_back(vars.activeIndex[first + c]);
            }
    }
    m_targets.resize(static_cast<std::size_t>(vars.numTargets));
    for (int j = 0; j < vars.numTargets; ++j) {
        TargetCoords& t = m_targets[j];
        // The start of this target's columns in the compact coupling block; its active coordinates
        // follow without gaps.
        t.first = static_cast<int>(m_targetActive.size());
        for (int c = 0; c < 3; ++c)
            if (vars.activeIndex[vars.idxTarget(j) + c] >= 0) {
                // A target with only y fixed gets local = {0, 2} and count 2.
                t.local[t.count++] = c;
                m_targetCoordIdx.push_back(3 * j + c);
                m_targetActive.push_back(vars.activeIndex[vars.idxTarget(j) + c]);
            }
    }
    m_hPose.resize(kPose * blocks, kPose * blocks);
    m_hCoupling.resize(kPose * blocks, 3 * vars.numTargets);
    m_hTarget.resize(m_targets.size());
    m_target.resize(m_targets.size());
    m_targetInverse.resize(m_targets.size());
}

void ReducedNormalEquationsExt::evaluate(const VariablesExt& vars, const EquationsExt& eqs,
                                         const Eigen::VectorXd& residual, Eigen::VectorXd& g,
                                         Eigen::VectorXd* unweightedDiagonal)
{
    // add only accumulates, so every sum has to start from zero at each evaluation.
    m_hPose.setZero();
    m_hCoupling.setZero();
    for (Eigen::Matrix3d& h : m_hTarget) h.setZero();
    m_gPose.setZero(m_hPose.rows());
    m_gTarget.setZero(m_hCoupling.cols());
    const bool unweighted = unweightedDiagonal != nullptr;
    if (unweighted) {
        m_diagPose.setZero(m_hPose.rows());
        m_diagTarget.setZero(m_hCoupling.cols());
    }
    // Measurements differ in their number of rows, so the place in weights and residual is carried
    // along, and the loop must keep the order in which the rows were laid out.
    int row = 0;
    for (int n = 0; n < eqs.numMeasurements(); ++n) {
        const int e = eqs.extrinsicIdx[n], k = eqs.frameIdx[n], j = eqs.targetIdx[n];
        const double* w = eqs.weights.data() + row;
        const double* r = residual.data() + row;
        // A negative intrinsic index selects the model without intrinsics; add takes its Rows from
        // the matrix type that derivativeC returns.
        if (eqs.intrinsicIdx[n] < 0)
            add(vars.derivativeC(e, k, j), w, r, e, k, j, unweighted);
        else
            add(vars.derivativeC(eqs.intrinsicIdx[n], e, k, j), w, r, e, k, j, unweighted);
        row += eqs.rowsOf(n);
    }
    compact();
    g.setZero(m_active);
    for (std::size_t i = 0; i < m_poseIdx.size(); ++i) g[m_poseActive[i]] = m_gp[i];
    for (std::size_t i = 0; i < m_targetActive.size(); ++i) g[m_targetActive[i]] = m_gt[i];
    if (unweighted) {
        unweightedDiagonal->setZero(m_active);
        for (std::size_t i = 0; i < m_poseIdx.size(); ++i) (*unweightedDiagonal)[m_poseActive[i]] = m_diagPose[m_poseIdx[i]];
        for (std::size_t i = 0; i < m_targetActive.size(); ++i)
            (*unweightedDiagonal)[m_targetActive[i]] = m_diagTarget[m_targetCoordIdx[i]];
    }
}

// One equation's rows: D's columns are v, t of the extrinsic set, v, t of the
// frame and the target.
template <int Rows>
void ReducedNormalEquationsExt::add(const Eigen::Matrix<double, Rows, 15>& D, const double* w, const double* r,
                                    int e, int k, int j, bool unweighted)
{
    // With 2 extrinsic sets, e = 1, k = 3 and j = 4 give ce = 6, ck = 6 * (2 + 3) = 30 and cj =
    // 12.
    const int ce = kPose * e, ck = kPose * (m_extrinsics + k), cj = 3 * j;
    // Row by row: rank-one updates of fixed-size blocks, column by column.
    for (int i = 0; i < Rows; ++i) {
        const Eigen::Matrix<double, 15, 1> d = D.row(i).transpose();
        // The weight multiplies both the Jacobian row and the residual, hence its square: a weight
        // of 0.001 enters the sums as 1e-6.
        const Eigen::Matrix<double, 15, 1> wd = (w[i] * w[i]) * d;
        const auto de = d.template head<kPose>();
        const auto dk = d.template segment<kPose>(kPose);
        const auto dj = d.template tail<3>();
        const auto wde = wd.template head<kPose>();
        const auto wdk = wd.template segment<kPose>(kPose);
        // Frames come after the extrinsic sets: (ck, ce) is in the lower triangle.
        for (int c = 0; c < kPose; ++c) {
            m_hPose.col(ce + c).template segment<kPose>(ce) += de[c] * wde;
            m_hPose.col(ck + c).template segment<kPose>(ck) += dk[c] * wdk;
            // Only this half of the extrinsic-frame coupling is stored; its mirror image stays
            // zero, so m_hPose must be read through its lower triangle.
            m_hPose.col(ce + c).template segment<kPose>(ck) += de[c] * wdk;
        }
        for (int c = 0; c < 3; ++c) {
            m_hCoupling.col(cj + c).template segment<kPose>(ce) += dj[c] * wde;
            m_hCoupling.col(cj + c).template segment<kPose>(ck) += dj[c] * wdk;
            m_hTarget[j].col(c) += dj[c] * wd.template tail<3>();
        }
        // r is value minus estimate, so g points downhill and the solved step is added to the
        // parameters.
        m_gPose.segment<kPose>(ce) += r[i] * wde;
        m_gPose.segment<kPose>(ck) += r[i] * wdk;
        m_gTarget.segment<3>(cj) += r[i] * wd.template tail<3>();
    }
    if (unweighted) {
        // Sums of squares per column without the weights; iterate derives its first mu from them.
        const Eigen::Matrix<double, 15, 1> squares = D.colwise().squaredNorm().transpose();
        m_diagPose.segment<kPose>(ce) += squares.template head<kPose>();
        m_diagPose.segment<kPose>(ck) += squares.template segment<kPose>(kPose);
        m_diagTarget.segment<3>(cj) += squares.template tail<3>();
    }
}

// The sums restricted to the active coordinates.
void ReducedNormalEquationsExt::compact()
{
    // m_poseIdx ascends, so the lower triangle remains the lower triangle after the selection.
    m_pose = m_hPose(m_poseIdx, m_poseIdx);
    m_coupling = m_hCoupling(m_poseIdx, m_targetCoordIdx);
    m_gp = m_gPose(m_poseIdx);
    m_gt = m_gTarget(m_targetCoordIdx);
    for (std::size_t j = 0; j < m_targets.size(); ++j) {
        const TargetCoords& t = m_targets[j];
        // The active coordinates move to the top left and the rest keeps the identity. With z
        // fixed, the 2x2 block is filled and a 1 stays in the corner, which keeps the matrix
        // invertible.
        m_target[j].setIdentity();
        for (int a = 0; a < t.count; ++a)
            for (int b = 0; b < t.count; ++b) m_target[j](a, b) = m_hTarget[j](t.local[a], t.local[b]);
    }
}

// With V_j = H_jj + mu I per target and W = the coupling block:
//   S = H_pp + mu I - W V^-1 W^T,  S d_p = g_p - W V^-1 g_t,
//   d_t = V^-1 (g_t - W^T d_p).
void ReducedNormalEquationsExt::solve(double mu, Eigen::VectorXd& d)
{
    m_couplingTimesInverse.resize(m_coupling.rows(), m_coupling.cols());
    Eigen::VectorXd vg(m_gt.size());
    for (std::size_t j = 0; j < m_targets.size(); ++j) {
        const TargetCoords& t = m_targets[j];
        // The inverse of such a target is not set here; the loop at the end skips the same targets
        // and so does not read it.
        if (t.count == 0) continue;
        Eigen::Matrix3d V = m_target[j];
        V.diagonal().head(t.count).array() += mu;
        m_targetInverse[j] = V.inverse(); // the padding decouples: its top left is the inverse of the active block
        const auto inverse = m_targetInverse[j].topLeftCorner(t.count, t.count);
        m_couplingTimesInverse.middleCols(t.first, t.count).noalias() = m_coupling.middleCols(t.first, t.count) * inverse;
        vg.segment(t.first, t.count).noalias() = inverse * m_gt.segment(t.first, t.count);
    }
    // Starts from the undamped sums each time, otherwise the mu of earlier tries would pile up.
    m_schur = m_pose;
    m_schur.diagonal().array() += mu;
    // Eigen's products fail on empty operands (no pose or no target adjusted).
    const bool coupled = m_coupling.size() > 0;
    Eigen::VectorXd rhs = m_gp;
    if (coupled) {
        m_schur.triangularView<Eigen::Lower>() -= m_couplingTimesInverse * m_coupling.transpose();
        rhs.noalias() -= m_coupling * vg;
    }
    m_llt.compute(m_schur);
    // Not positive definite in rounding: LDL^T, whatever it gives.
    const Eigen::VectorXd dPose = m_llt.info() == Eigen::Success
                                      ? Eigen::VectorXd(m_llt.solve(rhs))
                                      : Eigen::VectorXd(m_schur.selfadjointView<Eigen::Lower>().ldlt().solve(rhs));
    // Back substitution: with the pose step known, each target's step follows from its own small
    // inverse.
    Eigen::VectorXd rest = m_gt;
    if (coupled) rest.noalias() -= m_coupling.transpose() * dPose;

    d.setZero(m_active);
    for (std::size_t i = 0; i < m_poseActive.size(); ++i) d[m_poseActive[i]] = dPose[i];
    for (std::size_t j = 0; j < m_targets.size(); ++j) {
        const TargetCoords& t = m_targets[j];
        if (t.count == 0) continue;
        for (int a = 0; a < t.count; ++a)
            d[m_targetActive[t.first + a]] =
                m_targetInverse[j].row(a).head(t.count).dot(rest.segment(t.first, t.count));
    }
}

} // namespace Tamv6m2p4i30t0
