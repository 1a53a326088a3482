// While any blocker exists the host saves no project on its own (autosave).
#pragma once

namespace Tamv6m2p4i30t0 {

class AutoSaveBlocker {
public:
    AutoSaveBlocker();
    ~AutoSaveBlocker();
    AutoSaveBlocker(const AutoSaveBlocker&) = delete;
    AutoSaveBlocker& operator=(const AutoSaveBlocker&) = delete;

    static bool isBlocked();
};

} // namespace Tamv6m2p4i30t0
