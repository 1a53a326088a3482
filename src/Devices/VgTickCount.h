// The system tick count in milliseconds (the host's, Tamv6m2p4i30t0::Time::tickCount).
#pragma once

#include "TamBase/Time.h"

#include <cstdint>
#include <functional>

using VgTickSource = std::function<std::uint64_t()>;

inline std::uint64_t vgTickCount() { return Tamv6m2p4i30t0::Time::tickCount(); }
