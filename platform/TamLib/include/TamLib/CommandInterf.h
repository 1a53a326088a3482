// The host's commands: objects known by their token (their name). Menus,
// toolbars, keys and the host program's command line find them through
// UIDispatcher::getCommand and execute them with a state context.
#pragma once

#include <string>

#include "VekBase/String.h"

namespace Vek_1_1 {
class Module;
}

namespace Tamv6m2p4i30t0 {

class Object;
class BaseViewer;

// Results of CommandInterf::execute.
namespace CommandResult {
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int NotAvailable = 2;  // the command's behaviour is not built yet
constexpr int NoTarget = 27;     // no object to act on
} // namespace CommandResult

// What a command executes in: the model context, the object it acts on
// (the selection or an explicit target; may be null) and the viewer it acts
// in (null: the host's active viewer).
struct StateContext {
    int modelContext = -1;
    Object* target = nullptr;
    BaseViewer* viewer = nullptr;
    // Where the host calls from (menus, toolbars ...); 3 is the host's special place.
    int callContext = 0;

    BaseViewer* getActiveViewer() const;
};

// The host's answer of an evaluation: accessibility (3 enabled, 2 disabled,
// 1 the host's own answer, 0 the lowest) and switchability (0 no on/off mark,
// 1 shown pressed, 2 shown not pressed); a disabled command may say what it
// found missing (empty: it names nothing).
struct CommandStatus {
    int accessibility = 2;
    int switchability = 0;
    std::string missing = {};
};

class CommandInterf {
public:
    virtual ~CommandInterf() = default;
    virtual const Vek_1_1::String& name() const noexcept = 0;
    virtual const Vek_1_1::Module* module() const noexcept = 0;
    // Whether the command can run now (menus show it enabled).
    virtual bool evaluate(StateContext& context) = 0;
    // The whole answer; by default 3 or 2 from evaluate, with no on/off mark.
    virtual CommandStatus evaluateStatus(StateContext& context) { return {evaluate(context) ? 3 : 2, 0, {}}; }
    virtual int execute(StateContext& context) = 0;
};

} // namespace Tamv6m2p4i30t0
