// The scans of a project as the host can load them: one line per scan object
// that has stored points, with a digest of its point records.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Object;
struct ScanPoint;
} // namespace Tamv6m2p4i30t0

namespace KyrHost {

// FNV-1a (64 bits) over the 18-byte records, in order.
std::uint64_t scanDigest(const std::vector<Tamv6m2p4i30t0::ScanPoint>& records);

// Loads every scan object of the tree (children and fields) that has stored
// points and prints "scan NAME ID ROWSxCOLUMNS DIGEST" (DIGEST in 16
// hexadecimal digits; NAME the object's file-name base) or, when its points
// cannot be loaded, "scan NAME ID error CODE". Objects without points are
// left out. The number of scans that could not be loaded.
int listScans(const Tamv6m2p4i30t0::Object& root, std::ostream& out);

} // namespace KyrHost
