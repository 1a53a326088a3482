#include "src/DataStructures/RenderTools.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/Line.h"

namespace RenderTools {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

Tam::BaseViewer* view3dOf(Tam::Object& object)
{
    return Tam::Videogrammetry::findView(Tam::ViewerType::View3d, SmartPtr<Tam::Object>(&object));
}

bool showsSequenceOrScan(const Tam::BaseViewer& viewer)
{
    const Tam::Object* shown = viewer.getObject();
    if (!shown) return false;
    const Vek_1_1::TamClass* scan = Vek_1_1::TamClass::find(String(L"SequenceScan"));
    return shown->isKindOf(Tam::Sequence::Class()) || (scan && shown->isKindOf(scan));
}

} // namespace

void abortSequenceRender(Tam::Sequence& sequence, bool moreDetails)
{
    if (Tam::BaseViewer* view = view3dOf(sequence)) view->updateView(moreDetails);
}

void applyHideTrajectory(Tam::Object& object)
{
    const SmartPtr<Options> options = PluginServices::opts();
    const bool hide = options && getOptionValue<bool>(*options, String(L"hideTrajectory"), false);
    if (const SmartPtr<Tam::Line> path =
            Tam::Videogrammetry::getFolder<Tam::Line>(SmartPtr<Tam::Object>(&object), String(L"ScanPath"), false))
        if (auto* visible = path->findAttr<Tam::Attr<bool>>(String(L"visible"))) visible->setValue(!hide);
    if (Tam::BaseViewer* view = view3dOf(object)) view->updateView(false);
}

int reopenViewsToObject(SmartPtr<Tam::Object> object, const Vek_1_1::InfoStringMap* info)
{
    if (!object) return 1;
    for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i) {
        Tam::BaseViewer* viewer = Tam::BaseViewer::getViewer(i);
        if (!viewer || viewer->getViewerType() != Tam::ViewerType::View3d || !showsSequenceOrScan(*viewer)) continue;
        // The host view can only be reused for the object it already shows.
        if (viewer->getObject() != object.get()) return 1;
        Tam::BaseViewer::makeActiveViewer(viewer);
        return setupViewCamera(*object, info, 0xFFFF) == 0 ? 0 : 1;
    }
    return 1;
}

void resetViewToSequence(Tam::Object& object, Tam::BaseViewer* viewer)
{
    if (!viewer) viewer = view3dOf(object);
    if (viewer) viewer->updateView(false);
}

int setupViewCamera(Tam::Object& object, const Vek_1_1::InfoStringMap*, int mask)
{
    Tam::BaseViewer* view = view3dOf(object);
    if (!view) return 1;
    if (mask & 0x2) view->updateView(false);
    return 0;
}

void updateScanPath(Tam::Sequence& sequence, Tam::Frames&)
{
    if (Tam::BaseViewer* view = view3dOf(sequence)) view->updateView(false);
}

void updateTargetsLayer(Tam::Sequence& sequence, const Tam::Targets& targets,
                        const std::function<bool(const Tam::Target&)>& keep, const String& layerName, unsigned)
{
    Tam::BaseViewer* view = view3dOf(sequence);
    if (!view) return;
    std::size_t shown = 0;
    for (std::uint32_t i = 0; i < targets.size(); ++i)
        if (const Tam::Target* t = targets.get(i); t && keep(*t)) ++shown;
    if (shown) Tam::Videogrammetry::addGlobalLayer(layerName, true);
    view->updateView(false);
}

} // namespace RenderTools
