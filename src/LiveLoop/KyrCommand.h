// The device and live-view commands.
//
// The six dispatcher commands send their token to the plug-in's command
// dispatcher (they execute as action commands whose target is the
// dispatcher) and are enabled only while somebody listens for the token.
// KyrCommand is the base of the device and calibration commands (the
// calibration commands are in src/Plugin/CalibrationCommands.h), with a
// flags word: bit 1 always disabled, bit 0 enabled only while exactly one
// sequence is the command's object.
#pragma once

#include "TamLib/Command.h"

#include <cstdint>

namespace Tam = Tamv6m2p4i30t0;

class KyrDispatcherCommand : public Tam::ActionCommand {
public:
    explicit KyrDispatcherCommand(const wchar_t* token);
    // Enabled while the dispatcher has a handler for the token.
    bool evaluate(Tam::StateContext& context) override;

protected:
    Tam::Object* target(Tam::StateContext& context) override;
};

#define KYR_DISPATCHER_COMMANDS(X)                            \
    X(KyrCommand_ButtonClick, L"Kyr:OrvandineButtonClick")    \
    X(KyrCommand_ButtonPress, L"Kyr:OrvandineButtonPress")    \
    X(KyrCommand_Skip, L"Kyr:Skip")                           \
    X(KyrCommand_Snapshot, L"Kyr:Snapshot")                   \
    X(KyrCommand_ToggleView, L"Kyr:ToggleView")               \
    X(KyrCommand_ShowDots, L"Kyr:ShowDots")

#define KYR_DECLARE_DISPATCHER_COMMAND(Type, Token) \
    class Type : public KyrDispatcherCommand {      \
    public:                                         \
        Type() : KyrDispatcherCommand(Token) {}     \
    };
KYR_DISPATCHER_COMMANDS(KYR_DECLARE_DISPATCHER_COMMAND)
#undef KYR_DECLARE_DISPATCHER_COMMAND

class KyrCommand : public Tam::ActionCommand {
public:
    static constexpr std::uint32_t kOneSequence = 0x1;
    static constexpr std::uint32_t kDisabled = 0x2;

    KyrCommand(const wchar_t* token, std::uint32_t flags);
    std::uint32_t flags() const { return m_flags; }
    bool evaluate(Tam::StateContext& context) override;
    // A command without behaviour of its own answers not available.
    int execute(Tam::StateContext& context) override;

private:
    std::uint32_t m_flags;
};

// Opens (or shows) the tracking details view of the one selected sequence.
class KyrCommand_ViewTrackingDetails : public KyrCommand {
public:
    KyrCommand_ViewTrackingDetails() : KyrCommand(L"Kyr:ViewTrackingDetails", kOneSequence) {}
    // Without exactly one selected sequence nothing happens (NoTarget).
    int execute(Tam::StateContext& context) override;
};
