// Feeds arbitrary bytes as the header of a scanner recording to the replay's
// opening, as a user's "Open recording" reaches it: the input is the header
// body (device type, serial, start pair, channels) of a recording whose
// frames are whole, its checksum made right so that the body is read; the
// first byte picks between that and the input as the whole file. Whatever the
// header names, the calibration file the replay looks for lies in the
// calibration folder, and a refusal says why.
#include "src/Devices/VgOrvandine.h"

#include "FuzzScratchFile.h"

#include "KyrFile/KyrCompress.h"
#include "KyrFile/KyrQvr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The frames (and the rest after the header) of a small recording, written once.
const std::vector<char>& frames()
{
    static const std::vector<char> tail = [] {
        const fs::path file = fuzz_support::scratchFile("template.qvr", "", 0);
        KyrQvr writer{KyrQvr::Settings{}};
        if (!writer.writeOpen(file.string())) std::abort();
        writer.addChannel(20, 8, 6, KyrQvr::kGrey);
        writer.setDeviceType("ORVANDINE");
        writer.setSerialNumber("02123456");
        for (int i = 0; i < 2; ++i) {
            writer.newFrame(0.125 * i, 0);
            writer.writeChannelImg(20, cv::Mat(6, 8, CV_8UC1, cv::Scalar(40 + i)));
            if (writer.flushFrame() != 0) std::abort();
        }
        writer.close(true);
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::uint32_t bodySize = 0;
        std::memcpy(&bodySize, bytes.data() + 12, 4);
        return std::vector<char>(bytes.begin() + 16 + bodySize + 4, bytes.end());
    }();
    return tail;
}

std::vector<char> withHeaderBody(const std::uint8_t* body, std::size_t size)
{
    std::vector<char> out(16);
    std::memcpy(out.data(), "KYRQVR01", 8);
    const std::uint32_t version = 1, length = static_cast<std::uint32_t>(size);
    std::memcpy(out.data() + 8, &version, 4);
    std::memcpy(out.data() + 12, &length, 4);
    out.insert(out.end(), body, body + size);
    const std::uint32_t crc = KyrCompress::crc32(0, body, size);
    out.insert(out.end(), reinterpret_cast<const char*>(&crc), reinterpret_cast<const char*>(&crc) + 4);
    // The frames' offsets in the index are those of the template's header: a
    // header of another length is read by walking the frames.
    out.insert(out.end(), frames().begin(), frames().end());
    return out;
}

struct Folders {
    const fs::path root = fs::path("/dev/shm") / ("kyr_fuzz_header_" + std::to_string(::getpid()));
    const fs::path calibration = root / "calibration";
    Folders()
    {
        fs::create_directories(calibration);
        VgCaptureDevice::setCalibrationFolder(Vek_1_1::String(calibration.string()));
    }
    ~Folders() { fs::remove_all(root); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Folders folders;
    if (size == 0)
        return 0;
    const bool whole = data[0] % 4 == 0;
    const std::vector<char> bytes = whole ? std::vector<char>(data + 1, data + size) : withHeaderBody(data + 1, size - 1);
    const fs::path file = fuzz_support::scratchFile("recording.qvr", bytes.data(), bytes.size());

    VgOrvandine device;
    const bool opened = device.open(Vek_1_1::String(file.string()), Vek_1_1::String(L""), nullptr);
    const std::string& why = device.calibrationError();
    if (!opened && why.empty())
        std::abort();  // a refusal without its reason
    if (opened || why.rfind("the calibration file ", 0) == 0) {
        // The calibration looked for: a plain file name in the calibration folder.
        const fs::path looked(device.getCaptureDeviceFile().wstr());
        if (looked.parent_path() != folders.calibration || looked.filename().string().find("..") == 0)
            std::abort();
    }
    device.release();
    return 0;
}
