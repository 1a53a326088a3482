// Feeds arbitrary bytes to the host's reader of command scripts (one token a
// line, "#" starts a comment). Bad input is refused with std::runtime_error
// naming the file and line; every token read is one non-empty word without
// blanks or comment, and names the line it came from.
#include "host/CommandScript.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::string memoryFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("kyr_fuzz_script", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = memoryFile(data, size);
    try {
        for (const KyrHost::ScriptCommand& c : KyrHost::readScript(file)) {
            if (c.token.empty() || c.token.find_first_of(" \t\n\r\v\f#") != std::string::npos) std::abort();
            if (c.origin.rfind(file + ":", 0) != 0) std::abort();
        }
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind(file, 0) != 0) std::abort();  // an error that does not name the file
    }
    return 0;
}
