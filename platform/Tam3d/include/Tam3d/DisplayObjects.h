// What a 3-D view shows: the display objects built from the host object the
// view shows (its root object) and everything below it, and the shapes the
// plug-in adds to them.
//
// Every object below the root (children, and fields that the object owns)
// gets one display object, found with _3Root::lookupMatchToObject; it knows
// its transform into the root object's coordinates (Object::calcTrafoTo).
// The display objects form a tree like their objects; the view's scene node
// (_3Root::sceneNode) holds the root object's display object. Drawn are,
// when their own layer is visible and they and everything above them are
// visible:
//   - point sets (_3PointSet): the loaded points of a PtSetObject's scan
//     (filler points at the scan's origin, 0, 0, 0, are left out), each in
//     its colour, or grey from its reflectance when it has no colour; a draw
//     colour other than black paints all of them in it, and the point-size
//     factor scales their splats;
//   - lines (_3Line): a Line's positions, or the points the plug-in gives a
//     line it made, joined in order, in the diffuse colour of the line's
//     material (white without one), line width pixels wide;
//   - spheres (_3Sphere): shaded in their material's diffuse colour;
//   - meshes: the triangles of a MeshModel.
// A Transform whose "visible" attribute is false is not drawn, nor is
// anything below it; so for a Line whose "visible" attribute is false.
// The display objects hold their geometry placed in root coordinates (float
// metres); a shape's coordinates are those of the display object it hangs
// below. The content is a snapshot: the view rebuilds it from the model when
// it is told to (OglViewer::rebuildDisplayContent). A rebuild keeps the
// display object of every object that is still there, with its draw colour,
// size factor and the shapes below it, and drops those of objects that left;
// display objects hold their object, so an address is never taken for
// another object while a display object of it exists.
//
// Threads: the view rebuilds its content under the display write lock and
// renders under the read lock; callers that look display objects up, change
// them or add shapes take the lock too (Alloc3d, OglViewer.h, or
// std::shared_lock / std::unique_lock on displayLock()). The write lock may
// be taken again by the thread that holds it, and that thread may take the
// read lock inside it (the read take must end before the write take does).
#pragma once

#include "Tam3d/Camera.h"
#include "TamLib/Object.h"
#include "TamLib/ScanPoints.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tamv6m2p4i30t0 {

class VisibilityManager;
class _3Root;
// Builds the content of a view (Tam3d's own, DisplayObjects.cpp).
void buildDisplayContent(_3Root& root, const VisibilityManager& layers);

// The host's byte colour: red, green, blue.
template <class T>
struct Color3d {
    T r{};
    T g{};
    T b{};
    bool operator==(const Color3d&) const = default;
};

// The display lock of a view's content (see the file comment).
class DisplayLock {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    bool ownedHere() const { return m_owner.load() == std::this_thread::get_id(); }

    std::shared_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;          // write takes of the owner
    int m_sharedByOwner = 0;  // read takes of the owner inside its write take
};

// The surface of a shape: colours in [0, 1].
class _3Material : public Vek_1_1::RefCounted {
public:
    // The host's initialisation (creation type, template); nothing to do here.
    void init(int createType = 0, const void* source = nullptr) { (void)createType, (void)source; }
    void setAmbientIntensity(float v) { m_ambient = v; }
    float ambientIntensity() const { return m_ambient; }
    void setSpecularColor(const Vek_1_1::Vec3d<float>& c) { m_specular = c; }
    Vek_1_1::Vec3d<float> specularColor() const { return m_specular; }
    void setEmissiveColor(const Vek_1_1::Vec3d<float>& c) { m_emissive = c; }
    Vek_1_1::Vec3d<float> emissiveColor() const { return m_emissive; }
    void setShininess(float v) { m_shininess = v; }
    float shininess() const { return m_shininess; }
    void setDiffuseColor(const Vek_1_1::Vec3d<float>& c) { m_diffuse = c; }
    Vek_1_1::Vec3d<float> getDiffuseColor() const { return m_diffuse; }

private:
    float m_ambient = 0.2f;
    Vek_1_1::Vec3d<float> m_specular{0.0f, 0.0f, 0.0f};
    Vek_1_1::Vec3d<float> m_emissive{0.0f, 0.0f, 0.0f};
    float m_shininess = 0.0f;
    Vek_1_1::Vec3d<float> m_diffuse{0.8f, 0.8f, 0.8f};
};

class _3Appearance : public Vek_1_1::RefCounted {
public:
    void init(int createType = 0, const void* source = nullptr) { (void)createType, (void)source; }
    void setMaterial(Vek_1_1::SmartPtr<_3Material> material) { m_material = std::move(material); }
    _3Material* getMaterial() const { return m_material.get(); }

private:
    Vek_1_1::SmartPtr<_3Material> m_material;
};

// The geometry container of a line or sphere: where its appearance hangs.
class _3GeoContainer : public Vek_1_1::RefCounted {
public:
    void setAppearance(Vek_1_1::SmartPtr<_3Appearance> appearance) { m_appearance = std::move(appearance); }
    _3Appearance* getAppearance() const { return m_appearance.get(); }

private:
    Vek_1_1::SmartPtr<_3Appearance> m_appearance;
};

class _3Object : public Vek_1_1::RefCounted {
public:
    // A shape of the plug-in's own (no host object); hidden until made visible.
    _3Object();
    _3Object(Vek_1_1::SmartPtr<Object> object, const Vek_1_1::Mat4d<double>& toRoot, int layer);
    ~_3Object() override;

    // Null for a shape.
    const Object* getObject() const { return m_object.get(); }
    // Object coordinates into the root object's (a shape: those of the object it hangs below).
    const Vek_1_1::Mat4d<double>& calcTrafoTo() const { return m_toRoot; }
    int layer() const { return m_layer; }
    // Whether the object's layer is visible and nothing above it is hidden (set by the view).
    bool isShown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }

    // The display object's own visibility; both flags must be set for it to be drawn.
    void setVisible(bool visible) { m_visible = visible; }
    void setVisibleFlg(bool visible) { m_visibleFlag = visible; }
    bool isVisible() const { return m_visible && m_visibleFlag; }
    // Flags of the display library's own; kept only.
    unsigned ownFlags() const { return m_ownFlags; }
    void setOwnFlags(unsigned flags) { m_ownFlags = flags; }
    // The geometry container (lines and spheres); null for others.
    _3GeoContainer* data() const { return m_data.get(); }

    // The tree. addChild refuses null, this object, an object that hangs
    // elsewhere and an object above this one (flags are the host's: 48 adds
    // at the end). rmChild takes a child out (flags: the host's, none used here).
    _3Object* getParent() const { return m_parent; }
    const std::vector<Vek_1_1::SmartPtr<_3Object>>& children() const { return m_children; }
    bool addChild(Vek_1_1::SmartPtr<_3Object> child, unsigned flags = 0);
    bool rmChild(_3Object* child, unsigned flags = 0);
    // Takes this object out of the tree (its parent lets go of it).
    void remove();
    // Calls `visit` for this object and everything below it, depth first,
    // until it returns false; false then.
    bool structureVisitor(const std::function<bool(_3Object&)>& visit);

    // Where the content builder placed the object.
    void setPlacement(const Vek_1_1::Mat4d<double>& toRoot, int layer)
    {
        m_toRoot = toRoot;
        m_layer = layer;
    }

protected:
    void makeGeometryContainer();

private:
    Vek_1_1::SmartPtr<Object> m_object;
    Vek_1_1::Mat4d<double> m_toRoot = Vek_1_1::Mat4d<double>::identity();
    int m_layer = 0;
    bool m_shown = true;
    bool m_visible;
    bool m_visibleFlag;
    unsigned m_ownFlags = 0;
    Vek_1_1::SmartPtr<_3GeoContainer> m_data;
    _3Object* m_parent = nullptr;
    std::vector<Vek_1_1::SmartPtr<_3Object>> m_children;
};

// Points in root coordinates with their colours (red, green, blue).
struct PointGeometry {
    std::vector<Vek_1_1::Vec3d<float>> positions;
    std::vector<std::array<std::uint8_t, 3>> colours;
    // Splat size factors per point; empty: 1 for all.
    std::vector<float> sizes;
};

// A mesh in root coordinates.
struct MeshGeometry {
    std::vector<Vek_1_1::Vec3d<float>> vertices;
    std::vector<std::array<std::uint8_t, 3>> colours;  // one per vertex
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// The display object of a scan (PtSetObject).
class _3PointSet : public _3Object {
public:
    using _3Object::_3Object;

    // Black (the default) draws the points in their own colours.
    Color3d<unsigned char> getScanPtDrawColor() const { return m_drawColour; }
    void setScanPtDrawColor(const Color3d<unsigned char>& colour) { m_drawColour = colour; }
    // Scales the splat size of the points (1 by default; at least 1 pixel is drawn).
    float getPtSizeFactor() const { return m_sizeFactor; }
    void setPtSizeFactor(float factor) { m_sizeFactor = factor; }

    const PointGeometry& points() const { return m_points; }
    void setPoints(PointGeometry points)
    {
        m_points = std::move(points);
        m_source = {};
    }

    // The scan's points as last collected, in the scan's own coordinates, and
    // what they were collected from: a scan whose points did not change since
    // is only placed again when it moved.
    struct ScanSource {
        Vek_1_1::SmartPtr<ScanDataInterf> data;
        std::uint64_t version = 0;
        std::vector<Vek_1_1::Vec3d<float>> local;
        Vek_1_1::Mat4d<double> placedWith = Vek_1_1::Mat4d<double>::identity();
    };
    // The points placed from `source` with its placement.
    void setPoints(PointGeometry points, ScanSource source)
    {
        m_points = std::move(points);
        m_source = std::move(source);
    }
    const ScanSource& scanSource() const { return m_source; }
    // The same points placed anew (`positions` from the source's, one to one).
    void setPlacement(std::vector<Vek_1_1::Vec3d<float>> positions, const Vek_1_1::Mat4d<double>& placedWith)
    {
        m_points.positions = std::move(positions);
        m_source.placedWith = placedWith;
    }

private:
    Color3d<unsigned char> m_drawColour{0, 0, 0};
    float m_sizeFactor = 1.0f;
    PointGeometry m_points;
    ScanSource m_source;
};

// A polyline: the display object of a host Line, or a line the plug-in makes.
class _3Line : public _3Object {
public:
    // A line of the plug-in's own (with a geometry container), hidden until made visible.
    _3Line();
    _3Line(Vek_1_1::SmartPtr<Object> object, const Vek_1_1::Mat4d<double>& toRoot, int layer);

    void init(int createType = 0, const void* source = nullptr) { (void)createType, (void)source; }
    // 1 joins the points in order (the only mode drawn here).
    void setLineMode(int mode) { m_mode = mode; }
    int lineMode() const { return m_mode; }
    void setLineWidth(float width) { m_width = width; }
    float lineWidth() const { return m_width; }
    // The points, in the coordinates of the object the line hangs below (a
    // host Line: its own); `closed` joins the last to the first.
    void setLines(const std::vector<Vek_1_1::Vec3d<float>>& points, bool closed);
    const std::vector<Vek_1_1::Vec3d<float>>& linePoints() const { return m_points; }
    bool isClosed() const { return m_closed; }

private:
    int m_mode = 1;
    float m_width = 1.0f;
    std::vector<Vek_1_1::Vec3d<float>> m_points;
    bool m_closed = false;
};

// The attributes of a sphere: token 1 its centre (three floats, in the
// coordinates of the object the sphere hangs below), token 2 its radius (metres).
class _3SphereAttrContainer {
public:
    static constexpr std::uint32_t kCentre = 1;
    static constexpr std::uint32_t kRadius = 2;

    void setCentre(const Vek_1_1::Vec3d<float>& centre) { m_centre = centre; }
    Vek_1_1::Vec3d<float> centre() const { return m_centre; }
    void setRadius(double radius) { m_radius = radius; }
    double radius() const { return m_radius; }

private:
    Vek_1_1::Vec3d<float> m_centre{0.0f, 0.0f, 0.0f};
    double m_radius = 0.0;
};

class _3Sphere : public _3Object {
public:
    // Hidden until made visible; with a geometry container.
    _3Sphere();
    void init(int createType = 0, const void* source = nullptr) { (void)createType, (void)source; }
    _3SphereAttrContainer* getSphereAttrContainer() { return &m_attributes; }
    const _3SphereAttrContainer& attributes() const { return m_attributes; }

private:
    _3SphereAttrContainer m_attributes;
};

class _3Root : public Vek_1_1::RefCounted {
public:
    explicit _3Root(Vek_1_1::SmartPtr<Object> object);

    Object* getObject() const { return m_object.get(); }
    Vek_1_1::SmartPtr<Camera> getCamera() const { return m_camera; }
    DisplayLock& displayLock() const { return m_lock; }

    // The host's camera-type attribute (token 6): 1 perspective, 0
    // orthographic; the camera draws orthographically for 0 only.
    int getCameraType() const { return m_cameraType.load(); }
    void setCameraType(int type)
    {
        m_cameraType.store(type);
        m_camera->setOrthographic(type == 0);
    }

    // The display object of `object`; null when the view does not hold one.
    // Call with displayLock() held.
    _3Object* lookupMatchToObject(const Object* object) const;
    // The node everything hangs below: it holds the root object's display
    // object and the shapes added at the top.
    _3Object* sceneNode() const { return m_scene.get(); }
    // The display objects of objects, in model order (with the lock held).
    const std::vector<Vek_1_1::SmartPtr<_3Object>>& objects() const { return m_objects; }
    // Which of `wanted` are in the tree now, found in one walk (the host's
    // multi-match FindObject); call with the lock held.
    std::unordered_set<const _3Object*> findObjects(const std::unordered_set<const _3Object*>& wanted) const;

    const MeshGeometry& meshes() const { return m_meshes; }

private:
    friend void buildDisplayContent(_3Root&, const VisibilityManager&);

    Vek_1_1::SmartPtr<Object> m_object;
    Vek_1_1::SmartPtr<Camera> m_camera;
    mutable DisplayLock m_lock;
    std::atomic<int> m_cameraType{1};
    Vek_1_1::SmartPtr<_3Object> m_scene;
    std::vector<Vek_1_1::SmartPtr<_3Object>> m_objects;
    std::unordered_map<const Object*, _3Object*> m_byObject;
    MeshGeometry m_meshes;
};

} // namespace Tamv6m2p4i30t0
