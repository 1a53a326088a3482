// Moves a command's execution to the host's user-interface thread. A caller
// on any other thread queues a CommandFunctor on the user-interface queue and
// waits for it, at most `timeout`: a worker that waits for the user-interface
// thread while that thread waits for the worker must not hang both. When the
// wait runs out before the command started, the command is withdrawn and
// never runs late; once it has started, the caller waits for its end.
#pragma once

#include "TamLib/CommandInterf.h"
#include "TamLib/GenericFunctor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class CommandFunctor : public Tamv6m2p4i30t0::GenericFunctor {
public:
    // `command` is borrowed (commands are static objects); `context` is copied.
    CommandFunctor(Tamv6m2p4i30t0::CommandInterf& command, const Tamv6m2p4i30t0::StateContext& context);

    // Runs the command's execute, unless the waiter has withdrawn it.
    void call() override;
    // True when the command ran; false when the time ran out first or
    // `giveUp` answered true (the command is then withdrawn, or, when it
    // already started, its end is awaited).
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp = {});
    // The execution's result; Failed when it did not run.
    int result() const;

private:
    enum class Stage { Queued, Running, Done, Withdrawn };

    Tamv6m2p4i30t0::CommandInterf& m_command;
    Tamv6m2p4i30t0::StateContext m_context;
    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    Stage m_stage = Stage::Queued;
    int m_result = 1;
};

namespace CommandHandOff {

// How long a command waits for the user-interface thread.
inline constexpr std::chrono::seconds kDefaultTimeout{60};

// True on the host's user-interface thread (the thread id the host names).
bool onUserInterfaceThread();

// Runs `work` at once on the user-interface thread; elsewhere hands `command`
// to that thread (logging "Adding Functor %x to UI queue." at level 8 when it
// was queued) and returns its result. Nothing queued (no application
// interface, or its queue is closed): Failed at once, without a message; the
// time ran out: Failed.
template <typename Work>
int run(Tamv6m2p4i30t0::CommandInterf& command, Tamv6m2p4i30t0::StateContext& context, Work&& work,
        std::chrono::milliseconds timeout = kDefaultTimeout);

// While closed (the plug-in is going down and the host no longer serves its
// queue) every hand-off fails at once, and those still waiting give up.
// Open from the start.
void setOpen(bool open);

int queueAndWait(Tamv6m2p4i30t0::CommandInterf& command, const Tamv6m2p4i30t0::StateContext& context,
                 std::chrono::milliseconds timeout);

template <typename Work>
int run(Tamv6m2p4i30t0::CommandInterf& command, Tamv6m2p4i30t0::StateContext& context, Work&& work,
        std::chrono::milliseconds timeout)
{
    if (onUserInterfaceThread()) return work(context);
    return queueAndWait(command, context, timeout);
}

} // namespace CommandHandOff
