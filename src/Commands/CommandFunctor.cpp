/*
 * Hands a command over to be run from the host's operation queue while the calling thread waits
 * for its result. queueAndWait wraps the command in a CommandFunctor, queues it and waits; call()
 * runs it. Both sides meet in m_stage under m_mutex: Queued leads either to Running and Done or to
 * Withdrawn, so a functor executes its command at most once, and not after the wait was given up.
 */
#include "src/Commands/CommandFunctor.h"

#include "TamLib/AppInterface.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"

#include <algorithm>
#include <atomic>

namespace Tam = Tamv6m2p4i30t0;

CommandFunctor::CommandFunctor(Tam::CommandInterf& command, const Tam::StateContext& context)
    : m_command(command), m_context(context)
{
}

void CommandFunctor::call()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stage != Stage::Queued) return;
        // The mutex guards only the change of stage; execute runs without it, so the waiting
        // thread can go on checking its time limit.
        m_stage = Stage::Running;
    }
    int result = Tam::CommandResult::Failed;
    // Publishes the outcome on every way out of call(). If execute throws, the result is still
    // Failed and the waiter wakes; otherwise its untimed wait would not end.
    struct Finish {
        CommandFunctor& self;
        int& result;
        ~Finish()
        {
            {
                std::lock_guard lock(self.m_mutex);
                self.m_result = result;
                self.m_stage = Stage::Done;
            }
            self.m_signal.notify_all();
        }
    } finish{*this, result};
    result = m_command.execute(m_context);
}

// `giveUp` is called with m_mutex held, so it must not call back into this functor's locking
// methods.
bool CommandFunctor::waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& giveUp)
{
    static constexpr std::chrono::milliseconds kSlice{20};
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    while (m_stage != Stage::Done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until || (giveUp && giveUp())) break;
        // Nothing signals a change of `giveUp`, so it is polled between slices: a timeout of 50 ms
        // is waited as about 20, 20 and 10 ms.
        m_signal.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
    }
    if (m_stage == Stage::Done) return true;
    if (m_stage == Stage::Queued) {
        // Set under the same lock that call() takes, so a later call() sees it and returns without
        // executing.
        m_stage = Stage::Withdrawn;
        return false;
    }
    // It started: its own work is short, so its end is awaited.
    m_signal.wait(lock, [this] { return m_stage == Stage::Done; });
    return true;
}

int CommandFunctor::result() const
{
    std::lock_guard lock(m_mutex);
    return m_stage == Stage::Done ? m_result : Tam::CommandResult::Failed;
}

namespace CommandHandOff {

namespace {
// Once this is false, new hand-offs are refused and waiters withdraw commands that have not
// started.
std::atomic<bool> g_open{true};
}

void setOpen(bool open) { g_open = open; }

bool onUserInterfaceThread() { return Tam::MainThreadIdContainer::isMainThread(); }

int queueAndWait(Tam::CommandInterf& command, const Tam::StateContext& context, std::chrono::milliseconds timeout)
{
    // Without the host's application interface there is no one to hand to.
    if (!g_open || !Tam::Models::instance().appInterface()) return Tam::CommandResult::Failed;
    const Vek_1_1::SmartPtr<CommandFunctor> functor(new CommandFunctor(command, context));
    if (!Tam::DelayedAppInterfaceOperations::instance().delayOperation(functor, true, context.modelContext))
        return Tam::CommandResult::Failed;
    Tam::Models::appendLogMsgExt(
        Vek_1_1::String::format(L"Adding Functor %x to UI queue.", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(functor.get()))),
        8, "KyrCmd", __LINE__, __func__);
    if (!functor->waitFor(timeout, [] { return !g_open.load(); })) {
        Tam::Models::appendLogMsgExt(Vek_1_1::String(L"Withdrew ") + command.name() +
                                         Vek_1_1::String(L": the user-interface thread did not take it in time."),
                                     1000, "KyrCmd", __LINE__, __func__);
        return Tam::CommandResult::Failed;
    }
    return functor->result();
}

} // namespace CommandHandOff
