// The host's polyline object: attribute 5 "visible", attribute 6 "trafos" holds the poses along the
// line (list of Mat4d); the 3-D view draws them as a path.
#pragma once

#include "TamLib/Object.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class Line : public Object {
public:
    static constexpr std::uint32_t kVisible = 5;
    static constexpr std::uint32_t kTrafos = 6;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kTrafos; }

    Attr<std::vector<Vek_1_1::Mat4d<double>>>* trafosAttr() const;

    // `count` points spread evenly by length along the polyline through the
    // poses' positions (the line's own coordinates): the first at its start
    // and the last at its end (one point: the middle); with `closed` the way
    // back from the end to the start belongs to the line and the points
    // divide the whole loop, the first at the start. None for a count of 0
    // or a line without poses; a line of one position gives that position.
    std::vector<Vek_1_1::Vec3d<double>> getEquidistantPointsOnLine(unsigned count, bool closed) const;
};

} // namespace Tamv6m2p4i30t0
