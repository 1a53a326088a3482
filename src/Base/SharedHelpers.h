// Small stateless helpers shared across the plug-in.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/TamClass.h"
#include "VekBase/Vec.h"

#include <array>
#include <cstdint>
#include <vector>

// The shared 4x4 identity (built once).
const Vek_1_1::Mat4d<double>& identityMatrix4d();

// 0 for the host IO codes that only warn and for the plug-in's codes 0x9805,
// 0x9807, 0x980E and 0x980F; every other code unchanged.
int filterIOWarnings(int result);

// 16-bit compressed unit normal: sign bits 0x8000 (x), 0x4000 (y), 0x2000 (z)
// and a 13-bit code a * 128 + b of the direction scaled to |x|+|y|+|z| = 126
// (folded to 127 - a, 127 - b when a >= 64). The zero direction gives 0; a
// non-finite one throws std::invalid_argument.
std::uint16_t packNormal16(double x, double y, double z);
// The unit vector of a compressed normal.
Vek_1_1::Vec3d<double> unpackNormal16(std::uint16_t code);

// An axis-aligned box: minimum corner (x, y, z), then maximum corner. An empty
// box has VekBoundingBoxTraits<double>::maxVector as its minimum corner.
using BoundingBox = std::array<double, 6>;
BoundingBox emptyBoundingBox();
// Grows `box` to hold `p`; a coordinate that is not a number becomes the
// minimum's.
void extendBoundingBox(BoundingBox& box, const Vek_1_1::Vec3d<double>& p);

// The mean of the points, summed in order; (0, 0, 0) for none.
Vek_1_1::Vec3d<double> meanOfPoints(const std::vector<Vek_1_1::Vec3d<double>>& points);

// A counted pointer to `object` when its class derives from T's, else empty.
template <class T>
Vek_1_1::SmartPtr<T> classCast(Vek_1_1::BaseNode* object)
{
    if (!object) return {};
    const Vek_1_1::TamClass* cls = object->getClassType();
    if (!cls || !cls->isDerivedFrom(T::Class())) return {};
    return Vek_1_1::SmartPtr<T>(static_cast<T*>(object));
}
template <class T, class U>
Vek_1_1::SmartPtr<T> classCast(const Vek_1_1::SmartPtr<U>& object)
{
    return classCast<T>(static_cast<Vek_1_1::BaseNode*>(object.get()));
}

namespace Kyr::Edges {
// x mod y shifted into 0..y.
double positiveModulo(double x, double y);
// The shorter way from a to b on a circle of the given period.
double periodicDistance(double a, double b, double period);
// 1 left, 2 right, 4 below ymin, 8 above ymax (sums); edges count as inside.
unsigned clipRegionCode(double xmin, double xmax, double ymin, double ymax, double x, double y);
} // namespace Kyr::Edges
