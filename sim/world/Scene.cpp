/*
 * Answers ray, distance and colour queries on a scene of planes, boxes and spheres that can carry
 * printed ring markers. Adding a shape stores it in a list of its kind and in a common surface
 * list, whose index is the id used by hits, textures and markers. Ray queries get surface and face
 * from the intersection, while queries by position find them by searching for the nearest surface;
 * both then look for a marker before falling back to the texture. A marker is attached by locating
 * its centre, so its surface must be added first.
 */
#include "sim/world/Scene.h"

#include "sim/world/Random.h"
#include "sim/world/RingMarker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// Two unit vectors spanning the plane with this normal (fixed for a normal).
void planeBasis(const cv::Vec3d& normal, cv::Vec3d& e1, cv::Vec3d& e2)
{
    // The helper must not be nearly parallel to the normal, or the cross product would shrink
    // towards zero and lose its direction. For the normal (0, 0, 1) the basis is (0, 1, 0) and
    // (-1, 0, 0).
    const cv::Vec3d helper = std::abs(normal[0]) < 0.9 ? cv::Vec3d(1, 0, 0) : cv::Vec3d(0, 1, 0);
    e1 = cv::normalize(normal.cross(helper));
    e2 = normal.cross(e1);
}

// Distance from a box-frame point to the box's surface.
double boxDistance(const cv::Vec3d& local, const cv::Vec3d& half)
{
    // Each component is negative between the two faces of its axis and positive beyond them. With
    // half sizes of 1, the inner point (0.7, 0, 0) gives -0.3 as the largest, so the distance is
    // 0.3; the outer point (1.3, 1.4, 0) keeps (0.3, 0.4, 0), so it is 0.5.
    const cv::Vec3d d(std::abs(local[0]) - half[0], std::abs(local[1]) - half[1], std::abs(local[2]) - half[2]);
    const double inside = std::max({d[0], d[1], d[2]});
    if (inside <= 0)
        return -inside;
    const cv::Vec3d out(std::max(d[0], 0.0), std::max(d[1], 0.0), std::max(d[2], 0.0));
    return cv::norm(out);
}

// The face of a box nearest to a box-frame point.
int nearestFace(const cv::Vec3d& local, const cv::Vec3d& half)
{
    int axis = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        const double gap = std::abs(std::abs(local[a]) - half[a]);
        if (gap < best) {
            best = gap;
            axis = a;
        }
    }
    // Faces are numbered as twice the axis, plus one on the positive side: +y is face 3 and -z is
    // face 4. Every function here that takes or returns a box face relies on this numbering.
    return axis * 2 + (local[axis] > 0 ? 1 : 0);
}

// The ink test throws on an invalid code, which cannot happen for markers that came through
// addMarker.
cv::Vec3f markerColour(const RingMarker& m, const cv::Vec3d& world)
{
    const cv::Point2d p = m.planeCoordinates(world);
    const float v = ringMarkerInk(m.code, p.x, p.y) ? Scene::kMarkerBlack : Scene::kMarkerWhite;
    return {v, v, v};
}

} // namespace

double RingMarker::radius() const
{
    return dotRadius * RingMarkerGeometry::kExtentFactor;
}

// The part of the offset along the normal is dropped, so a point slightly off the surface still
// gets its coordinates. With a dot radius of 0.01, a point 0.016 along the x axis has x = 1.6,
// where the code ring begins.
cv::Point2d RingMarker::planeCoordinates(const cv::Vec3d& p) const
{
    const cv::Vec3d d = p - centre;
    return {d.dot(xAxis) / dotRadius, d.dot(yAxis) / dotRadius};
}

// Inverse of planeCoordinates for points in the marker's plane.
cv::Vec3d RingMarker::world(const cv::Point2d& plane) const
{
    return centre + dotRadius * (plane.x * xAxis + plane.y * yAxis);
}

int Scene::addPlane(const cv::Vec3d& point, const cv::Vec3d& normal, double albedo)
{
    // The unit normal lets later dot products with it be read directly as distances.
    m_planes.push_back({point, cv::normalize(normal), albedo});
    // The id is the size of the surface list before the push, so it must be taken before the
    // surface is added.
    m_planeIds.push_back(static_cast<int>(m_surfaces.size()));
    m_surfaces.push_back({Shape::Plane, static_cast<int>(m_planes.size()) - 1, Texture::noise()});
    return m_planeIds.back();
}

int Scene::addBox(const cv::Vec3d& center, const cv::Vec3d& halfSize, double albedo, const cv::Matx33d& rotation)
{
    // The last value is the squared radius of the sphere through the corners, used to reject rays
    // early: half sizes (1, 2, 2) give 9.
    m_boxes.push_back({center, halfSize, rotation, albedo, halfSize.dot(halfSize)});
    m_boxIds.push_back(static_cast<int>(m_surfaces.size()));
    m_surfaces.push_back({Shape::Box, static_cast<int>(m_boxes.size()) - 1, Texture::noise()});
    return m_boxIds.back();
}

int Scene::addSphere(const cv::Vec3d& center, double radius, double albedo)
{
    m_spheres.push_back({center, radius, albedo});
    m_sphereIds.push_back(static_cast<int>(m_surfaces.size()));
    m_surfaces.push_back({Shape::Sphere, static_cast<int>(m_spheres.size()) - 1, Texture::noise()});
    return m_sphereIds.back();
}

const Scene::Surface& Scene::surface(int id) const
{
    if (id < 0 || id >= static_cast<int>(m_surfaces.size()))
        throw std::out_of_range("no surface " + std::to_string(id) + " in the scene");
    return m_surfaces[static_cast<std::size_t>(id)];
}

void Scene::setTexture(int id, const Texture& texture)
{
    // This lookup also checks the id, so the unchecked index at the end is in range.
    const Surface& s = surface(id);
    if (texture.kind == Texture::Kind::Tiled && s.shape == Shape::Sphere)
        throw std::invalid_argument("a tiled texture needs a flat surface");
    // The negated comparisons reject NaN as well as zero and negative values.
    if ((texture.kind == Texture::Kind::Noise && !(texture.wavelength > 0)) ||
        (texture.kind == Texture::Kind::Tiled && !(texture.period > 0)))
        throw std::invalid_argument("a texture's wavelength and period must be positive");
    m_surfaces[static_cast<std::size_t>(id)].texture = texture;
}

// The direction must have unit length: the sphere and bounding-sphere equations assume it, and the
// distances are measured along it. Shapes of all kinds compete for one nearest hit.
Hit Scene::intersect(const cv::Vec3d& origin, const cv::Vec3d& direction, double minDistance, double maxDistance) const
{
    Hit best;
    double limit = maxDistance;
    // Each accepted hit lowers the limit, so what remains at the end is the nearest one. At equal
    // distances the first tested stays: planes before spheres, spheres before boxes. The normal is
    // turned against the ray, so callers get the side they look at.
    auto take = [&](double s, const cv::Vec3d& normal, double albedo, int surface, int face) {
        if (s > minDistance && s < limit) {
            limit = s;
            best.distance = s;
            best.normal = normal.dot(direction) > 0 ? -normal : normal;
            best.albedo = albedo;
            best.surface = surface;
            best.face = face;
        }
    };
    for (std::size_t i = 0; i < m_planes.size(); ++i) {
        const Plane& p = m_planes[i];
        const double den = p.normal.dot(direction);
        // A ray parallel to the plane has no single crossing, and the division would blow up.
        if (std::abs(den) > 1e-12)
            take((p.point - origin).dot(p.normal) / den, p.normal, p.albedo, m_planeIds[i], 0);
    }
    for (std::size_t i = 0; i < m_spheres.size(); ++i) {
        const Sphere& s = m_spheres[i];
        const cv::Vec3d oc = origin - s.center;
        const double b = oc.dot(direction);
        const double disc = b * b - (oc.dot(oc) - s.radius * s.radius);
        if (disc < 0)
            continue;
        const double root = std::sqrt(disc);
        // The near root comes first; when it lies too close or behind the origin, the far one is
        // tried. From the centre of a sphere of radius 1 the roots are -1 and 1, and the hit is at
        // 1.
        for (double t : {-b - root, -b + root}) {
            if (t > minDistance && t < limit) {
                take(t, cv::normalize(origin + t * direction - s.center), s.albedo, m_sphereIds[i], 0);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        const Box& b = m_boxes[i];
        // Rays that miss the bounding sphere, or meet it beyond the nearest hit, miss the box.
        const cv::Vec3d oc = origin - b.center;
        const double along = oc.dot(direction), gap = oc.dot(oc) - b.boundSquared;
        const double disc = along * along - gap;
        // A positive gap means that the origin is outside the bounding sphere; a positive `along`
        // then means that the sphere lies behind. From inside the sphere nothing can be ruled out
        // yet, so the slab test decides.
        if (disc < 0 || (gap > 0 && along > 0) || (gap > 0 && -along - std::sqrt(disc) >= limit))
            continue;
        // Slab test in the box frame.
        const cv::Vec3d o = b.rotation.t() * (origin - b.center);
        const cv::Vec3d d = b.rotation.t() * direction;
        double tNear = -std::numeric_limits<double>::infinity(), tFar = std::numeric_limits<double>::infinity();
        int nearAxis = 0, farAxis = 0;
        bool miss = false;
        for (int a = 0; a < 3 && !miss; ++a) {
            // A ray parallel to this pair of faces never crosses them: it misses if it starts
            // outside the pair, and otherwise the pair sets no bounds. This also avoids dividing
            // by zero.
            if (std::abs(d[a]) < 1e-15) {
                miss = std::abs(o[a]) > b.half[a];
                continue;
            }
            double t1 = (-b.half[a] - o[a]) / d[a], t2 = (b.half[a] - o[a]) / d[a];
            if (t1 > t2)
                std::swap(t1, t2);
            // The box is entered at the last of the near crossings and left at the first of the
            // far ones; the axes are kept to name the face.
            if (t1 > tNear) { tNear = t1; nearAxis = a; }
            if (t2 < tFar) { tFar = t2; farAxis = a; }
            miss = tNear > tFar;
        }
        if (miss)
            continue;
        // When the entry is not beyond the minimum distance, the exit is used, as for a ray
        // starting inside. With half sizes of 1 at the origin, a ray along +z from z = -3 enters
        // at 2 through face 4, while one from the centre leaves at 1 through face 5.
        const bool entering = tNear > minDistance;
        const double t = entering ? tNear : tFar;
        const int axis = entering ? nearAxis : farAxis;
        // Entering, the ray meets the face on the side it comes from; leaving, the one ahead.
        const bool positive = entering ? d[axis] < 0 : d[axis] > 0;
        // The sign of this normal does not matter, since `take` orients it against the ray.
        cv::Vec3d n(0, 0, 0);
        n[axis] = 1.0;
        take(t, b.rotation * n, b.albedo, m_boxIds[i], axis * 2 + (positive ? 1 : 0));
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
    // The margins at both ends keep the surfaces on which the two points lie from counting as
    // obstacles. A segment of length 5 is tested from 0.000005 to 4.999995; one shorter than two
    // margins leaves nothing to test and is never occluded.
    const double eps = 1e-6 * std::max(1.0, length);
    return intersect(from, d / length, eps, length - eps).valid();
}

// With `viewSide`, only markers whose normal points to that side match, which tells apart markers
// on opposite sides of one plane. Without it the side is ignored and the first match in order of
// adding wins.
const RingMarker* Scene::markerAt(int surface, int face, const cv::Vec3d& world, const cv::Vec3d* viewSide) const
{
    for (const RingMarker& m : m_markers) {
        if (m.surface != surface || m.face != face || (viewSide && m.normal.dot(*viewSide) <= 0))
            continue;
        const cv::Point2d p = m.planeCoordinates(world);
        if (std::hypot(p.x, p.y) < RingMarkerGeometry::kExtentFactor)
            return &m;
    }
    return nullptr;
}

cv::Vec3f Scene::surfaceColour(int id, int face, const cv::Vec3d& world, double footprint) const
{
    const Surface& s = m_surfaces[static_cast<std::size_t>(id)];
    // Hashing the id and the face gives the faces of a box separate texture keys, and the same
    // scene seed gives the same keys again.
    const std::uint64_t key = hashKey(m_textureSeed, id, face);
    switch (s.shape) {
    case Shape::Plane: {
        const Plane& p = m_planes[static_cast<std::size_t>(s.index)];
        cv::Vec3d e1, e2;
        planeBasis(p.normal, e1, e2);
        const cv::Vec3d d = world - p.point;
        return textureColour(s.texture, key, cv::Vec2d(d.dot(e1), d.dot(e2)), footprint);
    }
    case Shape::Box: {
        const Box& b = m_boxes[static_cast<std::size_t>(s.index)];
        const cv::Vec3d local = b.rotation.t() * (world - b.center);
        const int axis = face / 2;
        // The texture coordinates are the two box axes other than the face's own, in cyclic order:
        // face 3 uses z and x. They are taken in the box frame, so the pattern turns and moves
        // with the box.
        return textureColour(s.texture, key, cv::Vec2d(local[(axis + 1) % 3], local[(axis + 2) % 3]), footprint);
    }
    case Shape::Sphere:
    default: {
        const Sphere& sp = m_spheres[static_cast<std::size_t>(s.index)];
        // A sphere has no flat coordinates, so its texture is sampled with the 3D offset from the
        // centre.
        return textureColour(s.texture, key, cv::Vec3d(world - sp.center), footprint);
    }
    }
}

cv::Vec3f Scene::colour(const Hit& hit, double footprint) const
{
    if (!hit.valid() || hit.surface < 0)
        return {0, 0, 0};
    // The hit's normal faces the ray's origin, so it serves as the viewing side, and a marker on
    // the back of a plane stays unseen.
    if (const RingMarker* m = markerAt(hit.surface, hit.face, hit.point, &hit.normal))
        return markerColour(*m, hit.point);
    return surfaceColour(hit.surface, hit.face, hit.point, footprint);
}

// Tests every surface, treating planes as unbounded. At equal distances the surface added first is
// kept, because only a strictly smaller distance replaces the best.
Scene::Located Scene::locate(const cv::Vec3d& world) const
{
    Located best;
    auto consider = [&](int id, int face, double d) {
        if (d < best.distance) {
            best = {id, face, d};
        }
    };
    for (std::size_t i = 0; i < m_surfaces.size(); ++i) {
        const Surface& s = m_surfaces[i];
        const int id = static_cast<int>(i);
        if (s.shape == Shape::Plane) {
            const Plane& p = m_planes[static_cast<std::size_t>(s.index)];
            consider(id, 0, std::abs((world - p.point).dot(p.normal)));
        } else if (s.shape == Shape::Box) {
            const Box& b = m_boxes[static_cast<std::size_t>(s.index)];
            const cv::Vec3d local = b.rotation.t() * (world - b.center);
            consider(id, nearestFace(local, b.half), boxDistance(local, b.half));
        } else {
            const Sphere& sp = m_spheres[static_cast<std::size_t>(s.index)];
            consider(id, 0, std::abs(cv::norm(world - sp.center) - sp.radius));
        }
    }
    return best;
}

std::optional<cv::Vec3f> Scene::colourAt(const cv::Vec3d& world, double tolerance, double footprint) const
{
    const Located at = locate(world);
    if (at.surface < 0 || at.distance > tolerance)
        return std::nullopt;
    // A position alone has no viewing side, so a marker on either side of a plane can supply the
    // colour.
    if (const RingMarker* m = markerAt(at.surface, at.face, world, nullptr))
        return markerColour(*m, world);
    return surfaceColour(at.surface, at.face, world, footprint);
}

double Scene::distance(const cv::Vec3d& point) const
{
    return locate(point).distance;
}

// Plane normals come back as they were added, not turned towards the point; box and sphere normals
// point outwards. The result is zero without a surface and at the exact centre of a sphere.
cv::Vec3d Scene::normalAt(const cv::Vec3d& point) const
{
    const Located at = locate(point);
    if (at.surface < 0) return {0, 0, 0};
    const Surface& s = surface(at.surface);
    if (s.shape == Shape::Plane) return m_planes[static_cast<std::size_t>(s.index)].normal;
    if (s.shape == Shape::Box) return faceNormal(at.surface, at.face);
    const cv::Vec3d radial = point - m_spheres[static_cast<std::size_t>(s.index)].center;
    const double length = cv::norm(radial);
    return length > 0 ? radial / length : cv::Vec3d(0, 0, 0);
}

cv::Vec3d Scene::faceNormal(int id, int face) const
{
    const Surface& s = surface(id);
    if (s.shape != Shape::Box || face < 0 || face > 5)
        throw std::invalid_argument("not a box face");
    cv::Vec3d n(0, 0, 0);
    // Odd faces are on the positive side, so face 3 gives (0, 1, 0) before the box's rotation.
    n[face / 2] = face % 2 ? 1.0 : -1.0;
    return m_boxes[static_cast<std::size_t>(s.index)].rotation * n;
}

// Gives twelve edges per box, four along each axis, numbered from 0 within the box in a fixed
// order.
std::vector<SceneEdge> Scene::edges() const
{
    std::vector<SceneEdge> out;
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        const Box& b = m_boxes[i];
        int index = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int su : {-1, 1})
                for (int sv : {-1, 1}) {
                    // The signs pick one of the four edges parallel to `axis`, and also its two
                    // adjoining faces. For axis 0 with signs -1 and 1 this is edge 1, at -y and
                    // +z, between faces 2 and 5.
                    cv::Vec3d lo(0, 0, 0);
                    lo[u] = su * b.half[u];
                    lo[v] = sv * b.half[v];
                    cv::Vec3d hi = lo;
                    lo[axis] = -b.half[axis];
                    hi[axis] = b.half[axis];
                    SceneEdge e;
                    e.surface = m_boxIds[i];
                    e.index = index++;
                    e.a = b.center + b.rotation * lo;
                    e.b = b.center + b.rotation * hi;
                    e.faces[0] = u * 2 + (su > 0 ? 1 : 0);
                    e.faces[1] = v * 2 + (sv > 0 ? 1 : 0);
                    out.push_back(e);
                }
        }
    }
    return out;
}

// All checks come before the marker is stored, so a call that throws leaves the scene as it was.
int Scene::addMarker(int code, const cv::Vec3d& centre, const cv::Vec3d& normal, const cv::Vec3d& xDirection,
                     double dotRadius)
{
    if (!isValidRingCode(code))
        throw std::invalid_argument("not a valid ring-marker code: " + std::to_string(code));
    if (std::any_of(m_markers.begin(), m_markers.end(), [&](const RingMarker& m) { return m.code == code; }))
        throw std::invalid_argument("ring-marker code " + std::to_string(code) + " is used twice");
    if (!(dotRadius > 0))
        throw std::invalid_argument("a ring marker's dot radius must be positive");
    // The nearest surface becomes the marker's carrier. Spheres are refused because the marker is
    // laid out in a plane.
    const Located at = locate(centre);
    if (at.surface < 0 || at.distance > 1e-6 || m_surfaces[static_cast<std::size_t>(at.surface)].shape == Shape::Sphere)
        throw std::invalid_argument("a ring marker's centre must lie on a plane or a box face");

    const Surface& s = m_surfaces[static_cast<std::size_t>(at.surface)];
    // Unit length even where a box's rotation is orthonormal only to its tolerance.
    const cv::Vec3d surfaceNormal = cv::normalize(
        s.shape == Shape::Plane ? m_planes[static_cast<std::size_t>(s.index)].normal : faceNormal(at.surface, at.face));
    const cv::Vec3d n = cv::normalize(normal);
    // The limit allows about 0.8 degrees between the given normal and the surface's. A plane may
    // carry markers on both sides, but a box only on its outside.
    if (std::abs(n.dot(surfaceNormal)) < 0.9999 || (s.shape == Shape::Box && n.dot(surfaceNormal) < 0))
        throw std::invalid_argument("a ring marker's normal must be that of its surface");
    RingMarker m;
    m.code = code;
    m.centre = centre;
    // The surface's own normal replaces the given one, so the small deviation allowed above does
    // not tilt the marker; the given one only picks the side.
    m.normal = n.dot(surfaceNormal) > 0 ? surfaceNormal : -surfaceNormal;
    // The part along the normal is removed, so the direction need only point roughly along the
    // surface. If almost nothing is left, it defines no x axis.
    const cv::Vec3d x = xDirection - xDirection.dot(m.normal) * m.normal;
    if (cv::norm(x) < 1e-9)
        throw std::invalid_argument("a ring marker's x direction must not be its normal");
    m.xAxis = cv::normalize(x);
    // A marker with normal (0, 0, -1) and x axis (1, 0, 0) gets the y axis (0, 1, 0).
    m.yAxis = (-m.normal).cross(m.xAxis); // (x, y, -normal) right-handed
    m.dotRadius = dotRadius;
    m.surface = at.surface;
    m.face = at.face;

    if (s.shape == Shape::Box) {
        const Box& b = m_boxes[static_cast<std::size_t>(s.index)];
        const int axis = at.face / 2;
        for (const cv::Point2d p : {cv::Point2d(1, 0), cv::Point2d(-1, 0), cv::Point2d(0, 1), cv::Point2d(0, -1)}) {
            const cv::Vec3d local = b.rotation.t() * (m.world(p * RingMarkerGeometry::kExtentFactor) - b.center);
            // The face's own axis is skipped, since the marker lies in that plane; the slack of
            // 1e-9 absorbs rounding.
            for (int a = 0; a < 3; ++a)
                if (a != axis && std::abs(local[a]) > b.half[a] + 1e-9)
                    throw std::invalid_argument("ring marker " + std::to_string(code) + " leaves its box face");
        }
    }
    // Only markers on the same side of the same face can collide. Dot radii of 0.01 and 0.02 reach
    // 0.032 and 0.064, so their centres must be at least 0.096 apart.
    for (const RingMarker& other : m_markers)
        if (other.surface == m.surface && other.face == m.face && other.normal.dot(m.normal) > 0 &&
            cv::norm(other.centre - m.centre) < other.radius() + m.radius())
            throw std::invalid_argument("ring marker " + std::to_string(code) + " overlaps marker " +
                                        std::to_string(other.code));
    m_markers.push_back(m);
    // This is the marker's index among the markers, not a surface id.
    return static_cast<int>(m_markers.size()) - 1;
}

} // namespace sim
