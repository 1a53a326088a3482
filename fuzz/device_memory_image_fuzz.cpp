// Feeds arbitrary bytes to the opening of the scanner's device memory as the
// scanner device opens it: the input becomes the start of the memory chips
// of a simulated scanner (the rest blank). Opening writes nothing unless the
// header and the table of contents were never written (all 0xFF or all 0);
// a memory found damaged says what is damaged; one that opens names only
// entries inside the memory and reads each whole.
#include "src/Devices/VgOrvandineMemory.h"
#include "src/Devices/VgUeye.h"

#include "fuzz/FuzzSimScanner.h"
#include "sim/scanner/SimUsb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool neverWritten(const std::vector<std::uint8_t>& image)
{
    const auto end = image.begin() + VgOrvandineMemory::kDataStart;
    return std::all_of(image.begin(), end, [](std::uint8_t b) { return b == 0xFF; }) ||
           std::all_of(image.begin(), end, [](std::uint8_t b) { return b == 0x00; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_scanner::Scanner scanner;
    std::vector<std::uint8_t> image(KyrSim::MemoryImage::kSize, 0xFF);
    std::copy(data, data + std::min(size, image.size()), image.begin());
    scanner.sim->memory().assign(image);

    VgOrvandineMemory store(scanner.cameras[0].handle, scanner.cameras[1].handle, nullptr);
    if (!neverWritten(image) && scanner.sim->memory().bytes() != image)
        std::abort();  // written to without the user's word
    if (store.damaged() == store.damage().empty())
        std::abort();  // damage without its description, or the reverse
    if (store.accessible() != 0)
        return 0;
    const std::unique_ptr<char[]> names = store.getEntries();
    if (!names) return 0;
    std::istringstream lines(names.get());
    for (std::string name; std::getline(lines, name);) {
        const int length = store.getEntrySize(name.c_str());
        if (length < 0) continue;
        if (static_cast<std::size_t>(length) > KyrSim::MemoryImage::kSize) std::abort();
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length) + 32);
        if (store.getEntry(name.c_str(), bytes.data(), length) != length) std::abort();
    }
    if (!neverWritten(image) && scanner.sim->memory().bytes() != image)
        std::abort();  // reading wrote
    return 0;
}
