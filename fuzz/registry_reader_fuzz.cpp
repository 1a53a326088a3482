// Feeds arbitrary bytes to the registry store reader. A store that was read
// must write out to text that reads back to the same store, with no key path
// deeper than the limit.
#include "TamBase/RegKeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

using Tamv6m2p4i30t0::RegKeys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    RegKeys::Store store;
    std::string message;
    if (!RegKeys::parseStore(in, "registry.ini", store, &message)) {
        if (message.rfind("registry.ini:", 0) != 0) std::abort();  // an error without file and line
        return 0;
    }
    for (const auto& [section, entries] : store) {
        std::size_t levels = 1;
        for (char c : section) levels += c == '\\';
        if (levels > RegKeys::kMaxKeyDepth) std::abort();
    }
    std::ostringstream out;
    RegKeys::formatStore(out, store);
    std::istringstream back(out.str());
    RegKeys::Store again;
    if (!RegKeys::parseStore(back, "again", again, &message) || again != store) std::abort();
    return 0;
}
