/*
 * Reads and changes the active 3-D view on behalf of commands. Every function looks the viewer up
 * afresh and keeps nothing between calls, so a change of active view takes effect at the next
 * call. Camera type and point size go one step further, to the viewer's OglViewer.
 */
#include "src/DataStructures/ViewSettings.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/RenderTools.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/Models.h"

#include <cmath>

namespace RenderTools {

using Vek_1_1::SmartPtr;

namespace {

constexpr int kPixelMode = 2;
constexpr int kMetricMode = 3;

Tam::Base3dViewer* active3dViewer(Tam::StateContext& context)
{
    // The cast also yields null when no viewer is active, so callers need a single null test.
    auto* viewer = dynamic_cast<Tam::Base3dViewer*>(context.getActiveViewer());
    return viewer && (viewer->typeNumber() == 5 || viewer->typeNumber() == 7) ? viewer : nullptr;
}

SmartPtr<Tam::OglViewer> activeOglViewer(Tam::StateContext& context)
{
    Tam::Base3dViewer* viewer = active3dViewer(context);
    return viewer ? viewer->getOglViewer() : nullptr;
}

} // namespace

int navigationHandler(Tam::StateContext& context)
{
    const Tam::Base3dViewer* viewer = active3dViewer(context);
    return viewer ? viewer->navigationHandler() : -1;
}

void setNavigationMode(Tam::StateContext& context)
{
    // Without a suitable viewer the handler is -1, which selects the examine command.
    const bool fly = navigationHandler(context) == Tam::Base3dViewer::kFlyNavigation;
    runHostCommand(fly ? L"View3d:Fly" : L"View3d:Examine", context);
}

bool isInputMode(Tam::StateContext& context, int id)
{
    const Tam::Base3dViewer* viewer = active3dViewer(context);
    const int top = viewer ? viewer->getTopInputMode() : -1;
    // The test for top >= 0 keeps an id of -1 from matching the -1 that stands for no viewer.
    return top >= 0 && top == id;
}

int cameraType(Tam::StateContext& context)
{
    const SmartPtr<Tam::OglViewer> viewer = activeOglViewer(context);
    const Tam::_3Root* root = viewer ? viewer->getRoot() : nullptr;
    if (!root) return -1;
    switch (root->getCameraType()) {
    case 1: return 0;
    case 0: return 1;
    default: return -1;
    }
}

int getScanPointSettings(Tam::StateContext& context)
{
    const SmartPtr<Tam::OglViewer> viewer = activeOglViewer(context);
    if (!viewer) return -1;
    const Tam::ScanPointSettings settings = viewer->getScanPointSettings();
    if (settings.mode() == kPixelMode) return 0;
    // Word 7 holds metres as a float, so rounding is needed: 5 mm is stored slightly below 0.005,
    // reads back as about 4.9999999 and still gives 5, where truncation would give 4.
    if (settings.mode() == kMetricMode) return static_cast<int>(std::nearbyint(settings.floatWord(7) * 1000.0));
    return 1000;
}

void setScanPointSettings(Tam::StateContext& context, int millimetres)
{
    const SmartPtr<Tam::OglViewer> viewer = activeOglViewer(context);
    if (!viewer) return;
    Tam::AllocMainAll lock;
    // Starts from the current settings so that the fields not touched here survive. Pixel mode
    // leaves the metric size in word 7 as it was.
    Tam::ScanPointSettings settings = viewer->getScanPointSettings();
    if (millimetres > 0) {
        settings.setFloatWord(7, static_cast<float>(millimetres * 0.001));
        settings.setMode(kMetricMode);
    } else {
        settings.setMode(kPixelMode);
    }
    viewer->setScanPointSettings(settings);
    viewer->update(true);
}

} // namespace RenderTools
