// The host's reaction to a touched attribute (ObjectCommands.h): runs the
// requested command once installObjectCommands() was called.
#pragma once

namespace Tamv6m2p4i30t0 {
class Attribute;
void commandExecutionAction(Attribute& attribute);
} // namespace Tamv6m2p4i30t0
