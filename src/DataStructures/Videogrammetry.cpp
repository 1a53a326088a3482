/*
 * Works on the host's object tree, its open viewers and its layers. The getFolder templates call
 * findBelow and then, if asked, addNew while they hold the allocation lock, so no other holder of
 * that lock can slip in a twin between search and insertion. The two view searches share the open
 * viewers between them: findView passes over those the split-view manager owns, and findSplitView
 * looks at nothing else.
 */
#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/ViewHost.h"
#include "src/Base/VgLogging.h"

#include <functional>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

namespace {
// The sequence's class record (registered by the sequence model when it is loaded).
const TamClass* sequenceClass() { return TamClass::find(String(L"Sequence")); }

// Class records are compared by address, so an object of a derived class does not match.
bool sameNameAndClass(const Object& a, const Object& b)
{
    return a.getName() == b.getName() && a.getClassType() == b.getClassType();
}
} // namespace

SmartPtr<Object> Videogrammetry::findBelow(const Object& start, const String& name, const TamClass* cls)
{
    FindObject finder(name, 0, FindObject::kAnyDepth);
    // The match is read from this same finder afterwards, hence std::ref; a copied finder would
    // keep the result to itself.
    start.classTypeVisitor(std::ref(finder), cls, false);
    return finder.match();
}

Object* Videogrammetry::addNew(Object& parent, SmartPtr<Object> object, const String& name)
{
    // The name is settled before the object is attached, because KeepName tells addChild to leave
    // it alone. When the display name is refused as taken, setName applies it instead.
    if (object->setDisplayName(name) == IOMessages::NameTaken) object->setName(name, NameFlag::Display);
    parent.addChild(object, ChildFlag::Quiet | ChildFlag::KeepName | ChildFlag::Select);
    return object.get();
}

Object* Videogrammetry::findMySequence(SmartPtr<Object> object)
{
    const TamClass* sequence = sequenceClass();
    // The walk starts at the object itself, so a sequence answers with itself. If the class is not
    // registered, the walk still runs to the root and ends in null.
    for (Object* o = object.get(); o; o = o->getParent()) {
        if (sequence && o->getClassType() == sequence) return o;
        VgLogging::log(__FILE__, __LINE__, "Tamv6m2p4i30t0::Videogrammetry::findMySequence", 1000, L" searched %s",
                       o->getName().c_str());
    }
    return nullptr;
}

ModelContext* Videogrammetry::findModelContext(const Object& object)
{
    const Object* root = &object;
    while (const Object* up = root->treeParent()) root = up;
    Models& models = Models::instance();
    for (int id : models.contextIds())
        if (ModelContext* c = models.context(id); c && c->theRoot() == root) return c;
    return nullptr;
}

BaseViewer* Videogrammetry::findView(int type, SmartPtr<Object> object)
{
    const SmartPtr<CorrSplitviewManager> manager = ViewHost::instance().splitViewManager();
    for (int i = 0; i < BaseViewer::getNumViewers(); ++i) {
        BaseViewer* viewer = BaseViewer::getViewer(i);
        if (!viewer || (manager && manager->isRelevantView(viewer)) || viewer->getViewerType() != type) continue;
        if (!object) return viewer;
        const Object* shown = viewer->getObject();
        // Testing shown first matters: an object without a parent would otherwise match a viewer
        // that shows nothing, null being equal to null.
        if (shown && (shown == object.get() || shown == object->getParent() || sameNameAndClass(*shown, *object)))
            return viewer;
    }
    return nullptr;
}

BaseViewer* Videogrammetry::findSplitView(SmartPtr<Object> object)
{
    const SmartPtr<CorrSplitviewManager> manager = ViewHost::instance().splitViewManager();
    if (!object || !manager) return nullptr;
    for (BaseViewer* viewer : manager->getRelevantViews()) {
        if (!viewer) continue;
        const Object* shown = viewer->getObject();
        // Unlike findView, a view of the object's parent does not count here.
        if (shown && (shown == object.get() || sameNameAndClass(*shown, *object))) return viewer;
    }
    return nullptr;
}

void Videogrammetry::setLayer(SmartPtr<Object> object, const String& layerName)
{
    ModelContext* context = currentContext();
    LayerManager* layers = context ? context->getLayerManager() : nullptr;
    if (!object || !layers) return;
    if (!layers->layerExists(layerName)) layers->addLayer(layerName);
    // The second check covers a layer that could not be added; without it the object would get the
    // ID of a layer that does not exist.
    if (!layers->layerExists(layerName)) return;
    AllocMain lock(context);
    if (auto* a = dynamic_cast<Attr<std::uint32_t>*>(object->getAttribute(BaseToken::Layer)))
        a->setValue(static_cast<std::uint32_t>(layers->getID(layerName)));
}

void Videogrammetry::setLayer(SmartPtr<Object> object, unsigned key)
{
    setLayer(std::move(object), String(ObjNames::key(key)));
}

void Videogrammetry::addGlobalLayer(const String& name, bool visible)
{
    ModelContext* context = currentContext();
    LayerManager* layers = context ? context->getLayerManager() : nullptr;
    if (!layers || layers->layerExists(name)) return;
    layers->addLayer(name);
    // Reached just after a new layer was added, so an existing layer never gains a second
    // visibility entry.
    if (VisibilityManager3d* visibility = context->getVisibilityManager3d()) visibility->addVisibility(visible, false);
}

} // namespace Tamv6m2p4i30t0
