#include "sim/world/Scene.h"

#include <algorithm>
#include <cmath>

namespace sim {

void Scene::addPlane(const cv::Vec3d& point, const cv::Vec3d& normal, double albedo)
{
    m_planes.push_back({point, cv::normalize(normal), albedo});
}

void Scene::addBox(const cv::Vec3d& center, const cv::Vec3d& halfSize, double albedo, const cv::Matx33d& rotation)
{
    m_boxes.push_back({center, halfSize, rotation, albedo});
}

void Scene::addSphere(const cv::Vec3d& center, double radius, double albedo)
{
    m_spheres.push_back({center, radius, albedo});
}

Hit Scene::intersect(const cv::Vec3d& origin, const cv::Vec3d& direction, double minDistance, double maxDistance) const
{
    Hit best;
    double limit = maxDistance;
    auto take = [&](double s, const cv::Vec3d& normal, double albedo) {
        if (s > minDistance && s < limit) {
            limit = s;
            best.distance = s;
            best.normal = normal.dot(direction) > 0 ? -normal : normal;
            best.albedo = albedo;
        }
    };
    for (const Plane& p : m_planes) {
        const double den = p.normal.dot(direction);
        if (std::abs(den) > 1e-12)
            take((p.point - origin).dot(p.normal) / den, p.normal, p.albedo);
    }
    for (const Sphere& s : m_spheres) {
        const cv::Vec3d oc = origin - s.center;
        const double b = oc.dot(direction);
        const double disc = b * b - (oc.dot(oc) - s.radius * s.radius);
        if (disc < 0)
            continue;
        const double root = std::sqrt(disc);
        for (double t : {-b - root, -b + root}) {
            if (t > minDistance && t < limit) {
                take(t, cv::normalize(origin + t * direction - s.center), s.albedo);
                break;
            }
        }
    }
    for (const Box& b : m_boxes) {
        // Slab test in the box frame.
        const cv::Vec3d o = b.rotation.t() * (origin - b.center);
        const cv::Vec3d d = b.rotation.t() * direction;
        double tNear = -std::numeric_limits<double>::infinity(), tFar = std::numeric_limits<double>::infinity();
        int nearAxis = 0, farAxis = 0;
        bool miss = false;
        for (int a = 0; a < 3 && !miss; ++a) {
            if (std::abs(d[a]) < 1e-15) {
                miss = std::abs(o[a]) > b.half[a];
                continue;
            }
            double t1 = (-b.half[a] - o[a]) / d[a], t2 = (b.half[a] - o[a]) / d[a];
            if (t1 > t2)
                std::swap(t1, t2);
            if (t1 > tNear) { tNear = t1; nearAxis = a; }
            if (t2 < tFar) { tFar = t2; farAxis = a; }
            miss = tNear > tFar;
        }
        if (miss)
            continue;
        const double t = tNear > minDistance ? tNear : tFar;
        const int axis = tNear > minDistance ? nearAxis : farAxis;
        cv::Vec3d n(0, 0, 0);
        n[axis] = 1.0;
        take(t, b.rotation * n, b.albedo);
    }
    if (best.valid())
        best.point = origin + best.distance * direction;
    return best;
}

bool Scene::occluded(const cv::Vec3d& from, const cv::Vec3d& to) const
{
    const cv::Vec3d d = to - from;
    const double length = cv::norm(d);
    if (length <= 0)
        return false;
    const double eps = 1e-6 * std::max(1.0, length);
    return intersect(from, d / length, eps, length - eps).valid();
}

} // namespace sim
