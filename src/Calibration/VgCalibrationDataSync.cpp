/*
 * Moves the subfolders of a device's calibration folder to its network folder, deleting nothing at
 * the source until every copy has been compared with its original. moveCurrentCalibration checks
 * the two roots, lists the subfolders, copies and verifies each one, and only then removes the
 * sources and the emptied device folder. A failure while copying takes back the target folders
 * this call made; once removal has begun, nothing is rolled back. setCalibrationFileBase must have
 * supplied the folders first. Copying and removing subfolders go through the FolderOperations
 * given to the constructor, while the checks use the file system directly.
 */
#include "src/Calibration/VgCalibrationDataSync.h"

#include "src/Base/VgLogging.h"

#include "DurableFile/DurableFile.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// No folder object is set, so nothing was looked at.
constexpr int kNoFolders = 2;
// All copies are complete and verified, but a source folder or the device folder is still there.
constexpr int kPartlyMoved = 4;
// Returned only before the removal of sources begins, so the calibration data is still in the
// device folder.
constexpr int kNotMoved = 171;

Vek_1_1::String shown(const fs::path& p) { return Vek_1_1::String(std::string_view(p.string())); }

bool checksum(const fs::path& file, std::uint32_t& crc)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    uLong value = crc32(0L, Z_NULL, 0);
    std::vector<char> buffer(1 << 16);
    while (in) {
        // The last block is usually short and sets the fail state, yet gcount still gives its
        // bytes: a file of 100000 bytes is read as 65536 and then 34464.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) value = crc32(value, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    }
    // Reaching the end also stops the loop; only bad marks a real read error. An empty file is
    // valid and gives 0.
    if (in.bad()) return false;
    crc = static_cast<std::uint32_t>(value);
    return true;
}

// Every folder and file of `from` is in `to`, each file with the same size and checksum.
bool sameTree(const fs::path& from, const fs::path& to)
{
    // Compares in one direction only: extra entries in the target do not count, so a target folder
    // that already held other files can still pass.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path copy = to / fs::relative(it->path(), from, ec);
        if (ec) return false;
        if (it->is_directory(ec)) {
            if (!fs::is_directory(copy, ec)) return false;
            continue;
        }
        // Anything that is neither a folder nor a regular file fails the comparison, which keeps
        // its source from being deleted.
        if (!it->is_regular_file(ec) || !fs::is_regular_file(copy, ec)) return false;
        std::uint32_t a = 0, b = 0;
        // Sizes come first to spare reading files that differ. A failed file_size returns the
        // largest value, so two failures would look equal; ec catches that.
        if (fs::file_size(it->path(), ec) != fs::file_size(copy, ec) || ec || !checksum(it->path(), a) ||
            !checksum(copy, b) || a != b)
            return false;
    }
    // An iteration error also ends the loop, so a tree that was read only in part must not count
    // as equal.
    return !ec;
}

// Compares whole path components: /data/cal2 is not inside /data/cal, though the text begins
// alike. Equal paths count as inside. Both paths must already be resolved.
bool inside(const fs::path& inner, const fs::path& outer)
{
    const auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return mismatch.first == outer.end();
}

// Resolves links and dot parts as far as the path exists, so a target not yet created is accepted.
// On an error the path is only tidied as text.
fs::path resolved(const fs::path& p)
{
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : r;
}

} // namespace

VgCalibrationDataSync::FolderOperations VgCalibrationDataSync::fileSystemOperations()
{
    // The copies reach the disk (the durable writer) before the sources are removed.
    return {[](const fs::path& from, const fs::path& to) {
                std::string error;
                if (durable::copyFolder(from, to, &error)) return true;
                KYR_LOG(1, L"%hs", error.c_str());
                return false;
            },
            [](const fs::path& folder) {
                std::error_code ec;
                fs::remove_all(folder, ec);
                // Judged by the folder's absence, so one that was already gone counts as removed.
                return !ec && !fs::exists(folder, ec);
            }};
}

VgCalibrationDataSync::VgCalibrationDataSync(FolderOperations operations) : m_operations(std::move(operations)) {}

int VgCalibrationDataSync::setCalibrationFileBase(Vek_1_1::SmartPtr<VgCalibrationFileBase> folders)
{
    // A null pointer is refused and the folders set earlier stay in use.
    if (!folders) return kNoFolders;
    m_calibrationFileBase = std::move(folders);
    return 0;
}

int VgCalibrationDataSync::moveCurrentCalibration(bool qprs)
{
    if (!m_calibrationFileBase) return kNoFolders;
    const Vek_1_1::Directory network = m_calibrationFileBase->getNetworkStoragePath(qprs);
    const Vek_1_1::Directory device = m_calibrationFileBase->getRootPathCalibration();
    if (network.isEmpty()) {
        KYR_LOG(1, L"Could not create directory: no network folder for %s.", m_calibrationFileBase->getDeviceIdent().c_str());
        return kNotMoved;
    }
    if (device.isEmpty() || !device.exists()) {
        KYR_LOG(5, L"Could not get calibration data path.");
        return kNotMoved;
    }
    const fs::path targetRoot = resolved(network.path());
    const fs::path sourceRoot = resolved(device.path());
    // With the target inside the source, the network folder would be listed as data to move and
    // later deleted as a source. The reverse nesting and equal roots are refused too.
    if (inside(targetRoot, sourceRoot) || inside(sourceRoot, targetRoot)) {
        KYR_LOG(1, L"Network folder %s and calibration folder %s lie inside one another: nothing is moved.",
                shown(targetRoot).c_str(), shown(sourceRoot).c_str());
        return kNotMoved;
    }
    KYR_LOG(5, L"Create directory %s?", shown(targetRoot).c_str());
    std::error_code ec;
    fs::create_directories(targetRoot, ec);
    // Decided by whether the folder is there now, so one that existed before is fine.
    if (!fs::is_directory(targetRoot, ec)) {
        KYR_LOG(1, L"Could not create directory %s", shown(targetRoot).c_str());
        return kNotMoved;
    }

    KYR_LOG(5, L"Looking for directories to transfer in %s", shown(sourceRoot).c_str());
    std::vector<fs::path> sources;
    // Collects only real folders directly below the root. Loose files and links stay behind and
    // later keep the device folder from being removed.
    for (fs::directory_iterator it(sourceRoot, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory() && !it->is_symlink()) sources.push_back(it->path());
    if (ec) {
        KYR_LOG(5, L"Could not fetch files from %s", shown(sourceRoot).c_str());
        return kNotMoved;
    }
    // Directory order is unspecified; sorting makes the copying order repeatable.
    std::sort(sources.begin(), sources.end());

    // The targets this call made, to take back on failure.
    std::vector<fs::path> made;
    for (const fs::path& source : sources) {
        const fs::path target = targetRoot / source.filename();
        // Must be read before the folder is created: a target that existed earlier is not entered
        // in made, so a rollback does not delete older data in it.
        const bool existed = fs::exists(target, ec);
        fs::create_directories(target, ec);
        // Entered before the copy starts, so that a half-finished copy is taken back as well.
        if (!existed && fs::is_directory(target, ec)) made.push_back(target);
        if (!ec && m_operations.copy(source, target) && sameTree(source, target)) continue;

        KYR_LOG(1, L"Directory %s could not be copied! Reverting changes..", shown(source).c_str());
        // If B fails among sources A, B and C, the new targets of A and B are removed, C is never
        // copied, and the result is 171.
        for (const fs::path& copy : made)
            if (!m_operations.remove(copy))
                KYR_LOG(1, L"Copying of directory %s could not be reverted. File could not be deleted.", shown(copy).c_str());
        return kNotMoved;
    }

    // One source that cannot be removed does not stop the others; the result is then 4, without
    // trying the device folder, which cannot be empty.
    bool allRemoved = true;
    for (const fs::path& source : sources)
        if (!m_operations.remove(source)) {
            KYR_LOG(1, L"Source directory %s could not be removed.", shown(source).c_str());
            allRemoved = false;
        }
    if (!allRemoved) return kPartlyMoved;

    KYR_LOG(5, L"Removing calibration directory after copying all files onto server...");
    // Only an empty device folder goes: what else it holds was never transferred.
    if (!fs::remove(sourceRoot, ec) || ec) {
        KYR_LOG(5, L"Directory %s could not be deleted! It keeps files that were not transferred.", shown(sourceRoot).c_str());
        return kPartlyMoved;
    }
    KYR_LOG(5, L"Calibration directory removed.");
    return 0;
}
