/*
 * Walks the point set objects of the project and unloads those whose points are loaded and also
 * stored, then logs how many were let go.
 */
#include "UnloadAllScans.h"

#include "HostLogFile.h"

#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

UnloadAllScans::UnloadAllScans() : Command(String(L"PtSetFolder:UnloadAllScans"), nullptr) {}

int UnloadAllScans::execute(Tam::StateContext& context)
{
    Tam::RootObject* root = Tam::Models::instance().theRoot(context.modelContext);
    if (!root) return Tam::CommandResult::NoTarget;
    int unloaded = 0;
    root->classTypeVisitor(
        [&](Tam::Object& object) {
            // The cast is unchecked; it relies on the PtSetObject class filter given to the
            // visitor below.
            const SmartPtr<Tam::ScanDataInterf> data = static_cast<Tam::PtSetObject&>(object).getScanDataInterf();
            // A nonzero result of unload() leaves the scan uncounted, but the command still
            // answers Done.
            if (data && data->isLoaded() && data->hasStoredPoints() && data->unload() == 0) ++unloaded;
            return true;
        },
        Tam::PtSetObject::Class(), false);
    hostLog(5, String::format(L"Unloaded the points of %d scans", unloaded));
    return Tam::CommandResult::Done;
}

} // namespace KyrHost
