// What the plug-in left in its option stores at exit, read back and compared
// with the options it holds: the registry key of its options and the
// settings file. Each check answers an empty text when all is there, else
// what is missing or differs.
#pragma once

#include <string>

namespace Tamv6m2p4i30t0 {
class AttrContainer;
}

namespace KyrHost {

// The registry key holds values, and each is the value of the plug-in's
// option of that name (the registry keeps the declared options only).
std::string registryMismatch(const Tamv6m2p4i30t0::AttrContainer& options);

// The settings file at `path` reads back whole, with every option the
// plug-in keeps (all but transient ones) at its value.
std::string settingsFileMismatch(const Tamv6m2p4i30t0::AttrContainer& options, const std::string& path);

} // namespace KyrHost
