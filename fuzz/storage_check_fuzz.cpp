// Feeds arbitrary bytes to the file storage check (platform/CheckedStorage)
// as a ".xml", ".yml" or ".yml.gz" file (the first byte picks; a ".gz" input
// is compressed first, or given as it is) and reads every node of what it
// opens the ways the readers do: as text, number, matrix and list of numbers.
// A refusal names its cause; what opens is read without a crash, a hang or
// an error other than OpenCV's own (cv::Exception).
#include "CheckedStorage/CheckedStorage.h"

#include "fuzz/FuzzScratchFile.h"

#include <opencv2/core.hpp>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string gzipped(const std::uint8_t* data, std::size_t size)
{
    uLongf packed = compressBound(static_cast<uLong>(size)) + 32;
    std::string out(packed, '\0');
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void readNode(const cv::FileNode& node)
{
    try {
        (void)node.name();
        if (node.isString()) (void)static_cast<std::string>(node);
        if (node.isInt() || node.isReal()) (void)static_cast<double>(node);
        if (node.isMap()) {
            cv::Mat m;
            node >> m;
        }
        if (node.isSeq()) {
            std::vector<double> values;
            node >> values;
        }
    } catch (const cv::Exception&) {
    }
}

void readAll(const cv::FileStorage& fs)
{
    std::vector<cv::FileNode> open{fs.root()};
    while (!open.empty()) {
        const cv::FileNode node = open.back();
        open.pop_back();
        readNode(node);
        if (node.isMap() || node.isSeq())
            for (const cv::FileNode& child : node) open.push_back(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t pick = data[0] % 4;
    ++data;
    --size;
    std::filesystem::path file;
    if (pick == 2) {
        const std::string packed = gzipped(data, size);
        file = fuzz_support::scratchFile("storage.yml.gz", packed.data(), packed.size());
    } else {
        file = fuzz_support::scratchFile(pick == 0 ? "storage.xml" : pick == 1 ? "storage.yml" : "raw.yml.gz", data, size);
    }
    const checked::Storage storage = checked::openStorage(file);
    if (!storage) {
        if (storage.why.empty() || storage.fs.isOpened()) std::abort(); // a refusal without its cause, or open
        return 0;
    }
    readAll(storage.fs);
    return 0;
}
