// Where the framework's threads report work that failed.
#pragma once

namespace Tamv6m2p4i30t0 {

// Writes one failure line (level 1) to the host log.
void reportThreadFailure(const wchar_t* where, const char* what);

} // namespace Tamv6m2p4i30t0
