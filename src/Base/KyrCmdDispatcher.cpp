/*
 * Turns a change of the dispatcher's own command attribute into calls of the handlers registered
 * under the attribute's text. Handlers run under a shared hold of the table lock, while table
 * changes need the exclusive one. A per-thread list of running dispatches tells the two cases
 * apart: a change asked for inside a handler is queued there and applied once the outermost
 * dispatch has let go of the lock. Two built-in handlers, registered at construction, step display
 * options.
 */
#include "src/Base/KyrCmdDispatcher.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginClass.h"
#include "src/Base/PluginServices.h"

#include "TamLib/Models.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

const String kToggleView(L"Kyr:ToggleView");
const String kShowDots(L"Kyr:ShowDots");

// The dispatches running on this thread (they hold the shared table lock)
// and the table changes their handlers asked for meanwhile.
struct DispatchFrame {
    const KyrCmdDispatcher* dispatcher;
    std::vector<std::function<void()>> pending;
};
thread_local std::vector<DispatchFrame> t_frames;

// The pointer holds only until t_frames next grows or shrinks, so it must not be kept across
// handler calls.
DispatchFrame* frameOf(const KyrCmdDispatcher* dispatcher)
{
    for (DispatchFrame& f : t_frames)
        if (f.dispatcher == dispatcher) return &f;
    return nullptr;
}

} // namespace

// Orders by callback, then context, then id, so two handlers are equivalent only when all three
// match. The pointers are compared as integers because `<` on unrelated pointers has no specified
// order.
bool operator<(const KyrCmdDispatcher::Handler& a, const KyrCmdDispatcher::Handler& b)
{
    const auto key = [](const KyrCmdDispatcher::Handler& h) {
        return std::tuple(reinterpret_cast<std::uintptr_t>(h.callback), reinterpret_cast<std::uintptr_t>(h.context),
                          h.id);
    };
    return key(a) < key(b);
}

KYR_DEFINE_PLUGIN_CLASS(KyrCmdDispatcher, L"KyrCmdDispatcher", Tam::Object)

KyrCmdDispatcher::KyrCmdDispatcher()
{
    registerHandler(kToggleView, 0, &toggleCurrentImage, nullptr);
    registerHandler(kShowDots, 0, &toggleShowDots, nullptr);
}

KyrCmdDispatcher::~KyrCmdDispatcher()
{
    unregisterHandler(kToggleView, 0, &toggleCurrentImage, nullptr);
    unregisterHandler(kShowDots, 0, &toggleShowDots, nullptr);
}

// A change asked for by a handler of a running dispatch on this thread waits
// for the dispatch's end: the exclusive lock would wait for its own shared hold.
bool KyrCmdDispatcher::deferWhileDispatching(Change change)
{
    DispatchFrame* frame = frameOf(this);
    if (!frame) return false;
    // The change is captured by value, since the caller's object is gone by the time the queue
    // runs.
    frame->pending.push_back([this, change] { apply(change); });
    return true;
}

void KyrCmdDispatcher::apply(const Change& change)
{
    SpinRWLock::Guard guard(m_lock, SpinRWLock::Exclusive);
    switch (change.kind) {
    case Change::Register:
        m_table[change.token].insert(change.handler);
        break;
    case Change::Unregister:
        // The token keeps its table entry even when its last handler goes.
        if (const auto it = m_table.find(change.token); it != m_table.end()) it->second.erase(change.handler);
        break;
    case Change::Clear:
        for (auto& [token, handlers] : m_table) {
            // Collected first, because erasing the handler the loop stands on would invalidate the
            // loop's position.
            std::vector<Handler> drop;
            for (const Handler& h : handlers)
                if (h.context == change.handler.context) drop.push_back(h);
            for (const Handler& h : drop) handlers.erase(h);
        }
        break;
    }
}

void KyrCmdDispatcher::registerHandler(const String& token, std::uint32_t id, Callback callback, void* context)
{
    Change change{Change::Register, token, {callback, context, id}};
    if (!deferWhileDispatching(change)) apply(change);
}

void KyrCmdDispatcher::unregisterHandler(const String& token, std::uint32_t id, Callback callback, void* context)
{
    Change change{Change::Unregister, token, {callback, context, id}};
    if (!deferWhileDispatching(change)) apply(change);
}

// Drops the handlers of this context under every token; callback and id play no part in the match.
void KyrCmdDispatcher::clear(void* context)
{
    Change change{Change::Clear, String(), {nullptr, context, 0}};
    if (!deferWhileDispatching(change)) apply(change);
}

bool KyrCmdDispatcher::hasHandler(const String& token) const
{
    // A handler asking during its dispatch already holds the shared lock.
    const bool held = frameOf(this) != nullptr;
    if (!held) m_lock.acquire(SpinRWLock::Shared);
    // During a dispatch the answer comes from the table as it stands, without the changes still
    // queued.
    const auto it = m_table.find(token);
    const bool found = it != m_table.end() && !it->second.empty();
    if (!held) m_lock.release(SpinRWLock::Shared);
    return found;
}

int KyrCmdDispatcher::changedNotify(Tam::Observer* changed, Tam::Observer* info)
{
    if (dynamic_cast<Tam::Attribute*>(changed)) return dispatch(changed, info);
    return Object::changedNotify(changed, info);
}

int KyrCmdDispatcher::dispatch(Tam::Observer* changed, Tam::Observer* info)
{
    auto* attribute = dynamic_cast<Tam::Attribute*>(changed);
    // Only the command attribute currently stored in this very object starts a dispatch; other
    // changes go to the base class.
    if (!attribute || attribute->getLocation() != this || attribute->token() != Tam::BaseToken::Command ||
        getAttribute(Tam::BaseToken::Command) != attribute)
        return Object::changedNotify(changed, info);
    auto* command = dynamic_cast<Tam::Attr<String>*>(attribute);
    if (!command) return Object::changedNotify(changed, info);
    const String token = command->value();

    // The notification's texts stay alive for the length of the dispatch.
    SmartPtr<Vek_1_1::BaseNode> texts(info ? info->lookupNotifyInfo<Tam::InfoStringMapInfo>() : nullptr);
    Tam::AllocMain alloc(Tam::Models::instance().context(-1));

    // A dispatch started by a handler of this one runs inside its shared hold.
    // The outermost one takes the lock and, when it ends (also by an
    // exception of a handler), releases it and applies the deferred changes.
    struct OutermostHold {
        KyrCmdDispatcher* self;
        bool active;
        ~OutermostHold()
        {
            if (!active) return;
            const auto frame = std::find_if(t_frames.begin(), t_frames.end(),
                                            [&](const DispatchFrame& f) { return f.dispatcher == self; });
            // The queue is moved out before its frame is erased. The shared hold must be released
            // before the changes run, as apply() takes the lock exclusively and would otherwise
            // wait for this thread's own hold.
            const std::vector<std::function<void()>> pending = std::move(frame->pending);
            t_frames.erase(frame);
            self->m_lock.release(SpinRWLock::Shared);
            for (const auto& change : pending) change();
        }
    } hold{this, frameOf(this) == nullptr};
    if (hold.active) {
        m_lock.acquire(SpinRWLock::Shared);
        t_frames.push_back({this, {}});
    }

    int result = kNoEntry;
    if (const auto it = m_table.find(token); it != m_table.end()) {
        // Handlers on this thread can't alter the table during the loop, as their changes are
        // queued: one registered here first runs at a later dispatch.
        for (const Handler& h : it->second) h.callback(static_cast<int>(h.id), h.context);
        // An entry whose handlers are all gone still gives 0; kNoEntry means the token has no
        // entry at all.
        result = 0;
    }
    return result;
}

void KyrCmdDispatcher::toggleCurrentImage(int, void*)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return;
    const int value = getOptionValue<int>(*options, L"CurrentImage");
    // Steps through 0 to 5 and wraps: 4 gives 5, then 5 gives 0.
    setOptionValue<int>(*options, L"CurrentImage", (value + 1) % 6);
}

void KyrCmdDispatcher::toggleShowDots(int, void*)
{
    const SmartPtr<Options> options = PluginServices::opts();
    if (!options) return;
    const int value = getOptionValue<int>(*options, L"ShowDots");
    // Flips between the two states: 0 gives 1, and 1 gives 0.
    setOptionValue<int>(*options, L"ShowDots", (value + 1) % 2);
}
