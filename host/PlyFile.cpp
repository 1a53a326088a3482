/*
 * Turns point arrays into binary PLY. Both writers pair a text header with a packed struct whose
 * fields match the header's property list, and put the whole array behind it in one write. They
 * hand a callback to durable::writeFile and turn a false result into an exception with the text it
 * left in `error`. Cloud exports are also guarded: the marker line written into the header is what
 * allows a later export to replace the file.
 */
#include "PlyFile.h"

#include "DurableFile/DurableFile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KyrHost {

namespace {

// Structs go to the file as they lie in memory, so the machine's byte order is the file's byte
// order.
static_assert(std::endian::native == std::endian::little, "PLY files are written little-endian");

#pragma pack(push, 1)
// Packed to 21 bytes (five floats and one byte). Fields must keep the order and types of the
// property lines in writeSparsePly, or readers take the wrong bytes.
struct PlyVertex {
    float x, y, z, u, v;
    std::uint8_t bright;
};
#pragma pack(pop)

std::runtime_error writeError(const std::filesystem::path& file, const std::string& what)
{
    return std::runtime_error(file.string() + ": " + what);
}

} // namespace

void writeSparsePly(const std::filesystem::path& file, const float* points, int count, int columns)
{
    // Nine columns are needed because the row is read up to index 8. With a count of zero, a null
    // pointer is accepted and a PLY with no vertices is written.
    if (count < 0 || (count > 0 && (!points || columns < 9))) {
        throw std::runtime_error(file.string() + ": not a sparse point matrix");
    }
    std::vector<PlyVertex> vertices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float* row = points + static_cast<std::ptrdiff_t>(i) * columns;
        std::int32_t bright = 0;
        // The flag is an integer stored in a float's place, so its bits are copied. Converting the
        // float would turn a stored 1 (about 1.4e-45 as a float) into 0.
        std::memcpy(&bright, &row[8], sizeof bright);
        vertices[i] = {row[2], row[3], row[4], row[0], row[1], static_cast<std::uint8_t>(bright != 0)};
    }
    std::string error;
    const bool written = durable::writeFile(
        file,
        [&](std::ostream& out) {
            out << "ply\nformat binary_little_endian 1.0\n"
                << "comment sparse 3-D points of one frame, scanner coordinates in metres\n"
                << "element vertex " << count << "\n"
                << "property float x\nproperty float y\nproperty float z\n"
                << "property float u\nproperty float v\nproperty uchar bright\nend_header\n";
            return static_cast<bool>(out.write(reinterpret_cast<const char*>(vertices.data()),
                                               static_cast<std::streamsize>(vertices.size() * sizeof(PlyVertex))));
        },
        &error);
    if (!written) throw std::runtime_error(error);
}

bool isCloudExport(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // A file that is missing or cannot be opened ends here too and counts as no export.
    if (!std::getline(in, line) || line != "ply") return false;
    // The limit of 64 lines keeps a file without end_header from being read to its end.
    for (int i = 0; i < 64 && std::getline(in, line) && line != "end_header"; ++i)
        if (line == kCloudExportComment) return true;
    return false;
}

namespace {
// Throws unless `file` is free or an earlier export (a link or folder never is).
void refuseUnrelatedFile(const std::filesystem::path& file)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a link is refused even when it points to an
    // earlier export.
    const auto status = std::filesystem::symlink_status(file, ec);
    if (std::filesystem::exists(status) && (!std::filesystem::is_regular_file(status) || !isCloudExport(file)))
        throw writeError(file, "exists and is no point-cloud export; it is left as it is");
}
} // namespace

void writeCloudPly(const std::filesystem::path& file, const std::vector<CloudPoint>& points)
{
    refuseUnrelatedFile(file);
    const std::string header = std::string("ply\nformat binary_little_endian 1.0\n") + kCloudExportComment +
                               "\ncomment model coordinates in metres\nelement vertex " +
                               std::to_string(points.size()) +
                               "\nproperty float x\nproperty float y\nproperty float z\n"
                               "property float nx\nproperty float ny\nproperty float nz\n"
                               "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    std::string error;
    const bool written = durable::writeFile(
        file,
        [&](std::ostream& out) {
            out.write(header.data(), static_cast<std::streamsize>(header.size()));
            out.write(reinterpret_cast<const char*>(points.data()),
                      static_cast<std::streamsize>(points.size() * sizeof(CloudPoint)));
            // Checked again at the last moment: a file that appeared meanwhile is not replaced either.
            refuseUnrelatedFile(file);
            // The stream keeps an earlier failure, so this one test covers the header and the
            // points.
            return static_cast<bool>(out);
        },
        &error);
    if (!written) throw std::runtime_error(error);
}

} // namespace KyrHost
