/*
 * Describes a box by two corners in its own coordinate frame and tests world points against it; a
 * separate function gathers the scan objects reachable from an object. The corners are attributes
 * set up by init(): if one is missing, reading gives a default vector and writing does nothing.
 */
#include "TamLib/ClippingBox.h"

#include "TamLib/Attr.h"

#include <functional>
#include <unordered_set>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

Vek_1_1::TamClass* ClippingBox::Class()
{
    static Vek_1_1::ClassCreator<ClippingBox> record(String(L"ClippingBox"), Transform::Class());
    return &record;
}

const Vek_1_1::TamClass* ClippingBox::getClassType() const { return Class(); }

const AttrTable& ClippingBox::attrTable()
{
    static const AttrTable table({{kMin, String(L"min"), AttrType::Vec3d, 0},
                                  {kMax, String(L"max"), AttrType::Vec3d, 0},
                                  {kMax + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd}});
    return table;
}

void ClippingBox::init(int createType, const AttrContainer* source)
{
    BlockUpdateObservers block;
    Transform::init(createType, source);
    createAttributes(attrTable(), createType, source);
    // Objects built from a source leave here, so the default name goes only to the others.
    if (source && createType != CreateType::NoSource) return;
    setName(String(L"ClippingBox"));
}

Vec3d<double> ClippingBox::minCorner() const
{
    auto* a = dynamic_cast<Attr<Vec3d<double>>*>(getAttribute(kMin));
    return a ? a->value() : Vec3d<double>{};
}

Vec3d<double> ClippingBox::maxCorner() const
{
    auto* a = dynamic_cast<Attr<Vec3d<double>>*>(getAttribute(kMax));
    return a ? a->value() : Vec3d<double>{};
}

void ClippingBox::setCorners(const Vec3d<double>& min, const Vec3d<double>& max)
{
    if (auto* a = dynamic_cast<Attr<Vec3d<double>>*>(getAttribute(kMin))) a->setValue(min);
    if (auto* a = dynamic_cast<Attr<Vec3d<double>>*>(getAttribute(kMax))) a->setValue(max);
}

std::function<bool(const Vec3d<double>&)> ClippingBox::region() const
{
    // The inverse transform and the corners are captured by value. The returned test can outlive
    // the box, but does not follow later changes to it.
    const Vek_1_1::Mat4d<double> toBox = calcTrafoTo(nullptr).affineInverse();
    const Vec3d<double> lo = minCorner(), hi = maxCorner();
    return [toBox, lo, hi](const Vec3d<double>& world) {
        const Vec3d<double> p = toBox.transform(world);
        // The faces belong to the box: with x from 0 to 2, a point at 2 is inside. If lo exceeds
        // hi on an axis, no point passes.
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    };
}

// Each call computes the inverse transform again; for many points, call region() once and reuse
// the result.
bool ClippingBox::contains(const Vec3d<double>& world) const { return region()(world); }

std::vector<SmartPtr<PtSetObject>> collectScanObjects(const Object& top)
{
    std::vector<SmartPtr<PtSetObject>> scans;
    std::unordered_set<const AttrContainer*> seen;
    std::function<void(const AttrContainer&)> walk = [&](const AttrContainer& c) {
        // Visits a shared container once, so no scan is listed twice and cyclic references end.
        if (!seen.insert(&c).second) return;
        if (const auto* scan = dynamic_cast<const PtSetObject*>(&c)) {
            scans.emplace_back(const_cast<PtSetObject*>(scan));
            // A point cloud is listed but not entered, while any other PtSetObject is listed and
            // its fields and children are walked too.
            if (scan->isPointCloud()) return;
        }
        for (const auto& field : c.fields())
            if (field.container) walk(*field.container);
        if (const auto* object = dynamic_cast<const Object*>(&c))
            for (const auto& child : object->children()) walk(*child);
    };
    walk(top);
    return scans;
}

} // namespace Tamv6m2p4i30t0
