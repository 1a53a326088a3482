// Messages for the user from device code, which runs on worker threads: each
// is handed to the user-interface queue (the sink) and never blocks the
// caller. Without a sink the message goes to the log.
#pragma once

#include "VekBase/String.h"

#include <functional>

namespace VgUserMessage {

using Sink = std::function<void(const Vek_1_1::String& text)>;

// The user-interface queue's entry; an empty sink detaches it.
void setSink(Sink sink);
void inform(const Vek_1_1::String& text);

} // namespace VgUserMessage
