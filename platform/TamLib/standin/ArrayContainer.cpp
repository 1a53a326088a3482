/*
 * Keeps containers as ordered fields that are named by number.
 */
#include "TamLib/ArrayContainer.h"

namespace Tamv6m2p4i30t0 {

Vek_1_1::TamClass* ArrayContainer::Class()
{
    static Vek_1_1::ClassCreator<ArrayContainer> record(Vek_1_1::String(L"ArrayContainer"), AttrContainer::Class());
    return &record;
}
const Vek_1_1::TamClass* ArrayContainer::getClassType() const { return Class(); }

bool ArrayContainer::append(Vek_1_1::SmartPtr<AttrContainer> element)
{
    // The name is size() before the addition, so at size 2 the element is called "2".
    return addField(std::move(element), Vek_1_1::String::format(L"%zu", size()), FieldFlag::Ordered);
}

} // namespace Tamv6m2p4i30t0
