// What a 3-D view shows: the display objects built from the host object the
// view shows (its root object) and everything below it.
//
// Every object below the root (children, and fields that the object owns)
// gets one display object, found with _3Root::lookupMatchToObject; it knows
// its transform into the root object's coordinates (Object::calcTrafoTo).
// Drawn are, when their own layer is visible:
//   - point sets: the loaded points of a PtSetObject's scan (filler points
//     at the scan's origin, 0, 0, 0, are left out), each in its colour, or
//     grey from its reflectance when it has no colour;
//   - meshes: the triangles of a MeshModel.
// A Transform whose "visible" attribute is false is not drawn, nor is
// anything below it. The display objects hold the geometry already placed
// in root coordinates (float metres). They are a snapshot: points changed
// later show after the view rebuilds its content.
//
// Threads: the view rebuilds its content under the display write lock and
// renders under the read lock; callers that look display objects up take the
// lock too (std::shared_lock on displayLock()). The host object pointers are
// used for identity only.
#pragma once

#include "Tam3d/Camera.h"
#include "TamLib/Object.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class _3Object : public Vek_1_1::RefCounted {
public:
    _3Object(const Object* object, const Vek_1_1::Mat4d<double>& toRoot, int layer)
        : m_object(object), m_toRoot(toRoot), m_layer(layer)
    {
    }

    const Object* getObject() const { return m_object; }
    // Object coordinates into the root object's.
    const Vek_1_1::Mat4d<double>& calcTrafoTo() const { return m_toRoot; }
    int layer() const { return m_layer; }
    // Whether the object is drawn (its layer visible, nothing above it hidden).
    bool isShown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }

private:
    const Object* m_object;
    Vek_1_1::Mat4d<double> m_toRoot;
    int m_layer;
    bool m_shown = true;
};

// Points in root coordinates with their colours (red, green, blue).
struct PointGeometry {
    std::vector<Vek_1_1::Vec3d<float>> positions;
    std::vector<std::array<std::uint8_t, 3>> colours;
};

// A mesh in root coordinates.
struct MeshGeometry {
    std::vector<Vek_1_1::Vec3d<float>> vertices;
    std::vector<std::array<std::uint8_t, 3>> colours;  // one per vertex
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

class _3Root : public Vek_1_1::RefCounted {
public:
    explicit _3Root(Vek_1_1::SmartPtr<Object> object);

    Object* getObject() const { return m_object.get(); }
    Vek_1_1::SmartPtr<Camera> getCamera() const { return m_camera; }
    std::shared_mutex& displayLock() const { return m_lock; }

    // The host's camera-type attribute (token 6): 1 perspective, 0 orthographic.
    int getCameraType() const { return m_cameraType.load(); }
    void setCameraType(int type) { m_cameraType.store(type); }

    // The display object of `object`; null when the view does not hold one.
    // Call with displayLock() held.
    _3Object* lookupMatchToObject(const Object* object) const;

    // Content, rebuilt by the view (display write lock held).
    void setContent(std::vector<Vek_1_1::SmartPtr<_3Object>> objects, PointGeometry points, MeshGeometry meshes);
    const std::vector<Vek_1_1::SmartPtr<_3Object>>& objects() const { return m_objects; }
    const PointGeometry& points() const { return m_points; }
    const MeshGeometry& meshes() const { return m_meshes; }

private:
    Vek_1_1::SmartPtr<Object> m_object;
    Vek_1_1::SmartPtr<Camera> m_camera;
    mutable std::shared_mutex m_lock;
    std::atomic<int> m_cameraType{1};
    std::vector<Vek_1_1::SmartPtr<_3Object>> m_objects;
    PointGeometry m_points;
    MeshGeometry m_meshes;
};

} // namespace Tamv6m2p4i30t0
