// Feeds arbitrary bytes to the reader of the scanner's device memory: the
// input becomes the start of the memory chips of a simulated scanner (the
// header, the table of contents and the first entries; the rest blank), and
// the store opens it and reads every entry its table names. A store that
// opens names only entries that lie inside the memory and reads each whole.
#include "src/Devices/VgOrvandineMemory.h"
#include "src/Devices/VgUeye.h"

#include "fuzz/FuzzSimScanner.h"
#include "sim/scanner/SimUsb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_scanner::Scanner scanner;
    std::vector<std::uint8_t> image(KyrSim::MemoryImage::kSize, 0xFF);
    std::copy(data, data + std::min(size, image.size()), image.begin());
    scanner.sim->memory().assign(image);

    VgOrvandineMemory store(scanner.cameras[0].handle, scanner.cameras[1].handle, nullptr);
    if (store.accessible() != 0) return 0;
    const std::unique_ptr<char[]> names = store.getEntries();
    if (!names) return 0;
    std::istringstream lines(names.get());
    for (std::string name; std::getline(lines, name);) {
        const int length = store.getEntrySize(name.c_str());
        if (length < 0) continue;
        if (static_cast<std::size_t>(length) > KyrSim::MemoryImage::kSize) std::abort();  // beyond the memory
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length) + 32);
        if (store.getEntry(name.c_str(), bytes.data(), length) != length) std::abort();  // a named entry not read whole
    }
    return 0;
}
