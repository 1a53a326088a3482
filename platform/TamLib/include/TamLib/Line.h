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
};

} // namespace Tamv6m2p4i30t0
