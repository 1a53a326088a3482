// The plug-in's user-interface commands: KyrCmd and its classes. Each class
// is constructed with its own token (name and action text); what a command
// does when it runs belongs to its feature. A command that forwards to a
// host command the host lacks does nothing (the host's answer 1 in menus).
#pragma once

#include "src/Commands/CommandState.h"

#include "TamLib/Command.h"
#include "VekBase/String.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Tam = Tamv6m2p4i30t0;

class KyrCmd : public Tam::ActionCommand {
public:
    explicit KyrCmd(const wchar_t* token);
    // The menu state: by default enabled, unless the host answers for the command.
    virtual CommandState state(Tam::StateContext& context);
    // Whether state() answers enabled.
    bool evaluate(Tam::StateContext& context) override;
    // state() as the host's pair.
    Tam::CommandStatus evaluateStatus(Tam::StateContext& context) override;
    // Logs "Execute <name>" and returns an empty result (Done): the
    // execution of the placeholders that are never enabled.
    int execute(Tam::StateContext& context) override;

protected:
    // The host's own evaluation of the command; this host never answers for
    // the plug-in's commands (accessibility 3, no on/off mark).
    virtual CommandState hostState(Tam::StateContext& context);
    // The frame of most rules: the host's evaluation first (1 passed through
    // unchanged); otherwise `enabled` decides, under the model allocation lock,
    // with the host's switchability, or `switchability` when given.
    CommandState guarded(Tam::StateContext& context, const std::function<bool()>& enabled,
                         const std::function<int()>& switchability = {});
    // The same frame for a rule that names what it finds missing.
    CommandState guarded(Tam::StateContext& context, const std::function<bool(CommandRequirements&)>& enabled,
                         const std::function<int()>& switchability = {});
};

// A command whose work runs on the user-interface thread: called elsewhere it
// hands itself to that thread and waits (CommandFunctor.h).
class KyrCmdOnUIThread : public KyrCmd {
public:
    using KyrCmd::KyrCmd;
    int execute(Tam::StateContext& context) final;

protected:
    // The command's work, on the user-interface thread.
    virtual int run(Tam::StateContext& context) = 0;
};

// Recording-file conversions: the conversion mode and the input-file
// selection kind. The chosen files (getInputFiles) are queued one conversion
// task each on worker thread 4, in the chooser's order, after the message
// "Process <n> file(s)"; no choice ends silently. Enabled with the
// user-interface state, no recording and no pending post-processing.
class KyrCmdConvertFile : public KyrCmdOnUIThread {
public:
    KyrCmdConvertFile(const wchar_t* token, std::uint32_t mode, std::uint32_t inputSelection);
    std::uint32_t mode() const { return m_mode; }
    std::uint32_t inputSelection() const { return m_inputSelection; }
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;

private:
    std::uint32_t m_mode;
    std::uint32_t m_inputSelection;
};

// Forwards to a host command: enabled as that command is (the host's answer
// 1 when it is missing, no on/off mark); executing runs it and answers its
// result (Done, with nothing run, when the host lacks it).
class KryCmdWrapper : public KyrCmd {
public:
    KryCmdWrapper(const wchar_t* token, const wchar_t* hostCommand);
    const std::wstring& hostCommand() const { return m_hostCommand; }
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;

private:
    std::wstring m_hostCommand;
};

// A 3-D view tool button: starts the host's tool command, or, while the
// active view is in the tool's interaction mode, stops the tool (the view
// goes back to its navigation); then the toolbar is refreshed. Enabled as
// the host command is (1 when it is missing); shown pressed while it is the
// tool started last and the view is in its mode.
class ToggleCommand_View3D : public Tam::Command {
public:
    ToggleCommand_View3D(const wchar_t* token, const wchar_t* hostCommand, std::uint32_t mode);
    const std::wstring& hostCommand() const { return m_hostCommand; }
    std::uint32_t mode() const { return m_mode; }
    CommandState state(Tam::StateContext& context);
    bool evaluate(Tam::StateContext& context) override;
    Tam::CommandStatus evaluateStatus(Tam::StateContext& context) override;
    // Without an active view only the last started command changes.
    int execute(Tam::StateContext& context) override;
    // The host command any of the tool buttons started last (empty at load).
    static Vek_1_1::String lastStartedCommand();

private:
    std::wstring m_hostCommand;
    std::uint32_t m_mode;
};

// The state of host command `token` (its accessibility, no on/off mark): the
// host's answer 1 when no command has the token.
CommandState hostCommandState(const wchar_t* token, Tam::StateContext& context);
