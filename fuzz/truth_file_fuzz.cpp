// Feeds arbitrary bytes to the reader of the simulator's capture truth files
// (OpenCV file storage, through the file storage check). Bad input is refused
// with std::runtime_error naming the file; nothing else may leave the reader.
#include "sim/calibration/CaptureTruth.h"

#include "fuzz/FuzzScratchFile.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = fuzz_support::scratchFile("capture.truth.yml", data, size).string();
    try {
        sim::readCaptureTruth(file);
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find(file) == std::string::npos) std::abort(); // a refusal without the file
    }
    return 0;
}
