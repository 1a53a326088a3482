#include "View3dShownPoints.h"
#include "View3dTool.h"
#include "View3dToolHandlers.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <cmath>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

// Points around the pick that the floor's plane is fitted to.
constexpr std::size_t kNeighbours = 30;
// The cosine of the angle (1 degree) within which the view looks along the normal.
const double kAlongNormal = std::cos(M_PI / 180.0);

Eigen::Vector3d toEigen(const Vec3d<double>& v) { return {v.x, v.y, v.z}; }
Vec3d<float> toFloat(const Eigen::Vector3d& v)
{
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}

// The normal of the plane through the points (smallest spread); nothing for
// fewer than three points or points on a line.
std::optional<Eigen::Vector3d> planeNormal(const std::vector<ShownPoint>& points)
{
    if (points.size() < 3) return std::nullopt;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const ShownPoint& p : points) mean += toEigen(p.position);
    mean /= static_cast<double>(points.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const ShownPoint& p : points) {
        const Eigen::Vector3d d = toEigen(p.position) - mean;
        scatter += d * d.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    if (solver.info() != Eigen::Success) return std::nullopt;
    const Eigen::Vector3d spread = solver.eigenvalues();
    if (!(spread(1) > 1e-6 * spread(2))) return std::nullopt;  // a line: no plane
    return solver.eigenvectors().col(0).normalized();
}

class UpsideTool : public View3dTool<12> {
public:
    using View3dTool::View3dTool;
    bool picked(Tam::Base3dViewer& view, const Tam::ViewPick& pick) override
    {
        std::optional<Eigen::Vector3d> normal = planeNormal(nearestShownPoints(view, pick.position, kNeighbours));
        if (!normal) {
            m_results.say(L"Align to up side: no surface around the picked point; pick a point on the floor");
            return true;
        }
        const SmartPtr<Tam::Camera> camera = view.getOglViewer()->getCamera();
        const Tam::AllocCamera lock(camera.get());
        const Tam::Camera::State s = camera->state();
        // The side of the surface the camera sees is up.
        if (normal->dot(toEigen(s.position) - toEigen(pick.position)) < 0.0) *normal = -*normal;
        // Rolled about the viewing axis until the normal points straight up in
        // the picture; looking along the normal there is nothing to roll.
        if (std::abs(normal->dot(toEigen(s.direction))) > kAlongNormal) {
            m_results.say(L"Align to up side: the view looks along the floor's normal; the camera stays");
            return false;
        }
        if (!camera->setCamDir(toFloat(toEigen(s.direction)), toFloat(*normal))) return true;
        camera->setChanged();
        m_results.say(Vek_1_1::String::format(L"Up direction: %.4f %.4f %.4f", normal->x(), normal->y(), normal->z())
                          .c_str());
        return false;
    }
};

} // namespace

SmartPtr<Tam::ViewInputHandler> makeUpsideTool(View3dToolResults& results)
{
    return makeView3dTool<UpsideTool>(results);
}

} // namespace KyrHost
