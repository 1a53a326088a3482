/*
 * Each accepted frame goes into a ring of ten and, for the first ten frames, also into running
 * sums that then become a fixed reference. From then on add() averages the ring and compares it
 * with that reference, mostly as ratios where 1 means no drift. On the tenth frame ring and sums
 * hold the same frames, so the smoothed ratios are 1 and the offsets 0, up to rounding.
 * addAndLog() prints what add() returns and stays silent while there is nothing.
 */
#include "src/Projector/DriftStatistics.h"

#include "src/Projector/SetupLogging.h"

namespace Kyr::Projector {

namespace {
Eigen::Vector3d centre(const cv::Vec4f& s) { return {s[0], s[1], s[2]}; }
// A vector shorter than about 7e-9, such as the mean of normals that cancel out, gives the x axis
// instead of a division by almost zero.
Eigen::Vector3d unit(const Eigen::Vector3d& v)
{
    return v.squaredNorm() < 5e-17 ? Eigen::Vector3d(1, 0, 0) : Eigen::Vector3d(v.normalized());
}
} // namespace

std::optional<DriftStatistics::Line> DriftStatistics::add(const std::vector<cv::Vec4f>& spheres,
                                                          const Eigen::Vector3d& planePoint,
                                                          const Eigen::Vector3d& planeNormal)
{
    // A rejected frame touches neither ring nor count, so the ten frames need not be consecutive.
    if (spheres.size() != 2)
        return std::nullopt;
    cv::Vec4f a = spheres[0], b = spheres[1];
    // The sphere with the larger x takes the first slot, whatever order the detection gave: x of
    // 0.1 and 0.3 puts 0.3 first. Without this, swapped input would mix the two spheres in the
    // averages.
    if (b[0] > a[0])
        std::swap(a, b);
    m_sphere0[static_cast<std::size_t>(m_index)] = a;
    m_sphere1[static_cast<std::size_t>(m_index)] = b;
    m_point[static_cast<std::size_t>(m_index)] = planePoint;
    m_normal[static_cast<std::size_t>(m_index)] = planeNormal;
    m_index = (m_index + 1) % kFrames;
    if (m_count < kFrames) {
        m_sum0 += a;
        m_sum1 += b;
        m_sumPoint += planePoint;
        m_sumNormal += planeNormal;
        m_count += 1.0;
        if (m_count == kFrames) {
            m_refA = centre(m_sum0 * 0.1f);
            m_refB = centre(m_sum1 * 0.1f);
            m_refPoint = m_sumPoint / 10.0;
            m_refNormal = unit(m_sumNormal / 10.0);
            m_refDistance = (m_refA - m_refB).norm();
            // With a unit normal, -p.n is the plane's signed distance term: point (0, 0, 2) and
            // normal (0, 0, -1) give 2.
            m_refPlane = -m_refPoint.dot(m_refNormal);
            m_count += 1.0; // formed once
        }
    }
    if (m_count < kFrames)
        return std::nullopt;
    cv::Vec4f s0{0, 0, 0, 0}, s1{0, 0, 0, 0};
    Eigen::Vector3d point = Eigen::Vector3d::Zero(), normal = Eigen::Vector3d::Zero();
    // Summed afresh on every call, so rounding errors do not build up over a long run.
    for (int k = 0; k < kFrames; ++k) {
        s0 += m_sphere0[static_cast<std::size_t>(k)];
        s1 += m_sphere1[static_cast<std::size_t>(k)];
        point += m_point[static_cast<std::size_t>(k)];
        normal += m_normal[static_cast<std::size_t>(k)];
    }
    const Eigen::Vector3d avgA = centre(s0 * 0.1f), avgB = centre(s1 * 0.1f);
    const Eigen::Vector3d avgPoint = point * 0.1;
    const Eigen::Vector3d avgNormal = unit(normal * 0.1);
    Line l{};
    l.scale = (avgA - avgB).norm() / m_refDistance;
    l.sph0 = avgA.norm() / m_refA.norm();
    l.sph1 = avgB.norm() / m_refB.norm();
    l.plSph0 = (avgA - avgPoint).dot(avgNormal) / (m_refA - m_refPoint).dot(m_refNormal);
    l.plSph1 = (avgB - avgPoint).dot(avgNormal) / (m_refB - m_refPoint).dot(m_refNormal);
    l.plDistSmooth = -avgPoint.dot(avgNormal) / m_refPlane;
    // Uses this frame's plane as passed in, neither averaged nor normalised, so it shows the
    // jitter that plDistSmooth hides.
    l.plDistAbs = -planePoint.dot(planeNormal);
    l.plDist = l.plDistAbs / m_refPlane;
    l.sph0dx = m_refA.x() - avgA.x();
    l.sph0dz = m_refA.z() - avgA.z();
    l.sph1dx = m_refB.x() - avgB.x();
    l.sph1dz = m_refB.z() - avgB.z();
    return l;
}

void DriftStatistics::addAndLog(const std::vector<cv::Vec4f>& spheres, const Eigen::Vector3d& planePoint,
                                const Eigen::Vector3d& planeNormal, double time, const char* function)
{
    const auto l = add(spheres, planePoint, planeNormal);
    if (!l)
        return;
    KYR_SETUP_LOG(function, 1000,
                  L"time %f Sph0_Sph1 scale %f sph0 %f sph1 %f plSph0 %f plSph1 %f plDistSmooth %f plDist %f plDistAbs %f",
                  time, l->scale, l->sph0, l->sph1, l->plSph0, l->plSph1, l->plDistSmooth, l->plDist, l->plDistAbs);
    KYR_SETUP_LOG(function, 1000, L"time %f SpherePosXZ change  sph0 %f %f sph1 %f %f", time, l->sph0dx, l->sph0dz,
                  l->sph1dx, l->sph1dz);
}

} // namespace Kyr::Projector
