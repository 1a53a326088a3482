// Feeds arbitrary bytes to the readers of a scanner calibration: the
// calibration file (OpenCV file storage as XML or YAML, chosen by the file's
// extension) and the compact binary form kept in the device memory. The first
// byte picks the reader. A failed read leaves the record as it was and says
// why; a record that was read holds only sensors of a whole camera model.
#include "KyrDevice/VgCaptureCalibration.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of the memory file system for the run, removed at its end.
struct ScratchFolder {
    const fs::path path = fs::path("/dev/shm") / ("kyr_fuzz_calibration_" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() { fs::remove_all(path); }
};

void checkRecord(const VgCaptureCalibration& record)
{
    for (const int channel : record.channels()) {
        const VgCaptureCalibration::SensorPtr sensor = record.calibration(channel);
        if (!sensor) std::abort();  // a channel without its sensor
    }
}

void readFile(const std::uint8_t* data, std::size_t size, const char* extension)
{
    static const ScratchFolder scratch;
    const fs::path file = scratch.path / (std::string("calibration") + extension);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    VgCaptureCalibration record;
    record.serialNumber(Vek_1_1::String(L"before"));
    if (!record.loadFile(Vek_1_1::String(file.string()))) {
        if (record.loadError().empty()) std::abort();                          // a failure without its reason
        if (record.serialNumber() != Vek_1_1::String(L"before")) std::abort(); // ... or that changed the record
        return;
    }
    checkRecord(record);
}

void readBinary(const std::uint8_t* data, std::size_t size)
{
    VgCaptureCalibration record;
    record.serialNumber(Vek_1_1::String(L"before"));
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    if (!record.fromBinary(bytes)) {
        if (record.serialNumber() != Vek_1_1::String(L"before") || !record.empty()) std::abort();
        return;
    }
    checkRecord(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t pick = data[0] % 3;
    ++data;
    --size;
    switch (pick) {
    case 0: readFile(data, size, ".xml"); break;
    case 1: readFile(data, size, ".yml"); break;
    default: readBinary(data, size); break;
    }
    return 0;
}
