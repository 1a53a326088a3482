// The camera of a 3-D view: where it stands, where it looks, its pinhole
// projection and its clipping distances.
//
// Frames and units: metres, in the coordinates of the object the view shows
// (its display root). The camera looks along its direction; its up vector
// points to the top of the image, so image rows run against it (row 0 at the
// top) and columns run to the right (direction x up points right). In camera
// coordinates x is right, y down and z forward, as in OpenCV.
//
// Projection: a pinhole with square pixels. setFovFromFocalLength gives the
// focal length in pixels of an image of a given width; a view of another
// width scales it. For a view of w x h pixels
//     u = f * x / z + cx,  v = f * y / z + cy,  cx = w / 2, cy = h / 2
// (integer halves), so pixel centres sit at integer coordinates and a point
// falls on the pixel (round(u), round(v)) with halves to even. The aspect
// ratio (height / width of the field of view) is the host's camera
// parameter; it is kept but does not change the pixel mapping.
//
// Orthographic projection: u = s * x + cx, v = s * y + cy with s = f / d,
// d the distance along the viewing axis to the rotation point (at least the
// near distance): the plane through the rotation point is drawn at the same
// scale in both projections, and moving the camera along its axis zooms.
//
// Rotation point: the point the examine navigation turns the camera about;
// viewBox puts it at the centre of the framed box.
//
// Depth buffer: a value in [0, 1] of the standard perspective projection
// between the clipping distances: 0 at the near, 1 at the far distance;
// where nothing was drawn the buffer holds 1. depthToViewAxis converts a
// value into the coordinate along the viewing axis, which is negative in
// front of the camera (-near .. -far).
//
// Threads: every member may be called from any thread. The host moves a
// camera under its camera lock (AllocCamera) so that a move of position and
// direction is seen by a render as a whole; state() reads one consistent copy.
#pragma once

#include "Tam3d/Box.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <mutex>
#include <optional>

namespace Tamv6m2p4i30t0 {

class Camera : public Vek_1_1::RefCounted {
public:
    struct State {
        Vek_1_1::Vec3d<double> position{0, 0, 0};
        Vek_1_1::Vec3d<double> direction{0, 0, 1};  // unit
        Vek_1_1::Vec3d<double> up{0, -1, 0};        // unit, orthogonal to direction
        double focal = 1000.0;                      // pixels, for an image focalWidth wide
        double focalWidth = 1280.0;
        double nearDistance = 0.1;
        double farDistance = 100.0;
        double aspect = 0.75;
        bool orthographic = false;
        Vek_1_1::Vec3d<double> rotationPoint{0, 0, 1};
    };

    // A point's place in a view of width x height pixels: u from the left, v
    // from the top row, and its coordinate along the viewing axis (positive
    // in front).
    struct Pixel {
        double u = 0.0;
        double v = 0.0;
        double along = 0.0;
    };

    void setCamPos(const Vek_1_1::Vec3d<float>& position);
    // False (nothing changes) for a direction without length or an up vector
    // along it. The up vector is made orthogonal to the direction.
    bool setCamDir(const Vek_1_1::Vec3d<float>& direction, const Vek_1_1::Vec3d<float>& up);
    Vek_1_1::Vec3d<float> getCamPos() const;
    Vek_1_1::Vec3d<float> getCamDir() const;
    Vek_1_1::Vec3d<float> getCamUp() const;

    double getAspectRatio() const;
    void setAspectRatio(double aspect);
    // False (nothing changes) unless both are positive and finite.
    bool setFovFromFocalLength(float focal, float width);
    // False (nothing changes) unless 0 < near < far.
    bool setClippingDistances(float nearDistance, float farDistance);
    float getNearDistance() const;
    float getFarDistance() const;
    // Frames `box` in a view of width x height pixels: keeps the direction and
    // up vector and moves back from the box centre until the box's bounding
    // sphere fills the narrower field of view (in either projection); the
    // box centre becomes the rotation point and the clipping distances are
    // widened where they would cut into the sphere. False (nothing changes) for an empty box or a size
    // below one pixel. `flag` is the host's (1: no animation); kept only.
    bool viewBox(const Box& box, int flag, int width, int height);

    // The projection: perspective (the default) or orthographic.
    void setOrthographic(bool orthographic);
    bool isOrthographic() const;
    void setRotationPoint(const Vek_1_1::Vec3d<double>& point);
    Vek_1_1::Vec3d<double> getRotationPoint() const;
    // Turns the camera about its rotation point: `yaw` radians about the up
    // vector, then `pitch` radians about the image's x axis (positive looks
    // further down). The rotation point keeps its place in the picture.
    void orbit(double yaw, double pitch);

    // Where `point` falls in a view of width x height pixels; nothing for a
    // point that is not between the clipping distances or a size below one pixel.
    std::optional<Pixel> project(const Vek_1_1::Vec3d<double>& point, int width, int height) const;
    // The point at pixel (u, v) of such a view, `along` in front of the camera.
    Vek_1_1::Vec3d<double> unproject(double u, double v, double along, int width, int height) const;
    // The pixels per metre of an orthographic view of width `width` (the
    // scale of the plane through the rotation point).
    static double orthographicScale(const State& state, int width);

    // The host's change marks: set by the host's own edits and by callers.
    void setChanged(bool changed = true);
    bool isChanged() const;

    // A depth-buffer value into the coordinate along the viewing axis
    // (negative in front), and back; values outside [0, 1] are clamped.
    double depthToViewAxis(double depth) const;
    double viewAxisToDepth(double axis) const;
    // The same for given clipping distances (for loops over whole buffers).
    static double depthToViewAxis(double depth, double nearDistance, double farDistance);
    static double viewAxisToDepth(double axis, double nearDistance, double farDistance);

    State state() const;
    std::recursive_mutex& cameraLock() const { return m_mutex; }

private:
    mutable std::recursive_mutex m_mutex;
    State m_state;
    bool m_changed = false;
};

// Scope of the host's camera lock.
class AllocCamera {
public:
    explicit AllocCamera(const Camera* camera);
    ~AllocCamera();
    AllocCamera(const AllocCamera&) = delete;
    AllocCamera& operator=(const AllocCamera&) = delete;

private:
    const Camera* m_camera;
};

} // namespace Tamv6m2p4i30t0
