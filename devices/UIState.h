// The single user-interface state of the plug-in (device hot-plug, device
// state, toolbar and ribbon command state). Built once at load when the
// library is loaded by a running application; users must accept that it may
// not exist. Its device tracking is not available yet: no device is open.
#pragma once

#include "VekBase/SmartPtr.h"

class UIState : public Vek_1_1::RefCounted {
public:
    UIState() = default;
    // No capture device is tracked yet.
    bool hasOpenDevice() const { return false; }
};
