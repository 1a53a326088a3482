// What every 3-D view tool's handler shares (View3dToolHandlers.h): the input
// mode it puts the view in and the results it says what it did into.
#pragma once

#include "View3dTools.h"

#include "Tam3d/Base3dViewer.h"

namespace KyrHost {

template <int Mode>
class View3dTool : public Tamv6m2p4i30t0::ViewInputHandler {
public:
    explicit View3dTool(View3dToolResults& results) : m_results(results) {}
    int mode() const override { return Mode; }

protected:
    View3dToolResults& m_results;
};

// A new handler of the tool `Tool` (a View3dTool), held by the view that takes it.
template <class Tool>
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler> makeView3dTool(View3dToolResults& results)
{
    return Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler>(new Tool(results));
}

} // namespace KyrHost
