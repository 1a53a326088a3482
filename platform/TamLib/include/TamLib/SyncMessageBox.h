// The host's synchronous message boxes. Both may be called from any thread:
// the box is shown on the user-interface thread and the call returns once the
// user closed it. The host program decides how a box is shown (its presenter);
// without one the text goes to the host log and a decision is answered with
// Cancel, so nothing is done that the user did not confirm.
#pragma once

#include "VekBase/String.h"

#include <functional>

namespace Tamv6m2p4i30t0 {

// Windows message-box answer codes.
namespace MessageBoxAnswer {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace MessageBoxAnswer

// Shows the box (text, Windows style flags) and returns the answer code.
using MessageBoxPresenter = std::function<int(const Vek_1_1::String& text, unsigned style, bool decide)>;

// Installed by the host program; an empty presenter restores the default.
void setMessageBoxPresenter(MessageBoxPresenter presenter);

// A question with buttons given by `style`; returns the answer code.
int SyncMessageBoxUserDecide(const Vek_1_1::String& text, unsigned style, int reserved);
// An information box; returns when it is closed.
void SyncMessageBoxUserInform(const Vek_1_1::String& text, unsigned style, int reserved);

} // namespace Tamv6m2p4i30t0
