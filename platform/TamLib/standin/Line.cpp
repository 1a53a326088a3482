/*
 * Defines a polyline object whose vertices are stored as a list of matrices in an attribute. init
 * creates the attributes from a static table and sets defaults, and getEquidistantPointsOnLine
 * reads the matrices back to spread points evenly along the line's length.
 */
#include "TamLib/Line.h"

#include "TamLib/Attr.h"

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

Vek_1_1::TamClass* Line::Class()
{
    static Vek_1_1::ClassCreator<Line> record(String(L"Line"), Object::Class());
    return &record;
}

const Vek_1_1::TamClass* Line::getClassType() const { return Class(); }

const AttrTable& Line::attrTable()
{
    static const AttrTable table({{kVisible, String(L"visible"), AttrType::Bool, 0},
                                  {kTrafos, String(L"trafos"), AttrType::Mat4dList, 0},
                                  {kTrafos + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd}});
    return table;
}

void Line::init(int createType, const AttrContainer* source)
{
    BlockUpdateObservers block;
    Object::init(createType, source);
    createAttributes(attrTable(), createType, source);
    // Initialising from a source stops here, so the defaults below do not overwrite its name and
    // visibility.
    if (source && createType != CreateType::NoSource) return;
    setName(String(L"Line"));
    if (auto* a = dynamic_cast<Attr<bool>*>(getAttribute(kVisible))) a->assign(true);
}

Attr<std::vector<Vek_1_1::Mat4d<double>>>* Line::trafosAttr() const
{
    // Gives null if the attribute is absent or of another type; the point calculation then finds
    // no vertices and returns an empty list.
    return dynamic_cast<Attr<std::vector<Vek_1_1::Mat4d<double>>>*>(getAttribute(kTrafos));
}

std::vector<Vek_1_1::Vec3d<double>> Line::getEquidistantPointsOnLine(unsigned count, bool closed) const
{
    using P = Vek_1_1::Vec3d<double>;
    std::vector<P> vertices;
    if (const auto* trafos = trafosAttr())
        for (const Vek_1_1::Mat4d<double>& t : trafos->value()) vertices.push_back({t[12], t[13], t[14]});
    std::vector<P> points;
    if (count == 0 || vertices.empty()) return points;
    // Repeating the first vertex turns the closing edge into an ordinary segment.
    if (closed && vertices.size() > 1) vertices.push_back(vertices.front());
    // Length from the start to each vertex.
    std::vector<double> along{0.0};
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const P d = vertices[i] - vertices[i - 1];
        along.push_back(along.back() + std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    const double length = along.back();
    // Carried over from point to point: the distances never decrease, so the search need not
    // restart.
    std::size_t segment = 1;
    for (unsigned k = 0; k < count; ++k) {
        // An open line includes both ends: 3 points on length 10 lie at 0, 5 and 10, and a single
        // point in the middle. A closed line divides by count, as its end is its start again: 4
        // points on length 8 lie at 0, 2, 4 and 6.
        const double share = closed ? double(k) / count : count == 1 ? 0.5 : double(k) / (count - 1);
        const double at = share * length;
        while (segment + 1 < along.size() && along[segment] < at) ++segment;
        // Without any length there is no segment to interpolate on, so the first vertex is
        // repeated count times. With one vertex, the indexing below would run past the end.
        if (vertices.size() == 1 || length <= 0.0) {
            points.push_back(vertices.front());
            continue;
        }
        const double span = along[segment] - along[segment - 1];
        // For vertices (0,0,0), (4,0,0), (4,6,0) along is 0, 4, 10; distance 5 falls in segment 2
        // with f = (5 - 4) / 6, giving (4,1,0). The span test avoids dividing by zero between
        // coinciding vertices.
        const double f = span > 0.0 ? std::clamp((at - along[segment - 1]) / span, 0.0, 1.0) : 0.0;
        const P& a = vertices[segment - 1];
        const P& b = vertices[segment];
        points.push_back({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)});
    }
    return points;
}

} // namespace Tamv6m2p4i30t0
