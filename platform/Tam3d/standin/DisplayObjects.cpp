#include "Tam3d/DisplayObjects.h"

#include "DisplayContent.h"
#include "Tam3d/MeshModel.h"
#include "TamLib/HostValues.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <algorithm>
#include <unordered_set>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

_3Root::_3Root(SmartPtr<Object> object) : m_object(std::move(object)), m_camera(new Camera()) {}

_3Object* _3Root::lookupMatchToObject(const Object* object) const
{
    if (!object) return nullptr;
    for (const SmartPtr<_3Object>& o : m_objects)
        if (o->getObject() == object) return o.get();
    return nullptr;
}

void _3Root::setContent(std::vector<SmartPtr<_3Object>> objects, PointGeometry points, MeshGeometry meshes)
{
    m_objects = std::move(objects);
    m_points = std::move(points);
    m_meshes = std::move(meshes);
}

namespace {

int layerOf(const Object& object)
{
    const auto* a = dynamic_cast<const Attr<std::uint32_t>*>(object.getAttribute(BaseToken::Layer));
    return a ? static_cast<int>(a->value()) : 0;
}

bool hiddenTransform(const Object& object)
{
    if (!dynamic_cast<const Transform*>(&object)) return false;
    const auto* a = dynamic_cast<const Attr<bool>*>(object.getAttribute(6));
    return a && !a->value();
}

Vec3d<float> placed(const Mat4d<double>& toRoot, float x, float y, float z)
{
    const Vec3d<double> p = toRoot.transform({x, y, z});
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Collects a scan's points, placed in root coordinates.
class PlacedPoints : public ScanPtVisitor {
public:
    PlacedPoints(const Mat4d<double>& toRoot, PointGeometry& out) : ScanPtVisitor(0, -1), m_toRoot(toRoot), m_out(out) {}

    int visit(const ScanPoint& p) override
    {
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return 0;
        m_out.positions.push_back(placed(m_toRoot, p.x, p.y, p.z));
        if (p.flags & ScanPoint::kColorValid) {
            m_out.colours.push_back({p.r, p.g, p.b});
        } else {
            const auto grey = static_cast<std::uint8_t>(std::min(255, p.reflectance() >> 4));
            m_out.colours.push_back({grey, grey, grey});
        }
        return 0;
    }

private:
    const Mat4d<double> m_toRoot;
    PointGeometry& m_out;
};

void addPoints(const PtSetObject& scan, const Mat4d<double>& toRoot, PointGeometry& points)
{
    const SmartPtr<ScanDataInterf> data = scan.getScanDataInterf();
    if (!data || !data->isLoaded()) return;
    const PtDataReadLock lock(&data->ptDataAccess());
    if (lock.error()) return;
    points.positions.reserve(points.positions.size() + data->numLoadedPoints());
    points.colours.reserve(points.colours.size() + data->numLoadedPoints());
    PlacedPoints visitor(toRoot, points);
    data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
}

void addMesh(const MeshModel& model, const Mat4d<double>& toRoot, MeshGeometry& meshes)
{
    const std::shared_ptr<const TriangleMesh> mesh = model.mesh();
    if (!mesh || mesh->vertices.empty()) return;
    const auto base = static_cast<std::uint32_t>(meshes.vertices.size());
    const std::size_t n = mesh->vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d<float>& v = mesh->vertices[i];
        meshes.vertices.push_back(placed(toRoot, v.x, v.y, v.z));
        meshes.colours.push_back(i < mesh->colours.size() ? mesh->colours[i] : std::array<std::uint8_t, 3>{200, 200, 200});
    }
    for (const std::array<std::uint32_t, 3>& t : mesh->triangles)
        if (t[0] < n && t[1] < n && t[2] < n) meshes.triangles.push_back({base + t[0], base + t[1], base + t[2]});
}

struct Builder {
    const VisibilityManager& layers;
    std::vector<SmartPtr<_3Object>> objects;
    PointGeometry points;
    MeshGeometry meshes;
    std::unordered_set<const Object*> seen;

    void visit(const Object& object, const Mat4d<double>& toRoot, bool shownAbove)
    {
        if (!seen.insert(&object).second) return;
        const int layer = layerOf(object);
        const bool shown = shownAbove && !hiddenTransform(object);
        SmartPtr<_3Object> node(new _3Object(&object, toRoot, layer));
        node->setShown(shown && layers.isVisible(layer));
        objects.push_back(node);
        if (node->isShown()) {
            if (const auto* scan = dynamic_cast<const PtSetObject*>(&object)) addPoints(*scan, toRoot, points);
            if (const auto* model = dynamic_cast<const MeshModel*>(&object)) addMesh(*model, toRoot, meshes);
        }
        for (const SmartPtr<Object>& child : object.children())
            if (child) visit(*child, toRoot * child->getTrafoToParent(), shown);
        // Owned fields (frames of a frames folder ...); reference fields point elsewhere.
        for (const AttrContainer::Field& field : object.fields()) {
            const auto* owned = dynamic_cast<const Object*>(field.container.get());
            if (!owned || (field.flags & FieldFlag::Reference) || owned->getOwner() != &object) continue;
            visit(*owned, toRoot * owned->getTrafoToParent(), shown);
        }
    }
};

} // namespace

void buildDisplayContent(_3Root& root, const VisibilityManager& layers)
{
    Builder builder{layers, {}, {}, {}, {}};
    if (const Object* shown = root.getObject()) builder.visit(*shown, Mat4d<double>::identity(), true);
    root.setContent(std::move(builder.objects), std::move(builder.points), std::move(builder.meshes));
}

} // namespace Tamv6m2p4i30t0
