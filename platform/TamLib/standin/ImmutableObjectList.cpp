/*
 * Holds a list of objects fixed at construction and picks out the topmost of them. visitedChildren
 * follows each object's treeParent chain and leaves out those with an ancestor in the same list.
 */
#include "TamLib/ImmutableObjectList.h"

#include "VekBase/TamClass.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

TamClass* ImmutableObjectList::Class()
{
    static Vek_1_1::ClassCreator<ImmutableObjectList> record(String(L"ImmutableObjectList"), Object::Class());
    return &record;
}
const TamClass* ImmutableObjectList::getClassType() const { return Class(); }

ImmutableObjectList::ImmutableObjectList(std::vector<SmartPtr<Object>> objects) : m_objects(std::move(objects))
{
    init();
}

namespace {
// Whether `object` hangs (somewhere) below `ancestor`.
bool hangsBelow(const Object* object, const Object* ancestor)
{
    // Starts at the parent, so an object does not count as hanging below itself; a null object
    // gives false.
    for (const Object* up = object ? object->treeParent() : nullptr; up; up = up->treeParent())
        if (up == ancestor) return true;
    return false;
}
} // namespace

std::vector<SmartPtr<Object>> ImmutableObjectList::visitedChildren() const
{
    std::vector<SmartPtr<Object>> walked;
    for (const SmartPtr<Object>& object : m_objects) {
        if (!object) continue;
        // With A, its grandchild B and an unrelated C listed, A and C remain. Each entry is
        // checked against the entire list, so the cost grows with the square of its length.
        const bool inside = std::any_of(m_objects.begin(), m_objects.end(), [&](const SmartPtr<Object>& other) {
            return other && other != object && hangsBelow(object.get(), other.get());
        });
        if (!inside) walked.push_back(object);
    }
    return walked;
}

} // namespace Tamv6m2p4i30t0
