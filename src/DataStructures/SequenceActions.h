// What a sequence and a sequence scan share in handling their action texts:
// the host's action numbers, the "ReuseView" request of a 3-D view and the
// property dialog.
#pragma once

#include "TamLib/Models.h"
#include "TamLib/Object.h"

namespace Tamv6m2p4i30t0::SequenceActions {

constexpr unsigned kProperties = 13;
constexpr unsigned kUpdate = 15;
constexpr unsigned kShow = 17;
constexpr unsigned kOpenView = 18;
constexpr unsigned kChildChanged = 31;
constexpr unsigned kDisplay3d = 33;
constexpr unsigned kOpenViewReuse = 50;

inline const wchar_t* const kView3d = L"Kyr:3DView";

// The request that rides on the notification (a replayed one carries copies in `info`).
const InfoStringMapInfo* requestOf(const Attribute& changed, Observer* info);
// Whether the request asks to reuse an open 3-D view.
bool reuseRequested(const InfoStringMapInfo* request);
// Attaches "ReuseView" = "1" to the command attribute and writes the open-view action.
void openReusingView(Object& object, Attribute& command);
// Shows the property dialog of `object`; `lock` is released before the dialog shows.
void showProperties(Object& object, AllocMain& lock);

} // namespace Tamv6m2p4i30t0::SequenceActions
