// The host's clipping box: a box in its own coordinates (attributes 7 "min"
// and 8 "max", metres), placed in the tree by its transform. The points of
// the project's scans inside any clipping box are what the host meshes
// (AppInterface::querySelection).
#pragma once

#include "TamLib/TreeObjects.h"
#include "VekBase/Vec.h"

#include <functional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class ClippingBox : public Transform {
public:
    static constexpr std::uint32_t kMin = 7;
    static constexpr std::uint32_t kMax = 8;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kMax; }

    Vek_1_1::Vec3d<double> minCorner() const;
    Vek_1_1::Vec3d<double> maxCorner() const;
    // The corners in the box's coordinates (each coordinate of `min` at most that of `max`).
    void setCorners(const Vek_1_1::Vec3d<double>& min, const Vek_1_1::Vec3d<double>& max);
    // Whether a point in model-root coordinates lies inside (borders included).
    bool contains(const Vek_1_1::Vec3d<double>& world) const;
    // The test for many points: the box's corners and its transform from the model root, taken once.
    std::function<bool(const Vek_1_1::Vec3d<double>&)> region() const;
};

// The scan objects of the tree at and below `top` (its children and fields),
// each once, parents first. A point cloud stands for the scans it was made of:
// nothing below it is taken.
std::vector<Vek_1_1::SmartPtr<PtSetObject>> collectScanObjects(const Object& top);

} // namespace Tamv6m2p4i30t0
