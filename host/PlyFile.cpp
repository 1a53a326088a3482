#include "PlyFile.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace KyrHost {

namespace {

static_assert(std::endian::native == std::endian::little, "PLY files are written little-endian");

#pragma pack(push, 1)
struct PlyVertex {
    float x, y, z, u, v;
    std::uint8_t bright;
};
#pragma pack(pop)

std::runtime_error writeError(const std::filesystem::path& file, const std::string& what)
{
    return std::runtime_error(file.string() + ": " + what);
}

// A file opened for writing that did not exist before; removed unless kept.
class NewFile {
public:
    explicit NewFile(std::filesystem::path path) : m_path(std::move(path))
    {
        // "x": fails when the name is taken, so nothing of someone else's is touched.
        m_file = std::fopen(m_path.c_str(), "wbx");
        m_created = m_file != nullptr;
    }
    ~NewFile()
    {
        if (m_file) std::fclose(m_file);
        if (m_created && !m_kept) std::remove(m_path.c_str());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    bool isOpen() const { return m_file != nullptr; }
    bool write(const void* data, std::size_t size) { return size == 0 || std::fwrite(data, 1, size, m_file) == size; }
    // Flushes and closes; false when the data did not all reach the file.
    bool close()
    {
        const bool flushed = std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        return flushed && closed;
    }
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    bool m_created = false;
    bool m_kept = false;
};

// A free name beside `file` for the file being written.
std::unique_ptr<NewFile> unfinishedFileBeside(const std::filesystem::path& file)
{
    for (int n = 0; n < 100; ++n) {
        const std::filesystem::path unfinished =
            file.parent_path() / ("." + file.filename().string() + ".writing-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(n));
        auto out = std::make_unique<NewFile>(unfinished);
        if (out->isOpen()) return out;
        if (errno != EEXIST) break;
    }
    return nullptr;
}

} // namespace

void writeSparsePly(const std::filesystem::path& file, const float* points, int count, int columns)
{
    if (count < 0 || (count > 0 && (!points || columns < 9))) {
        throw std::runtime_error(file.string() + ": not a sparse point matrix");
    }
    std::vector<PlyVertex> vertices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float* row = points + static_cast<std::ptrdiff_t>(i) * columns;
        std::int32_t bright = 0;
        std::memcpy(&bright, &row[8], sizeof bright);
        vertices[i] = {row[2], row[3], row[4], row[0], row[1], static_cast<std::uint8_t>(bright != 0)};
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "ply\nformat binary_little_endian 1.0\n"
        << "comment sparse 3-D points of one frame, scanner coordinates in metres\n"
        << "element vertex " << count << "\n"
        << "property float x\nproperty float y\nproperty float z\n"
        << "property float u\nproperty float v\nproperty uchar bright\nend_header\n";
    out.write(reinterpret_cast<const char*>(vertices.data()),
              static_cast<std::streamsize>(vertices.size() * sizeof(PlyVertex)));
    if (!out.flush()) {
        throw std::runtime_error(file.string() + ": cannot write the PLY file");
    }
}

bool isCloudExport(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "ply") return false;
    for (int i = 0; i < 64 && std::getline(in, line) && line != "end_header"; ++i)
        if (line == kCloudExportComment) return true;
    return false;
}

namespace {
// Throws unless `file` is free or an earlier export (a link or folder never is).
void refuseUnrelatedFile(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (std::filesystem::exists(status) && (!std::filesystem::is_regular_file(status) || !isCloudExport(file)))
        throw writeError(file, "exists and is no point-cloud export; it is left as it is");
}
} // namespace

void writeCloudPly(const std::filesystem::path& file, const std::vector<CloudPoint>& points)
{
    refuseUnrelatedFile(file);
    const std::unique_ptr<NewFile> out = unfinishedFileBeside(file);
    if (!out) throw writeError(file, std::string("cannot write the PLY file: ") + std::strerror(errno));
    const std::string header = std::string("ply\nformat binary_little_endian 1.0\n") + kCloudExportComment +
                               "\ncomment model coordinates in metres\nelement vertex " +
                               std::to_string(points.size()) +
                               "\nproperty float x\nproperty float y\nproperty float z\n"
                               "property float nx\nproperty float ny\nproperty float nz\n"
                               "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    const bool ok = out->write(header.data(), header.size());
    const bool written = ok && out->write(points.data(), points.size() * sizeof(CloudPoint));
    if (!written || !out->close()) throw writeError(file, "cannot write the PLY file");
    // Checked again at the last moment: a file that appeared meanwhile is not replaced either.
    refuseUnrelatedFile(file);
    std::error_code ec;
    std::filesystem::rename(out->path(), file, ec);
    if (ec) throw writeError(file, "cannot write the PLY file: " + ec.message());
    out->keep();
}

} // namespace KyrHost
