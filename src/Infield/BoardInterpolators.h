// Where the calibration board is, in the board's own frame: where a viewing
// ray meets it and which board point belongs to a 3-D point. PlanarInterpolator
// models the board as an ideal plane, MeshBasedInterpolator as a surface over
// measured board points. Both are immutable after construction and their
// queries may run on several threads at once; they are held through SmartPtr.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"
#include "VekLib2/PointsInterpolation.h"

#include <memory>
#include <vector>

class BoardInterpolator : public Vek_1_1::BaseNode {
public:
    using Vec3 = Vek_1_1::Vec3d<double>;

    ~BoardInterpolator() override = default;

    // The line through origin along direction on the board: true and `hit`
    // written, or false and `hit` untouched.
    virtual bool intersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const = 0;
    // The board point of `point` (the viewing direction, when given, as a
    // hint): true and `foot` written, or false when there is none.
    virtual bool findClosestPoint(const Vec3& point, const Vec3* direction, Vec3& foot) const = 0;
    // The same as a value: the zero vector when there is none, so a foot
    // point at the board origin reads as a miss here; findClosestPoint
    // tells the two apart.
    Vec3 closestPoint(const Vec3& point, const Vec3* direction) const;
};

// The plane of all x with normal . (x - point) = 0 (normal of any length).
class PlaneInterpolator : public BoardInterpolator {
public:
    PlaneInterpolator(const Vec3& normal, const Vec3& point) : m_normal(normal), m_point(point) {}
    bool intersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const override;
    // The orthogonal projection; none when the normal is too short (|n.n| < 5e-9).
    bool findClosestPoint(const Vec3& point, const Vec3* direction, Vec3& foot) const override;

private:
    Vec3 m_normal;
    Vec3 m_point;
};

// A surface interpolated over the measured board points.
class MeshBasedInterpolator : public BoardInterpolator {
public:
    explicit MeshBasedInterpolator(std::vector<Vec3> points);
    bool intersectRay(const Vec3& origin, const Vec3& direction, Vec3& hit) const override;
    bool findClosestPoint(const Vec3& point, const Vec3* direction, Vec3& foot) const override;

private:
    std::unique_ptr<const Tamv6m2p4i30t0::_3DPointsInterpolation> m_interpolation;
};
