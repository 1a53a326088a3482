#include "src/Views/PropertyContainer.h"

KYR_DEFINE_PLUGIN_CLASS(PropertyContainer, L"PropertyContainer", Tamv6m2p4i30t0::DlgBase)

PropertyContainer::PropertyContainer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object,
                                     Tamv6m2p4i30t0::ViewWindow* parent)
    : DlgBase(std::move(object), parent, Class()->name(), Class()->module())
{
}
