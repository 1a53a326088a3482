#include "TamLib/ExtractPlaneParam.h"

#include <Eigen/Eigenvalues>

namespace Tamv6m2p4i30t0 {

namespace {

Eigen::Vector3d eigenOf(const CollectedPoint& p)
{
    const Vek_1_1::Vec3d<double> q = p.getPosition();
    return {q.x, q.y, q.z};
}

} // namespace

bool ExtractPlaneParam::calcPlaneParam(int)
{
    m_position = {};
    m_normal = {};
    m_squaredRms = 0.0;
    m_count = m_points ? m_points->size() : 0;
    if (m_count < 3) return false;

    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const CollectedPoint& p : *m_points) mean += eigenOf(p);
    mean /= static_cast<double>(m_count);
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const CollectedPoint& p : *m_points) {
        const Eigen::Vector3d d = eigenOf(p) - mean;
        scatter += d * d.transpose();
    }
    scatter /= static_cast<double>(m_count);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    if (solver.info() != Eigen::Success) return false;
    // Eigenvalues ascend: a plane needs the middle one clearly above zero.
    const Eigen::Vector3d values = solver.eigenvalues();
    if (!(values(1) > 1e-12 * std::max(values(2), 1e-300))) return false;

    Eigen::Vector3d n = solver.eigenvectors().col(0).normalized();
    const double towardsOrigin = -n.dot(mean);
    if (towardsOrigin < 0.0) {
        n = -n;
    } else if (towardsOrigin == 0.0) {
        Eigen::Index largest = 0;
        n.cwiseAbs().maxCoeff(&largest);
        if (n(largest) < 0.0) n = -n;
    }
    m_position = {mean.x(), mean.y(), mean.z()};
    m_normal = {n.x(), n.y(), n.z()};
    m_squaredRms = std::max(values(0), 0.0);
    return true;
}

} // namespace Tamv6m2p4i30t0
