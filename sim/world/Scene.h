// A scene of planes, boxes and spheres for ray casting, each with an albedo.
#pragma once

#include <limits>
#include <vector>

#include <opencv2/core.hpp>

namespace sim {

struct Hit {
    double distance = std::numeric_limits<double>::infinity();
    cv::Vec3d point{0, 0, 0};
    cv::Vec3d normal{0, 0, 0}; // unit, facing the incoming ray
    double albedo = 0.0;
    bool valid() const { return distance < std::numeric_limits<double>::infinity(); }
};

class Scene {
public:
    // Infinite plane through `point` with `normal`.
    void addPlane(const cv::Vec3d& point, const cv::Vec3d& normal, double albedo);
    // Box with the given centre and half extents, turned by `rotation` (box to world).
    void addBox(const cv::Vec3d& center, const cv::Vec3d& halfSize, double albedo,
                const cv::Matx33d& rotation = cv::Matx33d::eye());
    void addSphere(const cv::Vec3d& center, double radius, double albedo);

    // Nearest hit of the ray origin + s * direction with minDistance < s < maxDistance;
    // `direction` must be a unit vector.
    Hit intersect(const cv::Vec3d& origin, const cv::Vec3d& direction, double minDistance = 1e-9,
                  double maxDistance = std::numeric_limits<double>::infinity()) const;
    // True when something lies strictly between the two points.
    bool occluded(const cv::Vec3d& from, const cv::Vec3d& to) const;

    bool empty() const { return m_planes.empty() && m_boxes.empty() && m_spheres.empty(); }

private:
    struct Plane { cv::Vec3d point, normal; double albedo; };
    struct Box { cv::Vec3d center, half; cv::Matx33d rotation; double albedo; };
    struct Sphere { cv::Vec3d center; double radius, albedo; };

    std::vector<Plane> m_planes;
    std::vector<Box> m_boxes;
    std::vector<Sphere> m_spheres;
};

} // namespace sim
