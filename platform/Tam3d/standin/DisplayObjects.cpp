/*
 * Turns the host's object tree into display objects and these into the splats and mesh triangles
 * of a view. buildDisplayContent walks the objects with a Builder, reuses the nodes of the last
 * build and refreshes their points; drawnPoints later walks the scene and lists what is visible,
 * reading scan points in place and making splats for lines and spheres. Building needs the display
 * lock exclusively, reading needs it shared. Children are held by reference from their parent,
 * while the pointer up to the parent does not own.
 */
#include "Tam3d/DisplayObjects.h"

#include "DisplayContent.h"
#include "Parallel/ParallelRanges.h"
#include "Tam3d/MeshModel.h"
#include "TamLib/HostValues.h"
#include "TamLib/Line.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

// --- the display lock ------------------------------------------------------

void DisplayLock::lock()
{
    // The owner may lock again, which merely counts, because a shared mutex cannot be locked twice
    // by one thread. A thread that holds just the shared lock must not come here: it is not the
    // owner and would wait for itself.
    if (ownedHere()) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    m_depth = 1;
}

void DisplayLock::unlock()
{
    if (--m_depth > 0) return;
    // Cleared while the mutex is still held; afterwards it could wipe out the id of the next
    // owner.
    m_owner.store(std::thread::id());
    m_mutex.unlock();
}

void DisplayLock::lock_shared()
{
    // The writing thread may call code that reads. It already excludes everyone else, so its
    // shared locks are counted and never reach the mutex, where they would wait for its own
    // exclusive lock.
    if (ownedHere()) {
        ++m_sharedByOwner;
        return;
    }
    m_mutex.lock_shared();
}

void DisplayLock::unlock_shared()
{
    // The owner has to give back its shared locks before its last unlock. Later it would no longer
    // count as owner and would release a shared lock that the mutex never gave.
    if (ownedHere() && m_sharedByOwner > 0) {
        --m_sharedByOwner;
        return;
    }
    m_mutex.unlock_shared();
}

// --- display objects ----------------------------------------------------------

_3Object::_3Object() : m_visible(false), m_visibleFlag(false) {}

_3Object::_3Object(SmartPtr<Object> object, const Mat4d<double>& toRoot, int layer)
    : m_object(std::move(object)), m_toRoot(toRoot), m_layer(layer), m_visible(true), m_visibleFlag(true)
{
}

_3Object::~_3Object()
{
    // Children may live on through other references, so their pointer to this node has to go.
    for (const SmartPtr<_3Object>& child : m_children) child->m_parent = nullptr;
}

void _3Object::makeGeometryContainer() { m_data = SmartPtr<_3GeoContainer>(new _3GeoContainer()); }

// Keeps the structure a tree: null, the node itself, a child that already has a parent and an
// ancestor of this node are refused. To move a node, remove it from its old parent first.
bool _3Object::addChild(SmartPtr<_3Object> child, unsigned)
{
    if (!child || child.get() == this || child->m_parent) return false;
    // The child has no parent here, so it can be an ancestor just as the top of this node's own
    // tree, for example when a root is added to its grandchild.
    for (const _3Object* up = this; up; up = up->m_parent)
        if (up == child.get()) return false;
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return true;
}

bool _3Object::rmChild(_3Object* child, unsigned)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
    if (it == m_children.end()) return false;
    const SmartPtr<_3Object> held = *it;  // released after the list let go of it
    held->m_parent = nullptr;
    m_children.erase(it);
    return true;
}

// The parent may hold the last reference, so a caller that goes on using the node needs one of its
// own.
void _3Object::remove()
{
    if (m_parent) m_parent->rmChild(this);
}

// Visits a node before its children. A false from the visitor ends the whole walk, not just this
// branch.
bool _3Object::structureVisitor(const std::function<bool(_3Object&)>& visit)
{
    if (!visit(*this)) return false;
    // A copy: the visitor may change the tree below.
    const std::vector<SmartPtr<_3Object>> children = m_children;
    for (const SmartPtr<_3Object>& child : children)
        if (!child->structureVisitor(visit)) return false;
    return true;
}

_3Line::_3Line() { makeGeometryContainer(); }

_3Line::_3Line(SmartPtr<Object> object, const Mat4d<double>& toRoot, int layer)
    : _3Object(std::move(object), toRoot, layer)
{
    // A host line is drawn light grey until its material says otherwise.
    makeGeometryContainer();
    SmartPtr<_3Appearance> appearance(new _3Appearance());
    SmartPtr<_3Material> material(new _3Material());
    appearance->setMaterial(material);
    data()->setAppearance(appearance);
}

void _3Line::setLines(const std::vector<Vec3d<float>>& points, bool closed)
{
    m_points = points;
    m_closed = closed;
}

_3Sphere::_3Sphere() { makeGeometryContainer(); }

_3Root::_3Root(SmartPtr<Object> object)
    : m_object(std::move(object)), m_camera(new Camera()), m_scene(new _3Object())
{
    // A node made without a host object starts hidden, and addDrawn stops at a hidden node, so
    // without these two calls nothing would be drawn.
    m_scene->setVisible(true);
    m_scene->setVisibleFlg(true);
}

// The map's pointers do not own; m_objects keeps the nodes alive. Both are replaced together by a
// build, so look the node up again after one.
_3Object* _3Root::lookupMatchToObject(const Object* object) const
{
    if (!object) return nullptr;
    const auto it = m_byObject.find(object);
    return it == m_byObject.end() ? nullptr : it->second;
}

// Tells which of the wanted nodes are still in the scene. The given pointers are compared but
// never followed, so they may name nodes that no longer exist.
std::unordered_set<const _3Object*> _3Root::findObjects(const std::unordered_set<const _3Object*>& wanted) const
{
    std::unordered_set<const _3Object*> found;
    if (wanted.empty()) return found;
    m_scene->structureVisitor([&](_3Object& o) {
        if (wanted.count(&o)) found.insert(&o);
        // Ends the walk once everything wanted has been found.
        return found.size() < wanted.size();
    });
    return found;
}

namespace {

int layerOf(const Object& object)
{
    // An object without the attribute, or with one of another type, is on layer 0.
    const auto* a = dynamic_cast<const Attr<std::uint32_t>*>(object.getAttribute(BaseToken::Layer));
    return a ? static_cast<int>(a->value()) : 0;
}

bool hiddenTransform(const Object& object)
{
    if (!dynamic_cast<const Transform*>(&object)) return false;
    const auto* a = dynamic_cast<const Attr<bool>*>(object.getAttribute(6));
    // Hidden needs an explicit false; a missing attribute leaves the transform shown.
    return a && !a->value();
}

Vec3d<float> placed(const Mat4d<double>& toRoot, float x, float y, float z)
{
    // The transform runs in double and is narrowed at the end, so large offsets that cancel out do
    // not cost precision on the way.
    const Vec3d<double> p = toRoot.transform({x, y, z});
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Collects a scan's points in its own coordinates (the origin, an empty
// record, is left out).
class LocalPoints : public ScanPtVisitor {
public:
    LocalPoints(std::vector<Vec3d<float>>& positions, std::vector<std::array<std::uint8_t, 3>>& colours)
        : ScanPtVisitor(0, -1), m_positions(positions), m_colours(colours)
    {
    }

    int visit(const ScanPoint& p) override
    {
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return 0;
        // Each kept point adds one position and one colour, so an index means the same point in
        // both lists.
        m_positions.push_back({p.x, p.y, p.z});
        if (p.flags & ScanPoint::kColorValid) {
            m_colours.push_back({p.r, p.g, p.b});
        } else {
            // Points without a colour get a grey from their reflectance: 2048 >> 4 is 128, and
            // values from 4080 on end at 255.
            const auto grey = static_cast<std::uint8_t>(std::min(255, p.reflectance() >> 4));
            m_colours.push_back({grey, grey, grey});
        }
        return 0;
    }

private:
    std::vector<Vec3d<float>>& m_positions;
    std::vector<std::array<std::uint8_t, 3>>& m_colours;
};

std::vector<Vec3d<float>> placedAll(const std::vector<Vec3d<float>>& local, const Mat4d<double>& toRoot)
{
    // Sized in advance so that the parallel ranges write to separate elements and need no lock.
    std::vector<Vec3d<float>> out(local.size());
    parallel::forEachRange(local.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) out[i] = placed(toRoot, local[i].x, local[i].y, local[i].z);
    }, 16384);
    return out;
}

// The set shows the scan's points placed in root coordinates. They are
// collected again only when the scan's points may have changed (or its
// interface keeps no version), and placed again only when it moved.
void showScanPoints(_3PointSet& set, const PtSetObject& scan, const Mat4d<double>& toRoot)
{
    const SmartPtr<ScanDataInterf> data = scan.getScanDataInterf();
    if (!data || !data->isLoaded()) {
        set.setPoints({});
        return;
    }
    const std::optional<std::uint64_t> version = data->pointsVersion();
    const _3PointSet::ScanSource& kept = set.scanSource();
    // The kept source holds a reference to its data, so an equal address means the same interface
    // and not a new one in the old one's place.
    if (version && kept.data.get() == data.get() && kept.version == *version) {
        // Placed from the kept local points and not from the placed ones, so rounding does not
        // build up over repeated moves.
        if (kept.placedWith != toRoot) set.setPlacement(placedAll(kept.local, toRoot), toRoot);
        return;
    }
    _3PointSet::ScanSource source{data, version.value_or(0), {}, toRoot};
    PointGeometry points;
    {
        // Covers just the collecting; the placement afterwards works on the copy and does not keep
        // others from the scan's data.
        const PtDataReadLock lock(&data->ptDataAccess());
        if (lock.error()) {
            set.setPoints({});
            return;
        }
        source.local.reserve(data->numLoadedPoints());
        points.colours.reserve(data->numLoadedPoints());
        LocalPoints visitor(source.local, points.colours);
        data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
    }
    points.positions = placedAll(source.local, toRoot);
    // Without a version, the 0 stored above is no real one. Dropping the data keeps a later call
    // from taking these points for current.
    if (!version) source.data = {};
    set.setPoints(std::move(points), std::move(source));
}

void addMesh(const MeshModel& model, const Mat4d<double>& toRoot, MeshGeometry& meshes)
{
    const std::shared_ptr<const TriangleMesh> mesh = model.mesh();
    if (!mesh || mesh->vertices.empty()) return;
    // Triangles index into their own model, so they are shifted by the vertices already present:
    // after 100 vertices, (0, 1, 2) becomes (100, 101, 102).
    const auto base = static_cast<std::uint32_t>(meshes.vertices.size());
    const std::size_t n = mesh->vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d<float>& v = mesh->vertices[i];
        meshes.vertices.push_back(placed(toRoot, v.x, v.y, v.z));
        // A vertex beyond the end of the model's colour list gets light grey, which keeps the two
        // lists equally long.
        meshes.colours.push_back(i < mesh->colours.size() ? mesh->colours[i] : std::array<std::uint8_t, 3>{200, 200, 200});
    }
    // A triangle that names a vertex outside its model is dropped, as the shifted index would
    // reach another model's vertices or the end of the list.
    for (const std::array<std::uint32_t, 3>& t : mesh->triangles)
        if (t[0] < n && t[1] < n && t[2] < n) meshes.triangles.push_back({base + t[0], base + t[1], base + t[2]});
}

// The display object kind of an object.
SmartPtr<_3Object> makeNode(const SmartPtr<Object>& object, const Mat4d<double>& toRoot, int layer)
{
    if (dynamic_cast<const PtSetObject*>(object.get())) return SmartPtr<_3Object>(new _3PointSet(object, toRoot, layer));
    if (dynamic_cast<const Line*>(object.get())) return SmartPtr<_3Object>(new _3Line(object, toRoot, layer));
    return SmartPtr<_3Object>(new _3Object(object, toRoot, layer));
}

// Tells whether a node could have come from makeNode for this object. A kind added there has to be
// added here too, or nodes of the wrong class would be reused.
bool sameKind(const _3Object& node, const Object& object)
{
    const bool isScan = dynamic_cast<const PtSetObject*>(&object) != nullptr;
    const bool isLine = dynamic_cast<const Line*>(&object) != nullptr;
    return isScan == (dynamic_cast<const _3PointSet*>(&node) != nullptr) &&
           isLine == (dynamic_cast<const _3Line*>(&node) != nullptr);
}

// A line keeps one matrix per point; the point is its translation, the fourth column. The result
// is in the line's own coordinates.
std::vector<Vec3d<float>> linePositions(const Line& line)
{
    std::vector<Vec3d<float>> out;
    if (const auto* trafos = line.trafosAttr())
        for (const Mat4d<double>& m : trafos->value())
            out.push_back({static_cast<float>(m(0, 3)), static_cast<float>(m(1, 3)), static_cast<float>(m(2, 3))});
    return out;
}

bool hiddenLine(const Object& object)
{
    if (!dynamic_cast<const Line*>(&object)) return false;
    const auto* a = dynamic_cast<const Attr<bool>*>(object.getAttribute(Line::kVisible));
    return a && !a->value();
}

// The state of one build. `previous` shrinks as nodes are taken over, so what remains at the end
// belongs to objects that left or changed their kind; the other members collect the new content
// until it is moved into the root.
struct Builder {
    const VisibilityManager& layers;
    // The display objects of the last build, by object: reused when their object is still there.
    std::unordered_map<const Object*, SmartPtr<_3Object>> previous;
    std::vector<SmartPtr<_3Object>> objects;
    std::unordered_map<const Object*, _3Object*> byObject;
    MeshGeometry meshes;

    // Gives the object its old node where it can, so that pointers to the node, shapes hung on it
    // and a scan's kept points survive the rebuild.
    SmartPtr<_3Object> nodeFor(const SmartPtr<Object>& object, const Mat4d<double>& toRoot, int layer)
    {
        const auto it = previous.find(object.get());
        if (it == previous.end() || !sameKind(*it->second, *object)) return makeNode(object, toRoot, layer);
        SmartPtr<_3Object> node = it->second;
        previous.erase(it);
        // The object children are placed again below; the plug-in's shapes stay.
        for (const SmartPtr<_3Object>& child : std::vector<SmartPtr<_3Object>>(node->children()))
            if (child->getObject()) node->rmChild(child.get());
        // addChild refuses a node that has a parent, so the old link is cut before the node is
        // placed again.
        node->remove();
        return node;
    }

    // Adds the object and everything below it, parents first. `shownAbove` carries hidden
    // transforms and lines down the branch; a hidden layer is applied to the node alone and not
    // passed on.
    void visit(_3Object& parent, const SmartPtr<Object>& object, const Mat4d<double>& toRoot, bool shownAbove)
    {
        // An object reachable by several ways is shown at the first one. As it is entered before
        // its children are visited, this also ends a cycle.
        if (byObject.count(object.get())) return;
        const int layer = layerOf(*object);
        const bool shown = shownAbove && !hiddenTransform(*object) && !hiddenLine(*object);
        SmartPtr<_3Object> node = nodeFor(object, toRoot, layer);
        node->setPlacement(toRoot, layer);
        node->setShown(shown && layers.isVisible(layer));
        byObject[object.get()] = node.get();
        objects.push_back(node);
        if (auto* set = dynamic_cast<_3PointSet*>(node.get())) {
            // A hidden scan is emptied rather than collected, which spares the work and the memory
            // for points nobody sees.
            if (node->isShown()) showScanPoints(*set, static_cast<const PtSetObject&>(*object), toRoot);
            else set->setPoints({});
        }
        if (auto* line = dynamic_cast<_3Line*>(node.get()))
            line->setLines(linePositions(static_cast<const Line&>(*object)), false);
        if (node->isShown())
            if (const auto* model = dynamic_cast<const MeshModel*>(object.get())) addMesh(*model, toRoot, meshes);
        parent.addChild(node, 48);
        // Placements multiply down the tree: the child's own transform applies first, then that of
        // everything above it.
        for (const SmartPtr<Object>& child : object->children())
            if (child) visit(*node, child, toRoot * child->getTrafoToParent(), shown);
        // Owned fields (frames of a frames folder ...); reference fields point elsewhere.
        for (const AttrContainer::Field& field : object->fields()) {
            // An object held in a field counts as part of this one if it is no reference and names
            // this object as its owner.
            auto* owned = dynamic_cast<Object*>(field.container.get());
            if (!owned || (field.flags & FieldFlag::Reference) || owned->getOwner() != object.get()) continue;
            visit(*node, SmartPtr<Object>(owned), toRoot * owned->getTrafoToParent(), shown);
        }
    }
};

} // namespace

void buildDisplayContent(_3Root& root, const VisibilityManager& layers)
{
    Builder builder{layers, {}, {}, {}, {}};
    // These references keep the old nodes alive while they are taken out of the scene and sorted
    // into the new tree.
    for (const SmartPtr<_3Object>& node : root.m_objects) builder.previous.emplace(node->getObject(), node);
    // The scene keeps its shapes; the object display objects are placed anew.
    for (const SmartPtr<_3Object>& child : std::vector<SmartPtr<_3Object>>(root.m_scene->children()))
        if (child->getObject()) root.m_scene->rmChild(child.get());
    // A root without an object keeps just the shapes hung directly on the scene.
    if (root.getObject()) builder.visit(*root.m_scene, root.m_object, Mat4d<double>::identity(), true);
    // Display objects whose object left are taken out of the tree with everything below them.
    for (auto& [object, node] : builder.previous) node->remove();
    // The list and the map into it change together, under the caller's write lock, so no reader
    // meets a map entry whose node is gone.
    root.m_objects = std::move(builder.objects);
    root.m_byObject = std::move(builder.byObject);
    root.m_meshes = std::move(builder.meshes);
}

namespace {

// White when the shape has no geometry container, appearance or material.
std::array<std::uint8_t, 3> diffuseBytes(const _3Object& shape)
{
    Vec3d<float> c{1.0f, 1.0f, 1.0f};
    if (const _3GeoContainer* data = shape.data())
        if (const _3Appearance* appearance = data->getAppearance())
            if (const _3Material* material = appearance->getMaterial()) c = material->getDiffuseColor();
    // Clamped before the scaling so that the result fits a byte; 0.5 gives 127.5 and is rounded to
    // 128.
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c.x), byte(c.y), byte(c.z)};
}

Vec3d<float> placedF(const Mat4d<double>& toRoot, const Vec3d<float>& p) { return placed(toRoot, p.x, p.y, p.z); }

void addPointSet(const _3PointSet& set, DrawnPoints& out)
{
    const Color3d<unsigned char> c = set.getScanPtDrawColor();
    DrawnPoints::Part part;
    // Black stands for no draw colour: with (0, 0, 0) the points keep their own colours.
    part.painted = c.r || c.g || c.b;
    part.paint = {c.r, c.g, c.b};
    // Kept from going negative, because a negative size in a part means that its points bring
    // their own.
    part.size = std::max(0.0f, set.getPtSizeFactor());
    out.add(set.points(), part);
}

// A line as splats along its segments, about 2 mm apart.
void addLine(const _3Line& line, const Mat4d<double>& toRoot, PointGeometry& out)
{
    const std::vector<Vec3d<float>>& p = line.linePoints();
    if (p.empty()) return;
    const std::array<std::uint8_t, 3> colour = diffuseBytes(line);
    const float width = std::max(1.0f, line.lineWidth());
    const auto put = [&](const Vec3d<float>& q) {
        out.positions.push_back(placedF(toRoot, q));
        out.colours.push_back(colour);
        out.sizes.push_back(width);
    };
    // Three points make two segments, or three when closed. A closed line of two points keeps its
    // single segment, as the way back would cover the same splats.
    const std::size_t segments = p.size() - 1 + ((line.isClosed() && p.size() > 2) ? 1 : 0);
    put(p[0]);
    for (std::size_t i = 0; i < segments; ++i) {
        const Vec3d<float>& a = p[i];
        // The modulo leads the closing segment from the last point back to the first.
        const Vec3d<float>& b = p[(i + 1) % p.size()];
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        // A segment of 0.101 gets 50 steps. Two equal points still get one; beyond a length of 200
        // the upper limit takes effect and the spacing grows.
        const int steps = std::clamp(static_cast<int>(std::sqrt(dx * dx + dy * dy + dz * dz) / 0.002f), 1, 100000);
        // Starts at 1, because the segment's first point was put by the segment before it or ahead
        // of the loop.
        for (int k = 1; k <= steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(steps);
            put({a.x + t * dx, a.y + t * dy, a.z + t * dz});
        }
    }
}

// A sphere as splats on its surface, lit from above.
void addSphere(const _3Sphere& sphere, const Mat4d<double>& toRoot, PointGeometry& out)
{
    const double r = sphere.attributes().radius();
    // Also refuses a radius that is not a number.
    if (!(r > 0.0)) return;
    const Vec3d<float> c = sphere.attributes().centre();
    const std::array<std::uint8_t, 3> colour = diffuseBytes(sphere);
    constexpr int kSamples = 2000;
    // The golden angle, about 2.4 radians. Turning by it from sample to sample spreads the splats
    // evenly without visible rows.
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < kSamples; ++i) {
        // Runs from 0.9995 down to -0.9995 in equal steps; equal slices of height cover equal
        // areas of a sphere, so the density is the same at the poles and the equator.
        const double z = 1.0 - 2.0 * (i + 0.5) / kSamples;
        const double s = std::sqrt(1.0 - z * z);
        const double x = s * std::cos(golden * i), y = s * std::sin(golden * i);
        // Between 0.55 on the side away from the light and just under 1, since the light vector is
        // slightly shorter than one. The colour bytes below therefore cannot overflow.
        const double light = 0.55 + 0.45 * std::max(0.0, 0.3 * x + 0.5 * y + 0.81 * z);
        out.positions.push_back(placed(toRoot, static_cast<float>(c.x + r * x), static_cast<float>(c.y + r * y),
                                       static_cast<float>(c.z + r * z)));
        out.colours.push_back({static_cast<std::uint8_t>(colour[0] * light), static_cast<std::uint8_t>(colour[1] * light),
                               static_cast<std::uint8_t>(colour[2] * light)});
        out.sizes.push_back(2.0f);
    }
}

// A layer hides the objects on it, not the objects below them on other layers
// (a hidden transform hides its whole branch through their shown flags); the
// plug-in's shapes go with the object they hang on.
void addDrawn(const _3Object& node, const Mat4d<double>& outer, DrawnPoints& out, bool ownerDrawn = true)
{
    // An invisible node hides everything below it, unlike a hidden layer.
    if (!node.isVisible()) return;
    // A node with a host object follows its own shown flag; a shape without one follows the
    // nearest object above it.
    const bool drawn = node.getObject() ? node.isShown() : ownerDrawn;
    // An object that is not drawn is still walked through, as its children may be on visible
    // layers. A shape in that position ends its branch.
    if (!drawn && !node.getObject()) return;
    const Mat4d<double>& toRoot = node.getObject() ? node.calcTrafoTo() : outer;
    if (drawn) {
        if (const auto* set = dynamic_cast<const _3PointSet*>(&node)) addPointSet(*set, out);
        // A host line's points are in its own coordinates; a shape's in those of the object above it.
        if (const auto* line = dynamic_cast<const _3Line*>(&node)) {
            PointGeometry& made = out.made();
            // Filled before it is added, because add counts the points at that moment and skips an
            // empty list.
            addLine(*line, toRoot, made);
            out.add(made, {});
        }
        if (const auto* sphere = dynamic_cast<const _3Sphere*>(&node)) {
            PointGeometry& made = out.made();
            addSphere(*sphere, toRoot, made);
            out.add(made, {});
        }
    }
    // Shapes below inherit this node's placement and drawn state; objects below use their own.
    for (const SmartPtr<_3Object>& child : node.children()) addDrawn(*child, toRoot, out, drawn);
}

} // namespace

// Keeps the address of `points`, which must therefore outlive this list. Empty sets are skipped,
// so the offsets rise strictly, as the search in locate requires.
void DrawnPoints::add(const PointGeometry& points, const Part& part)
{
    if (points.positions.empty()) return;
    Part p = part;
    p.points = &points;
    m_parts.push_back(p);
    m_offsets.push_back(m_total);
    m_total += points.positions.size();
}

std::pair<const DrawnPoints::Part*, std::size_t> DrawnPoints::locate(std::size_t id) const
{
    // Finds the last part that starts at or before the id. With parts of 100 and 50 points the
    // offsets are 0 and 100: id 99 is the first part's last point, and id 120 is point 20 of the
    // second.
    const auto at = std::upper_bound(m_offsets.begin(), m_offsets.end(), id) - 1;
    const auto k = static_cast<std::size_t>(at - m_offsets.begin());
    return {&m_parts[k], id - *at};
}

const Vec3d<float>& DrawnPoints::position(std::size_t id) const
{
    const auto [part, i] = locate(id);
    return part->points->positions[i];
}

std::array<std::uint8_t, 3> DrawnPoints::colour(std::size_t id) const
{
    const auto [part, i] = locate(id);
    // The paint colour replaces the points' own for the whole part, in which case the colour list
    // is not read.
    return part->painted ? part->paint : part->points->colours[i];
}

DrawnPoints drawnPoints(const _3Root& root)
{
    DrawnPoints out;
    // Starts from the identity, so shapes hung directly on the scene are taken to be in root
    // coordinates.
    if (const _3Object* scene = root.sceneNode()) addDrawn(*scene, Mat4d<double>::identity(), out);
    return out;
}

} // namespace Tamv6m2p4i30t0
