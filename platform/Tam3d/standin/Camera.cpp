/*
 * Holds the state of a pinhole camera behind a mutex and does the geometry with it: framing a box,
 * orbiting a pivot, mapping points to pixels and back, and converting window depth. The
 * conversions first take a copy with state(), so that each works on one consistent set of values
 * without holding the mutex. project and unproject rely on the same axes, image centre and scale
 * and have to change together. AllocCamera holds the camera's lock for a scope, so that a caller
 * can group several calls.
 */
#include "Tam3d/Camera.h"

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Vec3d;

namespace {

Vec3d<double> toDouble(const Vec3d<float>& v) { return {v.x, v.y, v.z}; }
Vec3d<float> toFloat(const Vec3d<double>& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
double dot(const Vec3d<double>& a, const Vec3d<double>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec3d<double>& v) { return std::sqrt(dot(v, v)); }

} // namespace

void Camera::setCamPos(const Vec3d<float>& position)
{
    std::lock_guard lock(m_mutex);
    m_state.position = toDouble(position);
}

// Keeps direction and up as unit vectors at right angles, which rightOf, project and orbit rely
// on. The part of `up` along the direction is taken away: direction (0, 2, 0) with up (0, 1, 1) is
// stored as (0, 1, 0) and (0, 0, 1). Returns false with the state untouched when the direction is
// zero or `up` runs parallel to it.
bool Camera::setCamDir(const Vec3d<float>& direction, const Vec3d<float>& up)
{
    const Vec3d<double> d = toDouble(direction);
    const double dl = length(d);
    if (!(dl > 0.0) || !std::isfinite(dl)) return false;
    const Vec3d<double> z = d * (1.0 / dl);
    const Vec3d<double> u = toDouble(up);
    const Vec3d<double> across = u - z * dot(u, z);
    const double ul = length(across);
    // The limit grows with the length of `up`, so that the rounding residue of a parallel vector
    // is not taken for a real direction.
    if (!(ul > 1e-9 * std::max(1.0, length(u))) || !std::isfinite(ul)) return false;
    std::lock_guard lock(m_mutex);
    m_state.direction = z;
    m_state.up = across * (1.0 / ul);
    return true;
}

Vec3d<float> Camera::getCamPos() const
{
    std::lock_guard lock(m_mutex);
    return toFloat(m_state.position);
}

Vec3d<float> Camera::getCamDir() const
{
    std::lock_guard lock(m_mutex);
    return toFloat(m_state.direction);
}

Vec3d<float> Camera::getCamUp() const
{
    std::lock_guard lock(m_mutex);
    return toFloat(m_state.up);
}

double Camera::getAspectRatio() const
{
    std::lock_guard lock(m_mutex);
    return m_state.aspect;
}

void Camera::setAspectRatio(double aspect)
{
    std::lock_guard lock(m_mutex);
    m_state.aspect = aspect;
}

// Both values are in the same unit, as just their ratio counts: focal 50 on width 36 gives 50 *
// 720 / 36 = 1000 pixels in an image 720 wide.
bool Camera::setFovFromFocalLength(float focal, float width)
{
    if (!(focal > 0.0f) || !(width > 0.0f) || !std::isfinite(focal) || !std::isfinite(width)) return false;
    std::lock_guard lock(m_mutex);
    m_state.focal = focal;
    m_state.focalWidth = width;
    return true;
}

bool Camera::setClippingDistances(float nearDistance, float farDistance)
{
    // The near distance needs no finiteness test of its own: NaN fails the first comparison, and
    // infinity cannot lie below a finite far distance.
    if (!(nearDistance > 0.0f) || !(farDistance > nearDistance) || !std::isfinite(farDistance)) return false;
    std::lock_guard lock(m_mutex);
    m_state.nearDistance = nearDistance;
    m_state.farDistance = farDistance;
    return true;
}

float Camera::getNearDistance() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<float>(m_state.nearDistance);
}

float Camera::getFarDistance() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<float>(m_state.farDistance);
}

// Moves the camera along its present direction until the sphere around the box fits the shorter
// image side. The direction stays, so set it beforehand. The second argument is ignored.
bool Camera::viewBox(const Box& box, int, int width, int height)
{
    if (box.isEmpty() || width < 1 || height < 1) return false;
    const Vec3d<double> centre = box.centre();
    // Half the box's diagonal. The lower bound keeps the distance above zero for a box of a single
    // point.
    const double radius = std::max(length(box.max - box.min) * 0.5, 1e-3);
    std::lock_guard lock(m_mutex);
    // Half the field of view's tangent across each image axis.
    const double focalPixels = m_state.focal * width / m_state.focalWidth;
    // The shorter side decides, so the sphere fits on both axes: 800 x 600 pixels with 1000 focal
    // pixels gives 300 / 1000 = 0.3.
    const double tanHalf = std::min(width, height) * 0.5 / focalPixels;
    // This is radius / sin(half angle), where the sphere touches the view cone. For radius 1 and
    // 0.3 it gives about 3.48; radius / tan would give 3.33 and cut the sphere's rim.
    const double distance = radius * std::sqrt(1.0 + tanHalf * tanHalf) / tanHalf;
    m_state.position = centre - m_state.direction * distance;
    // Later orbits then turn about the box, and the orthographic scale is taken at its depth.
    m_state.rotationPoint = centre;
    // The range is widened and never narrowed. With distance 3.48 and radius 1, near becomes at
    // most 2.43 and far at least 4.53. The distance * 1e-3 bound keeps near above zero when a wide
    // angle brings the camera close to the sphere.
    m_state.nearDistance = std::min(m_state.nearDistance, std::max(distance - radius * 1.05, distance * 1e-3));
    m_state.farDistance = std::max(m_state.farDistance, distance + radius * 1.05);
    return true;
}

void Camera::setOrthographic(bool orthographic)
{
    std::lock_guard lock(m_mutex);
    m_state.orthographic = orthographic;
}

bool Camera::isOrthographic() const
{
    std::lock_guard lock(m_mutex);
    return m_state.orthographic;
}

void Camera::setRotationPoint(const Vec3d<double>& point)
{
    std::lock_guard lock(m_mutex);
    m_state.rotationPoint = point;
}

Vec3d<double> Camera::getRotationPoint() const
{
    std::lock_guard lock(m_mutex);
    return m_state.rotationPoint;
}

namespace {

// `v` turned by `angle` radians about the unit `axis` (Rodrigues).
Vec3d<double> turned(const Vec3d<double>& v, const Vec3d<double>& axis, double angle)
{
    // A positive angle follows the right-hand rule: x turned by 90 degrees about z becomes y. The
    // axis must have unit length, or the result is scaled too.
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0 - c));
}

// The image axes of a camera: x right, y down (camera coordinates).
Vec3d<double> rightOf(const Camera::State& s) { return s.direction.cross(s.up); }

} // namespace

// Turns position, direction and up together about the rotation point, so the distance to it stays
// and it keeps its place in the image. Angles are in radians; a value that is not finite is
// ignored, as it would spoil the whole state.
void Camera::orbit(double yaw, double pitch)
{
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
    std::lock_guard lock(m_mutex);
    State& s = m_state;
    const Vec3d<double> pivot = s.rotationPoint;
    auto apply = [&](const Vec3d<double>& axis, double angle) {
        s.position = pivot + turned(s.position - pivot, axis, angle);
        s.direction = turned(s.direction, axis, angle);
        s.up = turned(s.up, axis, angle);
    };
    apply(s.up, yaw);
    // The right axis is computed after the yaw, so the pitch turns about the axis of the camera as
    // it now stands.
    apply(rightOf(s), -pitch);
}

// Pixels per unit of length, equal to the perspective scale at the rotation point's depth, so that
// things there keep their size when the projection is switched. With 1000 focal pixels and the
// point 4 ahead it is 250. The near distance is the lower bound, which covers a rotation point
// behind the camera.
double Camera::orthographicScale(const State& s, int width)
{
    const double focalPixels = s.focal * width / s.focalWidth;
    const double along = std::max(s.nearDistance, (s.rotationPoint - s.position).dot(s.direction));
    return focalPixels / along;
}

// Empty for depths outside near to far, but a point beside the image still gets its pixel, so
// callers test the borders themselves.
std::optional<Camera::Pixel> Camera::project(const Vec3d<double>& point, int width, int height) const
{
    if (width < 1 || height < 1) return std::nullopt;
    const State s = state();
    const Vec3d<double> d = point - s.position;
    const double x = d.dot(rightOf(s)), y = -d.dot(s.up), z = d.dot(s.direction);
    if (!(z >= s.nearDistance && z <= s.farDistance)) return std::nullopt;
    // Integer division: a width of 645 has its centre at 322. unproject does the same, or a round
    // trip would shift by half a pixel.
    const double cx = width / 2, cy = height / 2;
    if (s.orthographic) {
        const double k = orthographicScale(s, width);
        return Pixel{k * x + cx, k * y + cy, z};
    }
    const double f = s.focal * width / s.focalWidth;
    // With f = 1000, x = 0.5, z = 2 and width 640, u is 250 + 320 = 570.
    return Pixel{f * x / z + cx, f * y / z + cy, z};
}

// The inverse of project. `along` is the depth along the view direction, not the length of the
// ray, and must not be zero in perspective. Pixel 570 at depth 2 in the example there gives (570 -
// 320) / 500 = 0.5 to the right.
Vec3d<double> Camera::unproject(double u, double v, double along, int width, int height) const
{
    const State s = state();
    const double cx = width / 2, cy = height / 2;
    const double k = s.orthographic ? orthographicScale(s, std::max(width, 1))
                                    : s.focal * std::max(width, 1) / s.focalWidth / along;
    const double x = (u - cx) / k, y = (v - cy) / k;
    return s.position + rightOf(s) * x - s.up * y + s.direction * along;
}

void Camera::setChanged(bool changed)
{
    std::lock_guard lock(m_mutex);
    m_changed = changed;
}

bool Camera::isChanged() const
{
    std::lock_guard lock(m_mutex);
    return m_changed;
}

// d = (1/n - 1/z) / (1/n - 1/f): the window depth of a standard perspective projection.
double Camera::depthToViewAxis(double depth, double nearDistance, double farDistance)
{
    // Depth 0 gives -near and 1 gives -far; the axis is negative in front of the camera. With near
    // 1 and far 3, depth 0.75 gives -1 / (1 - 0.5) = -2.
    const double d = std::clamp(depth, 0.0, 1.0);
    return -1.0 / (1.0 / nearDistance - d * (1.0 / nearDistance - 1.0 / farDistance));
}

// Needs near below far, which setClippingDistances enforces. Axis values outside the range are
// clamped, so the result stays within 0 to 1: near 1, far 3 and axis -2 give 0.5 / 0.667 = 0.75.
double Camera::viewAxisToDepth(double axis, double nearDistance, double farDistance)
{
    const double z = std::clamp(-axis, nearDistance, farDistance);
    return (1.0 / nearDistance - 1.0 / z) / (1.0 / nearDistance - 1.0 / farDistance);
}

double Camera::depthToViewAxis(double depth) const
{
    const State s = state();
    return depthToViewAxis(depth, s.nearDistance, s.farDistance);
}

double Camera::viewAxisToDepth(double axis) const
{
    const State s = state();
    return viewAxisToDepth(axis, s.nearDistance, s.farDistance);
}

Camera::State Camera::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

AllocCamera::AllocCamera(const Camera* camera) : m_camera(camera)
{
    // A null camera is allowed and locks nothing; the destructor makes the same test.
    if (m_camera) m_camera->cameraLock().lock();
}

AllocCamera::~AllocCamera()
{
    if (m_camera) m_camera->cameraLock().unlock();
}

} // namespace Tamv6m2p4i30t0
