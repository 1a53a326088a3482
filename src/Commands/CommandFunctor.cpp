#include "src/Commands/CommandFunctor.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"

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
        m_stage = Stage::Running;
    }
    int result = Tam::CommandResult::Failed;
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

bool CommandFunctor::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (m_signal.wait_for(lock, timeout, [this] { return m_stage == Stage::Done; })) return true;
    if (m_stage == Stage::Queued) {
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

bool onUserInterfaceThread() { return Tam::MainThreadIdContainer::isMainThread(); }

int queueAndWait(Tam::CommandInterf& command, const Tam::StateContext& context, std::chrono::milliseconds timeout)
{
    const Vek_1_1::SmartPtr<CommandFunctor> functor(new CommandFunctor(command, context));
    if (!Tam::DelayedAppInterfaceOperations::instance().delayOperation(functor, true, context.modelContext))
        return Tam::CommandResult::Failed;
    Tam::Models::appendLogMsgExt(
        Vek_1_1::String::format(L"Adding Functor %x to UI queue.", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(functor.get()))),
        8, "KyrCmd", __LINE__, __func__);
    if (!functor->waitFor(timeout)) {
        Tam::Models::appendLogMsgExt(Vek_1_1::String(L"Withdrew ") + command.name() +
                                         Vek_1_1::String(L": the user-interface thread did not take it in time."),
                                     1000, "KyrCmd", __LINE__, __func__);
        return Tam::CommandResult::Failed;
    }
    return functor->result();
}

} // namespace CommandHandOff
