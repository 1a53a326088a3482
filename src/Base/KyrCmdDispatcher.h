// Routes the "Kyr:" command tokens (device buttons, keys, view toggles) to
// whoever is running: handlers register for a token while they run, and a
// token written into the dispatcher's command attribute calls every handler
// registered for it.
//
// Handlers run on the thread that wrote the token, under the allocation lock
// and the shared table lock. A handler may register, unregister or clear
// handlers: such changes made while a dispatch runs on the same thread are
// applied when the outermost dispatch of that thread ends.
#pragma once

#include "src/Base/SpinRWLock.h"

#include "TamLib/Object.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class KyrCmdDispatcher : public Tamv6m2p4i30t0::Object {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    using Callback = void (*)(int id, void* context);

    struct Handler {
        Callback callback;
        void* context;
        std::uint32_t id;
        // By callback address, then context address, then id.
        friend bool operator<(const Handler& a, const Handler& b);
        friend bool operator==(const Handler& a, const Handler& b) = default;
    };

    // Result of a dispatch of a token nobody ever registered.
    static constexpr int kNoEntry = 2;

    // Registers the built-in handlers of "Kyr:ToggleView" and "Kyr:ShowDots".
    KyrCmdDispatcher();
    ~KyrCmdDispatcher() override;

    void registerHandler(const Vek_1_1::String& token, std::uint32_t id, Callback callback, void* context);
    void unregisterHandler(const Vek_1_1::String& token, std::uint32_t id, Callback callback, void* context);
    // Removes every handler whose context is `context`, under every token.
    void clear(void* context);
    bool hasHandler(const Vek_1_1::String& token) const;

    int changedNotify(Tamv6m2p4i30t0::Observer* changed, Tamv6m2p4i30t0::Observer* info) override;
    // Calls the handlers of the token written into the command attribute:
    // 0, or kNoEntry for a token that has no entry.
    virtual int dispatch(Tamv6m2p4i30t0::Observer* changed, Tamv6m2p4i30t0::Observer* info);

    // The built-in handlers (they work on the plug-in's options).
    static void toggleCurrentImage(int id, void* context);
    static void toggleShowDots(int id, void* context);

private:
    struct Change {
        enum Kind { Register, Unregister, Clear } kind;
        Vek_1_1::String token;
        Handler handler;
    };
    // True when the change was deferred (a dispatch runs on this thread).
    bool deferWhileDispatching(Change change);
    void apply(const Change& change);

    std::map<Vek_1_1::String, std::set<Handler>> m_table;
    mutable SpinRWLock m_lock;
};
