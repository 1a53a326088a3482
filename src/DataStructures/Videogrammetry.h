// Static helpers through which the plug-in finds and creates its objects in
// the host tree, finds the sequence an object belongs to and the open view
// that shows an object, and puts objects on layers. No state of its own.
//
// Tree changes, the getFolder searches and layer assignments run under the
// allocation lock of the current model context; findMySequence,
// findModelContext, findView and findSplitView take no lock.
#pragma once

#include "TamLib/BaseViewer.h"
#include "TamLib/FindObject.h"
#include "TamLib/Models.h"

namespace Tamv6m2p4i30t0 {

class Videogrammetry {
public:
    // Find or create by name: the first object of class T named `name` below
    // `parent`; with `create` a new one is added when there is none. Null for
    // a null parent or name, or when nothing was found and `create` is clear.
    template <class T>
    static Vek_1_1::SmartPtr<T> getFolder(Vek_1_1::SmartPtr<Object> parent, const Vek_1_1::String& name, bool create);

    // Attach unless present: adds `object` under `parent` unless an object of
    // class T with its name is there already; answers `object` in both cases.
    template <class T>
    static Vek_1_1::SmartPtr<T> getFolder(Vek_1_1::SmartPtr<Object> parent, T* object);

    // First of class: the first object of class T below `root` (the current
    // model's root when null).
    template <class T>
    static Vek_1_1::SmartPtr<T> getFolder(Vek_1_1::SmartPtr<Object> root);

    // The nearest object at or above `object` whose class is exactly the
    // "Sequence" class; null outside any sequence.
    static Object* findMySequence(Vek_1_1::SmartPtr<Object> object);
    // The model context whose tree holds `object`; null when none does.
    static ModelContext* findModelContext(const Object& object);
    // The first open viewer of `type` (ViewerType) that shows `object`, its
    // parent, or an object of the same name and class; with a null object the
    // first viewer of the type. Views of the split-view manager are skipped.
    static BaseViewer* findView(int type, Vek_1_1::SmartPtr<Object> object);

    // Puts `object` on the layer, creating the layer when it is missing.
    static void setLayer(Vek_1_1::SmartPtr<Object> object, const Vek_1_1::String& layerName);
    // The layer named by the host's object-name key (ObjNames::key).
    static void setLayer(Vek_1_1::SmartPtr<Object> object, unsigned key);
    // Creates a layer with a 3-D visibility entry; nothing when it exists.
    static void addGlobalLayer(const Vek_1_1::String& name, bool visible);

protected:
    // The first relevant view of the split-view manager that shows `object`
    // (or one of its name and class).
    static BaseViewer* findSplitView(Vek_1_1::SmartPtr<Object> object);

private:
    static ModelContext* currentContext() { return Models::instance().context(-1); }
    static Vek_1_1::SmartPtr<Object> findBelow(const Object& start, const Vek_1_1::String& name,
                                               const Vek_1_1::TamClass* cls);
    static Object* addNew(Object& parent, Vek_1_1::SmartPtr<Object> object, const Vek_1_1::String& name);
};

template <class T>
Vek_1_1::SmartPtr<T> Videogrammetry::getFolder(Vek_1_1::SmartPtr<Object> parent, const Vek_1_1::String& name,
                                               bool create)
{
    if (!parent || name.isNull()) return {};
    AllocMain lock(currentContext());
    Vek_1_1::SmartPtr<Object> found = findBelow(*parent, name, T::Class());
    if (!found && create) {
        Vek_1_1::SmartPtr<T> object(new T());
        object->init(CreateType::Default, nullptr);
        found = Vek_1_1::SmartPtr<Object>(addNew(*parent, object, name));
    }
    return found.template cast<T>();
}

template <class T>
Vek_1_1::SmartPtr<T> Videogrammetry::getFolder(Vek_1_1::SmartPtr<Object> parent, T* object)
{
    if (!parent || !object) return {};
    Vek_1_1::SmartPtr<T> given(object);
    AllocMain lock(currentContext());
    if (!findBelow(*parent, object->getName(), T::Class())) {
        object->setDisplayName(object->getName());
        parent->addChild(given, ChildFlag::Quiet | ChildFlag::KeepName);
    }
    return given;
}

template <class T>
Vek_1_1::SmartPtr<T> Videogrammetry::getFolder(Vek_1_1::SmartPtr<Object> root)
{
    if (!root) root = Vek_1_1::SmartPtr<Object>(Models::instance().theRoot(-1));
    if (!root) return {};
    AllocMain lock(currentContext());
    return findBelow(*root, Vek_1_1::String(), T::Class()).template cast<T>();
}

} // namespace Tamv6m2p4i30t0
