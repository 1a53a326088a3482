#include "TamLib/ExtractPlaneParam.h"

#include "Parallel/ParallelRanges.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace {

Eigen::Vector3d eigenOf(const CollectedPoint& p)
{
    const Vek_1_1::Vec3d<double> q = p.getPosition();
    return {q.x, q.y, q.z};
}

constexpr std::size_t kPartPoints = 1u << 16;

// The sum of term(p) over the points: each part of kPartPoints summed in
// order, the parts side by side, their sums then added in part order.
template <class T, class Term>
T inParts(const std::vector<CollectedPoint>& points, const Term& term)
{
    std::vector<T> sums((points.size() + kPartPoints - 1) / kPartPoints, T::Zero());
    parallel::forEachIndex(sums.size(), [&](std::size_t k) {
        const std::size_t end = std::min(points.size(), (k + 1) * kPartPoints);
        T sum = T::Zero();
        for (std::size_t i = k * kPartPoints; i < end; ++i) sum += term(points[i]);
        sums[k] = sum;
    });
    T total = T::Zero();
    for (const T& s : sums) total += s;
    return total;
}

} // namespace

bool ExtractPlaneParam::calcPlaneParam(int)
{
    m_position = {};
    m_normal = {};
    m_squaredRms = 0.0;
    m_count = m_points ? m_points->size() : 0;
    if (m_count < 3) return false;

    // Sums over fixed parts of the list, added up in order: the same result
    // on any number of threads.
    const std::vector<CollectedPoint>& points = *m_points;
    const Eigen::Vector3d mean = inParts<Eigen::Vector3d>(points, [](const CollectedPoint& p) { return eigenOf(p); }) /
                                 static_cast<double>(m_count);
    Eigen::Matrix3d scatter = inParts<Eigen::Matrix3d>(points, [&mean](const CollectedPoint& p) {
        const Eigen::Vector3d d = eigenOf(p) - mean;
        return Eigen::Matrix3d(d * d.transpose());
    });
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
