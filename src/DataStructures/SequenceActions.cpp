#include "src/DataStructures/SequenceActions.h"

#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/PropertyDialogs.h"

#include "TamLib/ViewHost.h"

namespace Tamv6m2p4i30t0::SequenceActions {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
constexpr int kShowNormal = 5;
const wchar_t* const kReuseView = L"ReuseView";
} // namespace

const InfoStringMapInfo* requestOf(const Attribute& changed, Observer* info)
{
    const InfoStringMapInfo* request = info ? info->lookupNotifyInfo<InfoStringMapInfo>() : nullptr;
    return request ? request : changed.lookupNotifyInfo<InfoStringMapInfo>();
}

bool reuseRequested(const InfoStringMapInfo* request)
{
    if (!request) return false;
    const String value = request->getInfoByKey(String(kReuseView));
    return value == L"1" || value.equals(String(L"true"), false);
}

void openReusingView(Object& object, Attribute& command)
{
    InfoStringMapInfo* request = command.lookupNotifyInfo<InfoStringMapInfo>();
    if (!request) {
        SmartPtr<InfoStringMapInfo> created(new InfoStringMapInfo());
        command.addNotifyInfo(created);
        request = created.get();
    }
    request->addInfo(String(kReuseView), String(L"1"));
    object.executeAction(String(AttrStrings::key(kOpenView)));
}

void showProperties(Object& object, AllocMain& lock)
{
    const PropertyDialogs* dialogs = PropertyDialogs::installed();
    const SmartPtr<DlgBase> dialog =
        dialogs ? dialogs->create(SmartPtr<Object>(&object), ViewHost::instance().mainWindow()) : nullptr;
    lock.release();
    if (dialog) dialog->showWindow(kShowNormal);
}

} // namespace Tamv6m2p4i30t0::SequenceActions

namespace Tamv6m2p4i30t0 {

const PropertyDialogs* PropertyDialogs::installed() { return ServiceSlot<PropertyDialogs>::get(); }

} // namespace Tamv6m2p4i30t0
