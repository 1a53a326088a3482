// Display names and move/copy permissions of tree objects; file names of
// file-backed objects.
#include "TamLib/TreeObjects.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

String Object::getDisplayName() const
{
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(BaseToken::DisplayName)))
        if (const String shown = a->value(); !shown.isEmpty()) return shown;
    return getName();
}

int Object::setDisplayName(const String& name)
{
    if (const int result = setName(name, NameFlag::Display)) return result;
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(BaseToken::DisplayName))) a->setValue(name);
    return 0;
}

void Object::setAutomaticName(Object* object, bool automatic)
{
    if (object) object->m_automaticName.store(automatic);
}

bool Object::mayMoveTo(const Object* first, const Object*) const { return first != this; }

bool Object::mayCopyTo(const Object* target) const { return target != this; }

String FileDataObject::getFileName(const String&, int) const { return getFileInfo().dataPath; }

String FileDataObject::getFileNameOfMetaData(const String&, int) const { return getFileInfo().metaPath; }

} // namespace Tamv6m2p4i30t0
