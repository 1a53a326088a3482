// The library entry and the two initialisation functions the host calls,
// as functions the exports of src/Plugin/entry forward to.
#pragma once

#include "TamLib/PluginEntry.h"

namespace KyrLibrary {

// Process attach: 1 on success, 0 when the library cannot start.
int attach(void* instance);
// Process detach: destroys the plug-in object; 1.
int detach();
// 1 on success, -1 on failure (a null record changes nothing).
int tamInit(Tamv6m2p4i30t0::PluginInitRecord* record, int argc, wchar_t** argv);
int tarqPostInit(Tamv6m2p4i30t0::PluginInitRecord* record);

} // namespace KyrLibrary
