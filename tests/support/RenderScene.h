// Small scenes for the offscreen renderer and its users: planes as meshes
// or as organised scans, placed in the model's tree, and the true depth of a
// plane along a pinhole camera's pixel rays to score rendered depth against.
// Poses are world to camera (X_cam = R X + t), metres.
#pragma once

#include "Tam3d/Camera.h"
#include "Tam3d/MeshModel.h"
#include "TamLib/HostValues.h"
#include "TamLib/ScanDataXYZ.h"
#include "TamLib/TreeObjects.h"

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace render_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

struct Pose {
    cv::Matx33d R = cv::Matx33d::eye();
    cv::Vec3d t{0, 0, 0};
    cv::Vec3d centre() const { return -(R.t() * t); }
    cv::Vec3d toCamera(const cv::Vec3d& x) const { return R * x + t; }
};

// A camera at `centre` looking at `target`, image rows running along +y of the world where possible.
inline Pose lookAt(const cv::Vec3d& centre, const cv::Vec3d& target, const cv::Vec3d& down = {0, 1, 0})
{
    const cv::Vec3d z = cv::normalize(target - centre);
    const cv::Vec3d x = cv::normalize(down.cross(z));
    const cv::Vec3d y = z.cross(x);
    Pose p;
    for (int c = 0; c < 3; ++c) {
        p.R(0, c) = x[c];
        p.R(1, c) = y[c];
        p.R(2, c) = z[c];
    }
    p.t = -(p.R * centre);
    return p;
}

inline Vek_1_1::Mat4d<double> toMat4(const Pose& p)
{
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = p.R(r, c);
        m(r, 3) = p.t[r];
    }
    return m;
}

// A frame's host transform for the world-to-camera pose: it maps the frame's
// camera coordinates into the sequence's, the inverse of the pose.
inline Vek_1_1::Mat4d<double> framePose(const Pose& worldToCamera) { return toMat4(worldToCamera).affineInverse(); }

// Moves a host camera to the pose (under its lock).
inline void placeCamera(Tam::Camera& camera, const Pose& pose)
{
    const Tam::AllocCamera lock(&camera);
    const cv::Vec3d c = pose.centre();
    const cv::Vec3d z(pose.R(2, 0), pose.R(2, 1), pose.R(2, 2));
    const cv::Vec3d y(pose.R(1, 0), pose.R(1, 1), pose.R(1, 2));
    camera.setCamPos({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
    camera.setCamDir({static_cast<float>(z[0]), static_cast<float>(z[1]), static_cast<float>(z[2])},
                     {static_cast<float>(-y[0]), static_cast<float>(-y[1]), static_cast<float>(-y[2])});
}

struct Plane {
    cv::Vec3d point;
    cv::Vec3d normal;  // unit
    // A frame in the plane: two unit axes orthogonal to the normal.
    cv::Vec3d axisU() const
    {
        const cv::Vec3d helper = std::abs(normal[0]) < 0.9 ? cv::Vec3d(1, 0, 0) : cv::Vec3d(0, 1, 0);
        return cv::normalize(helper.cross(normal));
    }
    cv::Vec3d axisV() const { return normal.cross(axisU()); }
    cv::Vec3d at(double u, double v) const { return point + axisU() * u + axisV() * v; }
};

// Distance along the optical axis to the plane through pixel (u, v) of a
// pinhole (focal f, principal point cx, cy); infinity when the ray misses it.
inline double planeDepth(const Plane& plane, const Pose& pose, double f, double cx, double cy, double u, double v)
{
    const cv::Vec3d rayCam((u - cx) / f, (v - cy) / f, 1.0);
    const cv::Vec3d ray = pose.R.t() * rayCam;  // world direction with camera z = 1
    const double denom = plane.normal.dot(ray);
    if (std::abs(denom) < 1e-12) return std::numeric_limits<double>::infinity();
    const double s = plane.normal.dot(plane.point - pose.centre()) / denom;
    return s > 0 ? s : std::numeric_limits<double>::infinity();
}

// A square of the plane, half side `half`, as a two-triangle mesh of one colour.
inline SmartPtr<Tam::MeshModel> planeMesh(const Plane& plane, double half, std::array<std::uint8_t, 3> colour)
{
    SmartPtr<Tam::MeshModel> model(new Tam::MeshModel());
    model->init();
    Tam::TriangleMesh mesh;
    for (auto [u, v] : {std::pair{-half, -half}, std::pair{half, -half}, std::pair{half, half}, std::pair{-half, half}}) {
        const cv::Vec3d p = plane.at(u, v);
        mesh.vertices.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        mesh.colours.push_back(colour);
    }
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    model->setMesh(std::move(mesh));
    return model;
}

// An organised scan of rows x cols points from `point(r, c)` (world
// coordinates of the scan object, identity transform), coloured by `colour`.
inline SmartPtr<Tam::PtSetObject> scanObject(int rows, int cols, const std::function<cv::Vec3d(int, int)>& point,
                                             const std::function<cv::Vec3b(int, int)>& colour)
{
    SmartPtr<Tam::ScanDataXYZ> pointSet(
        new Tam::ScanDataXYZ(Vek_1_1::String(L"Tolvane"), Tam::ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    pointSet->setSize(rows, cols);
    pointSet->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataBlockInterf(*pointSet)));
    const SmartPtr<Tam::ScanDataInterf> data = pointSet->getScanDataInterf();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const cv::Vec3d p = point(r, c);
            const cv::Vec3b rgb = colour(r, c);
            Tam::ScanPoint s;
            s.x = static_cast<float>(p[0]);
            s.y = static_cast<float>(p[1]);
            s.z = static_cast<float>(p[2]);
            s.r = rgb[0];
            s.g = rgb[1];
            s.b = rgb[2];
            s.flags = Tam::ScanPoint::kColorValid;
            data->writePoint(c, r, s);
        }
    SmartPtr<Tam::PtSetObject> object(new Tam::PtSetObject());
    object->init();
    object->setPointSet(pointSet);
    return object;
}

// A plane sampled as an organised scan: `n` x `n` points spaced `step` about its point.
inline SmartPtr<Tam::PtSetObject> planeScan(const Plane& plane, int n, double step, cv::Vec3b colour)
{
    return scanObject(
        n, n, [&](int r, int c) { return plane.at((c - n / 2) * step, (r - n / 2) * step); },
        [&](int, int) { return colour; });
}

} // namespace render_test
