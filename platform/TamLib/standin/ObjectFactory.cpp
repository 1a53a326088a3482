#include "TamLib/ObjectFactory.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;
using Vek_1_1::TamClass;

TamClass* ObjectFactory::Class()
{
    static Vek_1_1::ClassCreator<ObjectFactory> record(String(L"ObjectFactory"), Vek_1_1::BaseNode::Class());
    return &record;
}
const TamClass* ObjectFactory::getClassType() const { return Class(); }

Vek_1_1::SmartPtr<Object> ObjectFactory::createObject(const String& className) const
{
    return AttrContainer::createByClassName(className).cast<Object>();
}

Vek_1_1::SVec3d<int> ObjectFactory::getImageDesc(const Object*) const
{
    return {DefaultImage, -1, 0};
}

} // namespace Tamv6m2p4i30t0
