// Bits of a frame's "flags" attribute.
#pragma once

#include <cstdint>

namespace Tamv6m2p4i30t0 {

// Values combine by OR into one 32-bit word. ScanKinds is no flag of its own but the mask of the
// four scan bits: 0x100 + 0x200 + 0x400 + 0x800 = 0xF00.
enum FrameFlag : std::uint32_t {
    PoseValid = 0x1,
    BundleAnchor = 0x2,
    BundleSelected = 0x4,
    PosePredicted = 0x8,
    KeyFrame = 0x20,
    DenseScan = 0x100,
    MultiSparseScan = 0x200,
    SparseScan = 0x400,
    MergedScan = 0x800,
    ScanKinds = 0xF00,
    HasOverlaps = 0x1000,
    FinderFrame = 0x4000,
    CriticalMotion = 0x8000,
    TrackingRefoundFrom = 0x10000,
    TrackingRefoundAt = 0x20000,
    RegistrationNode = 0x40000,
    InDensityGrid = 0x80000,
};

} // namespace Tamv6m2p4i30t0
