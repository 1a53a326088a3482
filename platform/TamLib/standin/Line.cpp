#include "TamLib/Line.h"

#include "TamLib/Attr.h"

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
    if (source && createType != CreateType::NoSource) return;
    setName(String(L"Line"));
    if (auto* a = dynamic_cast<Attr<bool>*>(getAttribute(kVisible))) a->assign(true);
}

Attr<std::vector<Vek_1_1::Mat4d<double>>>* Line::trafosAttr() const
{
    return dynamic_cast<Attr<std::vector<Vek_1_1::Mat4d<double>>>*>(getAttribute(kTrafos));
}

} // namespace Tamv6m2p4i30t0
