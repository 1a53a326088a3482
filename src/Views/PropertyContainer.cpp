#include "src/Views/PropertyContainer.h"

KYR_DEFINE_PLUGIN_CLASS(PropertyContainer, L"PropertyContainer", Tamv6m2p4i30t0::DlgBase)

PropertyContainer::PropertyContainer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object,
                                     Tamv6m2p4i30t0::ViewWindow* parent)
    : DlgBase(std::move(object), parent, Class()->name(), Class()->module())
{
}

const Tamv6m2p4i30t0::PropertyDialogs& PropertyContainer::dialogs()
{
    struct Dialogs final : Tamv6m2p4i30t0::PropertyDialogs {
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::DlgBase> create(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object,
                                                         Tamv6m2p4i30t0::ViewWindow* parent) const override
        {
            return Vek_1_1::SmartPtr<Tamv6m2p4i30t0::DlgBase>(new PropertyContainer(std::move(object), parent));
        }
    };
    static constexpr Dialogs dialogs;
    return dialogs;
}
