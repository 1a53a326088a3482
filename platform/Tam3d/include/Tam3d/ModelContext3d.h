// The 3-D library's model context: the colour table of scan points (the
// colours the host gives scans that show in colours of their own), made on
// request. One per process; null before installContext.
// Threads: the table is guarded; any thread.
#pragma once

#include "Tam3d/DisplayObjects.h"

#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class _3ModelContext {
public:
    std::vector<Color3d<unsigned char>> getScanPointColors() const;
    void setScanPointColors(std::vector<Color3d<unsigned char>> colours);
    // Fills an empty table with 16 colours of evenly spread hues (full
    // saturation, alternating brightness); a table with colours is kept.
    void generateColorTable();

private:
    mutable std::mutex m_mutex;
    std::vector<Color3d<unsigned char>> m_colours;
};

class _3Models {
public:
    // The process's context; null until installContext.
    static _3ModelContext* theContext();
    static void installContext();
};

} // namespace Tamv6m2p4i30t0
