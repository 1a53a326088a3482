// The host's own reactions to objects that plug-ins rely on:
//   "Object:Delete"  takes the context's target out of the project (from its
//                    parent, or from the object that holds it as a field) and
//                    then writes the removal text (AttrStrings::key(0)) into
//                    its command attribute, so that its observers hear of it;
//                    NoTarget without a target, Failed when it hangs nowhere;
//   the command-execution action: when the command attribute (token 1) of an
//   object is set to AttrStrings::key(158) while it carries an
//   InfoStringMapInfo with "commandName", that command runs with the object
//   as target (on the setting thread); an unknown name runs nothing.
// installObjectCommands() installs both once (later calls do nothing).
#pragma once

namespace Tamv6m2p4i30t0 {

void installObjectCommands();

// The key of the notify info that names the command of the command-execution action.
inline constexpr const wchar_t* kCommandNameKey = L"commandName";

} // namespace Tamv6m2p4i30t0
