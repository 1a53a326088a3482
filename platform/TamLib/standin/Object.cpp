#include "TamLib/Object.h"

#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

TamClass* Object::Class()
{
    static Vek_1_1::ClassCreator<Object> record(String(L"Object"), AttrContainer::Class());
    return &record;
}
const TamClass* Object::getClassType() const { return Class(); }

const AttrTable& Object::attrTable()
{
    static const AttrTable table({
        {BaseToken::Command, String(L"command"), AttrType::String, 0},
        {BaseToken::Action, String(L"action"), AttrType::String, 0},
        {BaseToken::DisplayName, String(L"displayName"), AttrType::String, 0},
        {BaseToken::Layer, String(L"layer"), AttrType::UInt32, 0},
        {BaseToken::Layer + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

Object::Object() = default;

Object::~Object()
{
    for (const auto& child : m_children) child->m_parent = nullptr;
}

void Object::init(int createType, const AttrContainer* source)
{
    AttrContainer::init(createType, source);
    BlockUpdateObservers block;
    createAttributes(attrTable(), createType, source);
    // Action texts are requests, not state: never persisted.
    for (std::uint32_t token : {BaseToken::Command, BaseToken::Action})
        if (Attribute* a = getAttribute(token)) a->setFlags(a->flags() | AttrFlag::Transient);
}

bool Object::addChild(SmartPtr<Object> child, unsigned flags)
{
    if (!child || child.get() == this || child->m_parent) return false;
    for (const Object* p = this; p; p = p->m_parent)
        if (p == child.get()) return false;
    if (!(flags & ChildFlag::KeepName) && findChild(child->getName()))
        child->setName(child->getName(), NameFlag::Unique);
    {
        std::lock_guard lock(m_childMutex);
        child->m_parent = this;
        m_children.push_back(child);
    }
    if (!(flags & ChildFlag::Quiet)) notifyObservers(child.get());
    return true;
}

bool Object::rmChild(Object* child, unsigned flags)
{
    SmartPtr<Object> dropped;
    {
        std::lock_guard lock(m_childMutex);
        auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == child; });
        if (it == m_children.end()) return false;
        dropped = *it;
        dropped->m_parent = nullptr;
        m_children.erase(it);
    }
    if (!(flags & ChildFlag::Quiet)) notifyObservers(child);
    return true;
}

std::vector<SmartPtr<Object>> Object::children() const
{
    std::lock_guard lock(m_childMutex);
    return m_children;
}

std::size_t Object::childCount() const
{
    std::lock_guard lock(m_childMutex);
    return m_children.size();
}

Object* Object::findChild(const String& name, const TamClass* cls) const
{
    std::lock_guard lock(m_childMutex);
    for (const auto& c : m_children)
        if (c->getName() == name && (!cls || c->isKindOf(cls))) return c.get();
    return nullptr;
}

void Object::classTypeVisitor(const std::function<bool(Object&)>& visitor, const TamClass* cls, bool includeSelf) const
{
    // Depth first; returns false from the inner walk once the visitor stops.
    std::function<bool(const Object&, bool)> walk = [&](const Object& o, bool self) {
        if (self && (!cls || o.isKindOf(cls)) && !visitor(const_cast<Object&>(o))) return false;
        for (const auto& c : o.visitedChildren())
            if (!walk(*c, true)) return false;
        return true;
    };
    walk(*this, includeSelf);
}

Attr<String>* Object::commandAttr() const { return dynamic_cast<Attr<String>*>(getAttribute(BaseToken::Command)); }

void Object::executeAction(const String& text)
{
    if (Attr<String>* a = commandAttr()) a->setValue(text);
}

Mat4d<double> Object::getTrafoOut() const { return Mat4d<double>::identity(); }

bool Object::setTrafoOut(const Mat4d<double>&, Observer*) { return false; }

Object* Object::treeParent() const
{
    return m_parent ? m_parent : dynamic_cast<Object*>(getOwner());
}

Object* Object::findRoot() const
{
    const Object* top = this;
    while (Object* up = top->treeParent()) top = up;
    return const_cast<Object*>(top);
}

Mat4d<double> Object::calcTrafoTo(const Object* target) const
{
    const auto toTop = [](const Object* o) {
        Mat4d<double> m = Mat4d<double>::identity();
        for (; o; o = o->treeParent()) m = o->getTrafoToParent() * m;
        return m;
    };
    const Mat4d<double> mine = toTop(this);
    return target ? toTop(target).affineInverse() * mine : mine;
}

ScanDataRepository* Object::findScanRepository() const
{
    const Object* root = this;
    while (Object* up = root->treeParent()) root = up;
    Models& models = Models::instance();
    for (int id : models.contextIds())
        if (ModelContext* c = models.context(id); c && c->theRoot() == root) return c->getScanRepository();
    return nullptr;
}

int Object::setName(const String& name, unsigned flags)
{
    String wanted = name;
    if (m_parent && flags != NameFlag::Plain) {
        auto takenByOther = [&](const String& n) {
            Object* other = m_parent->findChild(n);
            return other && other != this;
        };
        if (flags == NameFlag::Display && takenByOther(wanted)) return IOMessages::NameTaken;
        if (flags == NameFlag::Unique)
            while (takenByOther(wanted)) wanted = wanted.incrementIndex();
    }
    return AttrContainer::setName(wanted, NameFlag::Plain);
}

int Object::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != "C") return AttrContainer::readElement(keyword, context);
    std::uint64_t flags;
    if (!context.readUInt(flags) || !context.endHeader()) return context.error();
    int result = 0;
    SmartPtr<AttrContainer> block = readContainerBlock(context, result);
    if (!block) return result;
    SmartPtr<Object> child = block.cast<Object>();
    if (!child) return context.fail(IOMessages::WrongClass, "a child that is not an object");
    if (context.format() == ModelFormat::Tagged && !context.closeEntry("C")) return context.error();
    addChild(child, ChildFlag::Quiet | ChildFlag::KeepName);
    return result;
}

int Object::writeBody(WriteContext& context) const
{
    if (const int result = AttrContainer::writeBody(context)) return result;
    for (const auto& child : children()) {
        context.beginEntry("C");
        context.writeUInt(0);
        context.endHeader();
        if (const int result = child->writeTo(context)) return result;
        if (context.format() == ModelFormat::Tagged) context.endBlock("C");
    }
    return context.good() ? 0 : IOMessages::StreamBad;
}

void Object::adoptRead(AttrContainer& staging)
{
    AttrContainer::adoptRead(staging);
    if (auto* from = dynamic_cast<Object*>(&staging))
        for (const auto& child : from->children()) {
            from->rmChild(child.get(), ChildFlag::Quiet | ChildFlag::KeepObject);
            addChild(child, ChildFlag::Quiet | ChildFlag::KeepName);
        }
}

} // namespace Tamv6m2p4i30t0
