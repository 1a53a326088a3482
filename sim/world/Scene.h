// A scene of planes, boxes and spheres for ray casting, in world coordinates
// (metres; the world's y axis points down, gravity is +y).
//
// Every surface has an infrared albedo (what the laser dots and the infrared
// cameras see) and a colour texture (what the colour camera sees, Texture.h).
// Surfaces are numbered from 0 in the order they are added; a box has six
// faces, numbered axis * 2 + (1 on the positive side, 0 on the negative),
// axes in the box's own frame. Coded ring markers (RingMarker.h) are printed
// flat on planes and box faces.
//
// The colour of a surface point is its texture's, keyed by the scene's
// texture seed, the surface number and the face, unless a marker is printed
// there. A scene is immutable while rendered: all const members are safe to
// call from several threads.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/world/Texture.h"

namespace sim {

struct Hit {
    double distance = std::numeric_limits<double>::infinity();
    cv::Vec3d point{0, 0, 0};
    cv::Vec3d normal{0, 0, 0}; // unit, facing the incoming ray
    double albedo = 0.0;
    int surface = -1;          // the surface's number
    int face = 0;              // box face; 0 on planes and spheres
    bool valid() const { return distance < std::numeric_limits<double>::infinity(); }
};

// A ring marker printed on a surface. Its frame: x and y in the surface plane,
// z = x cross y pointing into the surface (normal = -z points out of it).
struct RingMarker {
    int code = 0;
    cv::Vec3d centre{0, 0, 0}; // world, on the surface
    cv::Vec3d xAxis{1, 0, 0};
    cv::Vec3d yAxis{0, 1, 0};
    cv::Vec3d normal{0, 0, -1};
    double dotRadius = 0.008;  // metres; the printed marker's radius is 3.2 times this
    int surface = -1;
    int face = 0;

    double radius() const;
    // Marker-plane coordinates of a world point, in units of the dot radius.
    cv::Point2d planeCoordinates(const cv::Vec3d& world) const;
    cv::Vec3d world(const cv::Point2d& plane) const;
};

// A straight edge of a box between two of its faces.
struct SceneEdge {
    int surface = -1;
    int index = 0;              // 0..11 within its box
    cv::Vec3d a{0, 0, 0}, b{0, 0, 0}; // world end points
    int faces[2] = {0, 0};      // the two faces that meet there
};

class Scene {
public:
    enum class Shape { Plane, Box, Sphere };
    struct Plane { cv::Vec3d point, normal; double albedo; };
    struct Box { cv::Vec3d center, half; cv::Matx33d rotation; double albedo; double boundSquared = 0.0; };
    struct Sphere { cv::Vec3d center; double radius, albedo; };
    struct Surface {
        Shape shape;
        int index; // into planes(), boxes() or spheres()
        Texture texture;
    };

    static constexpr float kMarkerBlack = 0.06f;
    static constexpr float kMarkerWhite = 0.92f;

    // Each returns the new surface's number. Surfaces get a noise texture.
    // Infinite plane through `point` with `normal` (both sides are visible).
    int addPlane(const cv::Vec3d& point, const cv::Vec3d& normal, double albedo);
    // Box with the given centre and half extents, turned by `rotation` (box to world).
    int addBox(const cv::Vec3d& center, const cv::Vec3d& halfSize, double albedo,
               const cv::Matx33d& rotation = cv::Matx33d::eye());
    int addSphere(const cv::Vec3d& center, double radius, double albedo);

    // Throws std::out_of_range for an unknown surface, std::invalid_argument
    // for a tiled texture on a sphere or a non-positive wavelength or period.
    void setTexture(int surface, const Texture& texture);
    void setTextureSeed(std::uint64_t seed) { m_textureSeed = seed; }
    std::uint64_t textureSeed() const { return m_textureSeed; }

    // Prints a marker with its centre on a plane or box face; `normal` picks
    // the side (it must be the surface's normal, either sign) and `xDirection`
    // the marker's x axis (projected into the plane). Returns its index in
    // markers(). Throws std::invalid_argument for an invalid code, a code
    // already used, a centre off every flat surface, a marker that leaves its
    // box face, or one that overlaps another marker.
    int addMarker(int code, const cv::Vec3d& centre, const cv::Vec3d& normal, const cv::Vec3d& xDirection,
                  double dotRadius = 0.008);

    // Nearest hit of the ray origin + s * direction with minDistance < s < maxDistance;
    // `direction` must be a unit vector.
    Hit intersect(const cv::Vec3d& origin, const cv::Vec3d& direction, double minDistance = 1e-9,
                  double maxDistance = std::numeric_limits<double>::infinity()) const;
    // True when something lies strictly between the two points.
    bool occluded(const cv::Vec3d& from, const cv::Vec3d& to) const;

    // Colour (BGR, 0..1) of a hit, seen with the given pixel footprint (metres, Texture.h).
    cv::Vec3f colour(const Hit& hit, double footprint = 0.0) const;
    // Colour of a world point on a surface, full detail; nothing when no
    // surface passes within `tolerance` metres. On a shared edge the surface
    // added first wins.
    std::optional<cv::Vec3f> colourAt(const cv::Vec3d& world, double tolerance = 1e-6) const;
    // Distance from a point to the nearest surface (metres, never negative).
    double distance(const cv::Vec3d& point) const;
    // The unit normal of the surface nearest to a point, on its visible side:
    // a plane's own normal (the side the scene is built to face), a box
    // face's outward normal, a sphere's radial one. Zero for an empty scene.
    cv::Vec3d normalAt(const cv::Vec3d& point) const;
    // The twelve edges of every box.
    std::vector<SceneEdge> edges() const;
    // Outward unit normal of a box face in world coordinates.
    cv::Vec3d faceNormal(int surface, int face) const;

    bool empty() const { return m_surfaces.empty(); }
    const std::vector<Surface>& surfaces() const { return m_surfaces; }
    const std::vector<Plane>& planes() const { return m_planes; }
    const std::vector<Box>& boxes() const { return m_boxes; }
    const std::vector<Sphere>& spheres() const { return m_spheres; }
    const std::vector<RingMarker>& markers() const { return m_markers; }

private:
    struct Located {
        int surface = -1;
        int face = 0;
        double distance = std::numeric_limits<double>::infinity();
    };
    Located locate(const cv::Vec3d& world) const;
    const Surface& surface(int id) const;
    cv::Vec3f surfaceColour(int surface, int face, const cv::Vec3d& world, double footprint) const;
    // The marker printed at a point of a face, seen from `viewSide` (any side when null).
    const RingMarker* markerAt(int surface, int face, const cv::Vec3d& world, const cv::Vec3d* viewSide) const;

    std::vector<Surface> m_surfaces;
    std::vector<Plane> m_planes;
    std::vector<Box> m_boxes;
    std::vector<Sphere> m_spheres;
    std::vector<int> m_planeIds, m_boxIds, m_sphereIds;
    std::vector<RingMarker> m_markers;
    std::uint64_t m_textureSeed = 1;
};

} // namespace sim
