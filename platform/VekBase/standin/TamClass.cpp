/*
 * Keeps one shared table from class name to runtime class record, used to look classes up and
 * create objects by name. A record enters the table in its constructor and leaves it in its
 * destructor, so the table holds plain pointers that it does not own. Ancestry tests follow parent
 * pointers and need neither table nor lock. Each module guards its own string table with a
 * separate mutex.
 */
#include "VekBase/TamClass.h"

#include "VekBase/BaseNode.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace Vek_1_1 {

namespace {
struct Registry {
    std::mutex mutex;
    std::unordered_map<String, const TamClass*> byName;
};
Registry& registry()
{
    static Registry r;  // built before the first record, so destroyed after the last
    return r;
}
} // namespace

struct Module::Resources {
    std::mutex mutex;
    std::map<unsigned int, String> strings;
};

Module::Module(String name) : m_name(std::move(name)), m_resources(new Resources) {}
Module::~Module() { delete m_resources; }

void Module::internalInit(void* instance)
{
    m_instance = instance;
    m_initialised = true;
}

void Module::internalTerm()
{
    m_initialised = false;
    m_instance = nullptr;
}

void Module::addStringResource(unsigned int id, String text)
{
    std::lock_guard lock(m_resources->mutex);
    // A second text for the same id replaces the first.
    m_resources->strings[id] = std::move(text);
}

String Module::stringResource(unsigned int id) const
{
    std::lock_guard lock(m_resources->mutex);
    auto it = m_resources->strings.find(id);
    // The returned String is built before the lock is released; an unknown id gives an empty one.
    return it == m_resources->strings.end() ? String() : it->second;
}

Module& Module::host()
{
    static Module module(String(L"Host"));
    return module;
}

TamClass::TamClass(String name, const TamClass* parent, Module* module, Factory factory)
    : m_name(std::move(name)), m_parent(parent), m_module(module), m_factory(std::move(factory))
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.byName.emplace(m_name, this);  // the first record of a name stays
}

TamClass::~TamClass()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(m_name);
    // A later record of a taken name was never entered, so its destruction must leave the first
    // record's entry alone.
    if (it != r.byName.end() && it->second == this) r.byName.erase(it);
}

bool TamClass::isDerivedFrom(const TamClass* base) const
{
    // Starts at this class itself, so a class counts as derived from itself; a null base gives
    // false.
    for (const TamClass* c = this; c; c = c->m_parent)
        if (c == base) return true;
    return false;
}

SmartPtr<BaseNode> TamClass::create() const { return m_factory ? m_factory() : SmartPtr<BaseNode>(); }

const TamClass* TamClass::find(const String& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

SmartPtr<BaseNode> TamClass::create(const String& name)
{
    // find() has released the mutex by the time the factory runs, so a factory may use the
    // registry without deadlock.
    const TamClass* cls = find(name);
    return cls ? cls->create() : SmartPtr<BaseNode>();
}

std::vector<const TamClass*> TamClass::registered()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<const TamClass*> result;
    // Hash order, so callers must not rely on the sequence.
    for (const auto& [name, cls] : r.byName) result.push_back(cls);
    return result;
}

TamClass* BaseNode::Class()
{
    static AbstractClass record(String(L"BaseNode"), nullptr);
    return &record;
}

const TamClass* BaseNode::getClassType() const { return Class(); }

bool BaseNode::isKindOf(const TamClass* cls) const
{
    const TamClass* own = getClassType();
    return own && own->isDerivedFrom(cls);
}

// Built at load so that the base records exist before anyone asks.
namespace {
[[maybe_unused]] const TamClass* const kBaseNodeRecord = BaseNode::Class();
}

} // namespace Vek_1_1
