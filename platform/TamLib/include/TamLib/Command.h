// Command: registers itself under its name for its lifetime.
// ActionCommand: executing it writes its action text into the command
// attribute (token 1) of its target object, which runs the object's
// changedNotify on the executing thread.
#pragma once

#include "TamLib/CommandInterf.h"

namespace Tamv6m2p4i30t0 {

class Command : public CommandInterf {
public:
    Command(const Vek_1_1::String& name, const Vek_1_1::Module* module);
    ~Command() override;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const Vek_1_1::String& name() const noexcept override { return m_name; }
    const Vek_1_1::Module* module() const noexcept override { return m_module; }
    // False when another command held the name first (this one is then not
    // reachable by its name).
    bool isRegistered() const noexcept { return m_registered; }

    bool evaluate(StateContext& context) override;
    // A command without behaviour of its own answers NotAvailable.
    int execute(StateContext& context) override;

private:
    Vek_1_1::String m_name;
    const Vek_1_1::Module* m_module;
    bool m_registered;
};

class ActionCommand : public Command {
public:
    // `checkable`: whether menus show the command with a checked state.
    ActionCommand(const Vek_1_1::String& name, const Vek_1_1::String& action, bool checkable,
                  const Vek_1_1::Module* module);

    const Vek_1_1::String& action() const noexcept { return m_action; }
    bool isCheckable() const noexcept { return m_checkable; }

    // Enabled while there is a target.
    bool evaluate(StateContext& context) override;
    // Writes the action text into the target's command attribute; NoTarget
    // without a target.
    int execute(StateContext& context) override;

protected:
    // The object the action goes to; the context's target by default.
    virtual Object* target(StateContext& context);

private:
    Vek_1_1::String m_action;
    bool m_checkable;
};

} // namespace Tamv6m2p4i30t0
