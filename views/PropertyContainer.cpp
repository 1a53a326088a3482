/*
 * Names the dialog to its base class through a lazily built class record.
 */
#include "views/PropertyContainer.h"

namespace Kyr {

Vek_1_1::TamClass* PropertyContainer::Class()
{
    // Built on the first call; later calls return the same address.
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"PropertyContainer"), nullptr);
    return &record;
}

PropertyContainer::PropertyContainer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object,
                                     Tamv6m2p4i30t0::ViewWindow* parent)
    : DlgBase(std::move(object), parent, Class()->name(), Class()->module())
{
}

} // namespace Kyr
