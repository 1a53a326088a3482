/*
 * Manages the scan files of a project directory and the index that maps scan ids to them. The
 * constructor creates the folders and reads the index; after that each change is made on a copy of
 * the map, written to disk and only then taken over in memory. Scans are registered first and get
 * their files recorded later, while spatial scans are built from a walk over a source. One mutex
 * guards the index, the deletion marks and the flags. A separate text log keeps the revisions.
 */
#include "TamLib/ScanDataRepository.h"

#include "ScanFile.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/PointSet.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <fstream>
#include <sstream>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Directory;
using Vek_1_1::Mat4d;
using Vek_1_1::String;

namespace {

// These words stand in the index file, and readIndex() accepts no others.
constexpr const char* kScanKind = "scan";
constexpr const char* kCloudKind = "cloud";

// The no-data record of an organised grid.
ScanPoint noDataRecord()
{
    ScanPoint p;
    p.b = 255;
    p.flags = ScanPoint::kColorValid;
    return p;
}

// Collects the points of a walk into the cells of a grid.
class GridCollector : public ScanPtVisitor {
public:
    // Each cell starts with the no-data record, so cells the walk does not reach keep it. Rows and
    // columns must not be negative, since their product sizes the list.
    GridCollector(int rows, int cols, const Mat4d<double>& fromGlobal)
        : ScanPtVisitor(0, -1), m_rows(rows), m_cols(cols), m_fromGlobal(fromGlobal),
          records(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), noDataRecord())
    {
        // visit() needs col() and row() to find the cell of a point.
        setColRowInfoRequested(true);
    }

    int visit(const ScanPoint& point) override
    {
        if (col() < 0 || row() < 0 || col() >= m_cols || row() >= m_rows) {
            // A point without a cell in the grid is counted, not stored, and does not stop the
            // walk.
            ++unplaced;
            return 0;
        }
        ScanPoint p = point;
        // The file holds points in the scan's own coordinates, so a walk that applies a
        // transformation to global has it undone here.
        if (hasTrafoToGlobal()) {
            const Vek_1_1::Vec3d<double> q = m_fromGlobal.transform({p.x, p.y, p.z});
            p.x = static_cast<float>(q.x);
            p.y = static_cast<float>(q.y);
            p.z = static_cast<float>(q.z);
        }
        // Cells lie row after row: with 100 columns, row 2 and column 5 give index 205. A later
        // point for the same cell replaces the earlier one.
        records[static_cast<std::size_t>(row()) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col())] = p;
        return 0;
    }

    const int m_rows, m_cols;
    const Mat4d<double> m_fromGlobal;
    std::vector<ScanPoint> records;
    std::int64_t unplaced = 0;
};

std::string indexLine(const Uuid& id, const std::string& kind, const std::filesystem::path& data,
                      const std::filesystem::path& meta)
{
    // Four fields separated by tabs, in the order readIndex() expects. A scan without files has
    // two empty fields at the end.
    return id.str().stringAnsi() + '\t' + kind + '\t' + data.string() + '\t' + meta.string() + '\n';
}

} // namespace

ScanDataRepository::ScanDataRepository(std::filesystem::path directory) : m_directory(std::move(directory))
{
    // The folders must exist before the index is looked for in them.
    m_directory.create();
    rawScansDirectory().create();
    readIndex();
}

ScanDataRepository::~ScanDataRepository() = default;

String ScanDataRepository::getMiscFilePath(const String& name, int mode) const
{
    const Vek_1_1::File file = m_directory.file(name);
    if (file.isEmpty()) return String(L"");
    // Only Existing demands that the file is there; other modes also give the path of a file yet
    // to be written.
    if (mode == Existing && !file.exists()) return String(L"");
    return file.getFullPath();
}

String ScanDataRepository::rawScanFilePath(const String& name, int mode) const
{
    const Vek_1_1::File file = rawScansDirectory().file(name);
    if (file.isEmpty()) return String(L"");
    // The same rule as in getMiscFilePath(), applied to the raw scans folder.
    if (mode == Existing && !file.exists()) return String(L"");
    return file.getFullPath();
}

const Directory* ScanDataRepository::getDirectory() const { return m_directory.exists() ? &m_directory : nullptr; }

Directory ScanDataRepository::rawScansDirectory() const { return m_directory.appendLevel(String(kRawScansFolder)); }

void ScanDataRepository::informScanDeleted(const Uuid& scanId)
{
    std::lock_guard lock(m_mutex);
    // Only a mark: index entry and files stay until dropDeletedScans() runs.
    m_deleted.push_back(scanId);
}

std::vector<Uuid> ScanDataRepository::deletedScans() const
{
    std::lock_guard lock(m_mutex);
    return m_deleted;
}

int ScanDataRepository::dropDeletedScans(const std::set<Uuid>& inUse)
{
    std::lock_guard lock(m_mutex);
    // Entries are taken out of a copy, so a failed write leaves the index in memory as it was.
    std::map<Uuid, Entry> changed = m_index;
    std::vector<std::filesystem::path> unused;
    for (const Uuid& id : m_deleted) {
        const auto it = changed.find(id);
        // A marked scan that is in use again, or that the index does not know, is passed over.
        if (inUse.count(id) || it == changed.end()) continue;
        for (const std::filesystem::path& file : {it->second.data, it->second.meta})
            if (!file.empty()) unused.push_back(resolved(file));
        changed.erase(it);
    }
    // The index goes first: a kill after it leaves files that nothing names, never names without files.
    if (changed.size() != m_index.size() && !writeIndex(changed)) return IOMessages::CannotOpenWrite;
    std::error_code ec;
    // A file that cannot be removed is not reported; the index no longer names it.
    for (const std::filesystem::path& file : unused) std::filesystem::remove(file, ec);
    // After a failed index write this is not reached, so the marks stay for another attempt.
    m_deleted.clear();
    return IOMessages::Ok;
}

// --- files and the index ----------------------------------------------------------

bool ScanDataRepository::writeFile(const std::filesystem::path& target,
                                   const std::function<bool(std::ostream&)>& content)
{
    std::string error;
    if (durable::writeFile(target, content, &error)) return true;
    // The reason goes to the log; callers learn only that writing failed.
    Models::appendLogMsgExt(Vek_1_1::String(error), 1, __FILE__, __LINE__, "ScanDataRepository::writeFile");
    return false;
}

std::filesystem::path ScanDataRepository::stored(const std::filesystem::path& file) const
{
    const std::filesystem::path folder = rawScansDirectory().path();
    std::error_code ec;
    const std::filesystem::path relative = std::filesystem::relative(file, folder, ec);
    // Files below the raw scans folder are kept relative to it, which lets the project be moved:
    // "a.scan" in that folder is stored as just "a.scan". A path that would begin with ".." is
    // returned as given.
    if (!ec && !relative.empty() && *relative.begin() != "..") return relative;
    return file;
}

std::filesystem::path ScanDataRepository::resolved(const std::filesystem::path& file) const
{
    // An empty path means that no file is recorded. Joined to the folder it would name the folder
    // itself.
    if (file.empty() || file.is_absolute()) return file;
    return rawScansDirectory().path() / file;
}

// Runs from the constructor and takes no lock. A line that cannot be used is reported in
// m_indexProblems and left out, and the others are still read.
void ScanDataRepository::readIndex()
{
    const std::filesystem::path folder = rawScansDirectory().path();
    const std::filesystem::path file = folder / String(kIndexFile).stringAnsi();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        // Scan files without their index: the project's scans would open without their points.
        int files = 0;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && it->path().extension() != ".part") ++files;
        // A missing index in an empty folder is the normal state of a new repository and no
        // problem.
        if (files > 0)
            m_indexProblems.push_back(file.string() + " is missing, while " + folder.string() + " holds " +
                                      std::to_string(files) + " scan files: the scans cannot be found");
        return;
    }
    std::ifstream in(file);
    if (!in) {
        m_indexProblems.push_back(file.string() + " cannot be read");
        return;
    }
    std::string line;
    // Lines are counted from 1 for the messages.
    for (int number = 1; std::getline(in, line); ++number) {
        const auto skip = [&] {
            m_indexProblems.push_back(file.string() + " line " + std::to_string(number) + " names no scan; it is left out");
        };
        std::istringstream fields(line);
        std::string id, kind, data, meta;
        // Id and kind are required. The two paths may be empty or absent, as for a scan that is
        // registered without files yet.
        if (!std::getline(fields, id, '\t') || !std::getline(fields, kind, '\t')) {
            skip();
            continue;
        }
        std::getline(fields, data, '\t');
        std::getline(fields, meta, '\t');
        Uuid uuid;
        if (!uuid.fromStr(String(id)) || uuid.empty() || (kind != kScanKind && kind != kCloudKind)) {
            skip();
            continue;
        }
        const std::filesystem::path d(data), m(meta);
        // Names from the file never reach outside the repository.
        const auto inside = [](const std::filesystem::path& p) {
            if (p.empty()) return true;
            if (p.is_absolute()) return false;
            // Any ".." level is refused, even in a path such as "a/../b" that would end up inside.
            for (const auto& level : p)
                if (level == "..") return false;
            return true;
        };
        if (!inside(d) || !inside(m)) {
            m_indexProblems.push_back(file.string() + " line " + std::to_string(number) +
                                      " names a file outside the repository; it is left out");
            continue;
        }
        // If an id occurs twice, the later line wins.
        m_index[uuid] = {String(kind), d, m};
    }
}

std::vector<std::string> ScanDataRepository::indexProblems() const
{
    std::lock_guard lock(m_mutex);
    return m_indexProblems;
}

// The caller must hold m_mutex, since m_index is replaced here.
bool ScanDataRepository::writeIndex(const std::map<Uuid, Entry>& changed)
{
    std::string text;
    for (const auto& [id, e] : changed) text += indexLine(id, e.kind.stringAnsi(), e.data, e.meta);
    const std::filesystem::path file = rawScansDirectory().path() / String(kIndexFile).stringAnsi();
    if (!writeFile(file, [&](std::ostream& out) { return static_cast<bool>(out << text); })) return false;
    // Taken over only after the file is written, so a failure leaves memory and disk with the old
    // state.
    m_index = changed;
    return true;
}

// --- scans -----------------------------------------------------------------------

int ScanDataRepository::addOrUpdateScan(const Vek_1_1::SmartPtr<PointSet>& pointSet, Uuid& id)
{
    if (!pointSet) return IOMessages::NoContext;
    if (id.empty()) return IOMessages::NotFound;
    std::lock_guard lock(m_mutex);
    // A known id is left as it is, which keeps the kind and files already recorded for it.
    if (m_index.count(id)) return IOMessages::Ok;
    std::map<Uuid, Entry> changed = m_index;
    // Registered without files; recordScanFiles() or createSpatialScan() fills in the paths.
    changed[id] = {String(kScanKind), {}, {}};
    return writeIndex(changed) ? IOMessages::Ok : IOMessages::CannotOpenWrite;
}

bool ScanDataRepository::isRegistered(const Uuid& id) const
{
    std::lock_guard lock(m_mutex);
    return m_index.count(id) != 0;
}

int ScanDataRepository::writeScanFiles(const ScanDataInterf& data, const PointSet& pointSet,
                                       const std::filesystem::path& dataFile, const std::filesystem::path& metaFile)
{
    if (!data.isLoaded()) return IOMessages::NoContext;
    std::vector<ScanPoint> records;
    // One record for each cell, row by row, so that their number matches the rows and columns
    // written with them.
    records.reserve(static_cast<std::size_t>(data.rows()) * static_cast<std::size_t>(data.cols()));
    ScanPoint p;
    for (int row = 0; row < data.rows(); ++row)
        for (int col = 0; col < data.cols(); ++col) {
            data.readPoint(col, row, p);
            records.push_back(p);
        }
    const ScanFile::Meta meta = ScanFile::metaOf(pointSet);
    std::error_code ec;
    // An error here is not examined, because the write that follows fails and reports it.
    std::filesystem::create_directories(dataFile.parent_path(), ec);
    std::filesystem::create_directories(metaFile.parent_path(), ec);
    if (!writeFile(dataFile, [&](std::ostream& out) { return ScanFile::writeData(out, data.rows(), data.cols(), records); }))
        return IOMessages::CannotOpenWrite;
    if (!writeFile(metaFile, [&](std::ostream& out) { return ScanFile::writeMeta(out, meta); })) {
        // The two files belong together, so the data file does not stay behind without its
        // metadata.
        std::filesystem::remove(dataFile, ec);
        return IOMessages::CannotOpenWrite;
    }
    return IOMessages::Ok;
}

int ScanDataRepository::recordScanFiles(const Uuid& id, const std::filesystem::path& dataFile,
                                        const std::filesystem::path& metaFile)
{
    if (id.empty()) return IOMessages::NotFound;
    std::lock_guard lock(m_mutex);
    std::map<Uuid, Entry> changed = m_index;
    const auto it = changed.find(id);
    // An entry keeps its kind when its files change, so a spatial scan stays one; an unknown id is
    // entered as a plain scan.
    const String kind = it == changed.end() ? String(kScanKind) : it->second.kind;
    changed[id] = {kind, stored(dataFile), stored(metaFile)};
    return writeIndex(changed) ? IOMessages::Ok : IOMessages::CannotOpenWrite;
}

// Gives the path of the data file, or of the metadata file when data is false. An unknown id, an
// empty entry and a file that has vanished all give an empty text.
String ScanDataRepository::existingFile(const Uuid& id, bool data) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(id);
    if (it == m_index.end()) return String(L"");
    const std::filesystem::path file = resolved(data ? it->second.data : it->second.meta);
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return String(L"");
    return String(file.string());
}

String ScanDataRepository::getRawScanFileName(const Uuid& id) const { return existingFile(id, true); }

std::vector<std::filesystem::path> ScanDataRepository::recordedFiles() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::filesystem::path> files;
    // Lists what the index names, without looking whether the files still exist.
    for (const auto& [id, e] : m_index)
        for (const std::filesystem::path& file : {e.data, e.meta})
            if (!file.empty()) files.push_back(resolved(file));
    return files;
}

std::pair<std::filesystem::path, std::filesystem::path> ScanDataRepository::recordedFiles(const Uuid& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(id);
    if (it == m_index.end()) return {};
    // Either path can be empty or name a file that is gone; existingFile() is the variant that
    // tests for it.
    return {resolved(it->second.data), resolved(it->second.meta)};
}

String ScanDataRepository::getScanMetaDataFileName(const Uuid& id) const { return existingFile(id, false); }

bool ScanDataRepository::collectFileInformation(PtSetObject& object) const
{
    const String data = getRawScanFileName(object.getScanId());
    // Without a data file the object keeps its present paths. Missing metadata alone is accepted
    // and gives an empty second path.
    if (data.isEmpty()) return false;
    object.setFileInfo({data, getScanMetaDataFileName(object.getScanId())});
    return true;
}

// --- spatial scans --------------------------------------------------------------------

int ScanDataRepository::createSpatialScan(const Uuid& id, const OctreeBuilderParameters&, ScanDataInterf& source)
{
    // The id must have been registered before, for example by addOrUpdateScan(). The check takes
    // the lock and releases it again.
    if (!isRegistered(id)) return IOMessages::NotFound;
    const int rows = source.rows(), cols = source.cols();
    if (rows <= 0 || cols <= 0) return IOMessages::NoContext;
    const PtSetObject* object = source.getPtSetObject();
    // The inverse of the object's placement brings global points back; without an object it is the
    // identity.
    const Mat4d<double> fromGlobal =
        (object ? object->calcTrafoTo(nullptr) : Mat4d<double>::identity()).affineInverse();
    GridCollector grid(rows, cols, fromGlobal);
    {
        PtDataAccessLock access(&source.ptDataAccess(), PtDataAccess::Read, 0);
        // Read access to the source is held for the walk only; from here on the collected copy is
        // used.
        if (const int result = source.runScanPtVisitor(grid, ScanDataInterf::AllPoints)) return result;
    }

    const String base = id.str();
    // The names follow from the id alone, so building the same scan again writes to the same
    // files.
    const std::filesystem::path dataFile = rawScansDirectory().path() / (base + L".cloud.scan").stringAnsi();
    const std::filesystem::path metaFile = rawScansDirectory().path() / (base + L".cloud.meta").stringAnsi();
    ScanFile::Meta meta;
    // A source without a point set gets default metadata; the id and the point cloud mark are set
    // in either case.
    if (const PointSet* pointSet = source.getPointSet()) meta = ScanFile::metaOf(*pointSet);
    meta.id = id;
    meta.pointCloud = true;

    std::error_code ec;
    // Used when either write or the index update fails, so that no half of the pair remains.
    const auto removeAll = [&] {
        std::filesystem::remove(dataFile, ec);
        std::filesystem::remove(metaFile, ec);
    };
    if (!writeFile(dataFile, [&](std::ostream& out) { return ScanFile::writeData(out, rows, cols, grid.records); }) ||
        !writeFile(metaFile, [&](std::ostream& out) { return ScanFile::writeMeta(out, meta); })) {
        removeAll();
        return IOMessages::CannotOpenWrite;
    }
    // Locked only now, so that other calls need not wait while the points are collected and
    // written.
    std::lock_guard lock(m_mutex);
    std::map<Uuid, Entry> changed = m_index;
    changed[id] = {String(kCloudKind), stored(dataFile), stored(metaFile)};
    if (!writeIndex(changed)) {
        removeAll();
        return IOMessages::CannotOpenWrite;
    }
    // Kept for unplacedPoints(); it describes the last spatial scan that was completed.
    m_unplaced = grid.unplaced;
    return IOMessages::Ok;
}

int ScanDataRepository::destroySpatialScan(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    // An unknown id, and a plain scan with recorded data, are left untouched and still give Ok.
    const auto it = m_index.find(id);
    // A spatial scan, or a registration whose files were never written.
    if (it == m_index.end() || (it->second.kind != String(kCloudKind) && !it->second.data.empty()))
        return IOMessages::Ok;
    std::error_code ec;
    // For a mere registration both paths are empty, and removing an empty path does nothing.
    std::filesystem::remove(resolved(it->second.data), ec);
    std::filesystem::remove(resolved(it->second.meta), ec);
    std::map<Uuid, Entry> changed = m_index;
    changed.erase(id);
    return writeIndex(changed) ? IOMessages::Ok : IOMessages::CannotOpenWrite;
}

bool ScanDataRepository::hasSpatialScan(const Uuid& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(id);
    // The kind alone is not enough; a data file must be recorded too, though it is not looked for
    // on disk.
    return it != m_index.end() && it->second.kind == String(kCloudKind) && !it->second.data.empty();
}

std::int64_t ScanDataRepository::unplacedPoints() const
{
    std::lock_guard lock(m_mutex);
    return m_unplaced;
}

// --- revisions ---------------------------------------------------------------

namespace {
std::string oneLine(const String& text)
{
    std::string s = text.stringAnsi();
    // Tabs separate the fields of the revision log and line ends its records, so inside a text
    // they become blanks.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}
} // namespace

bool ScanDataRepository::isOpen() const { return m_directory.exists(); }

bool ScanDataRepository::isReadOnly() const
{
    std::lock_guard lock(m_mutex);
    return m_readOnly;
}

bool ScanDataRepository::isVersioned() const
{
    std::lock_guard lock(m_mutex);
    return m_versioned;
}

void ScanDataRepository::setReadOnly(bool readOnly)
{
    std::lock_guard lock(m_mutex);
    m_readOnly = readOnly;
}

void ScanDataRepository::setVersioned(bool versioned)
{
    std::lock_guard lock(m_mutex);
    m_versioned = versioned;
}

int ScanDataRepository::commitUpdateNonInteractive(bool, bool, bool, const String& message, const String& application,
                                                   const OctreeBuilderParameters*)
{
    // The flags and the builder parameters have no effect here; the call only adds an update entry
    // to the log.
    return addRevision(false, message, application);
}

int ScanDataRepository::createBaseRevisionNonInteractive(const String& message, const String& application)
{
    return addRevision(true, message, application);
}

void ScanDataRepository::setProjectSaver(ProjectSaver saver)
{
    std::lock_guard lock(m_mutex);
    m_saver = std::move(saver);
}

// Saves the project through the saver, if one is set, and then appends a line to the revision log.
// A read-only or unversioned repository is refused before anything is saved, and an error from the
// saver is returned without a log entry.
int ScanDataRepository::addRevision(bool base, const String& message, const String& application)
{
    ProjectSaver saver;
    {
        std::lock_guard lock(m_mutex);
        if (m_readOnly || !m_versioned) return 5;
        // Copied under the lock, so that setProjectSaver() can replace the original while the copy
        // runs.
        saver = m_saver;
    }
    // The saver writes scan files through this repository: it runs without the lock.
    if (saver)
        if (const int result = saver()) return result;
    // Held from reading the log to writing it, so that two calls cannot take the same number.
    std::lock_guard lock(m_mutex);
    const std::filesystem::path log = m_directory.path() / std::filesystem::path(kRevisionsFile);
    std::string content;
    // The new number is the count of existing lines plus one: after three lines it is 4, and the
    // first revision is 1.
    int number = 1;
    {
        std::ifstream in(log, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // The old lines are collected because the log is written anew as a whole. Adding the
            // line end again also completes a last line that lacked one.
            content += line + '\n';
            ++number;
        }
    }
    content += std::to_string(number) + '\t' + (base ? "base" : "update") + '\t' + oneLine(application) + '\t' +
               oneLine(message) + '\n';
    return writeFile(log, [&content](std::ostream& out) { return static_cast<bool>(out << content); }) ? 0 : 171;
}

std::vector<ScanDataRepository::Revision> ScanDataRepository::revisions() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Revision> list;
    std::ifstream in(m_directory.path() / std::filesystem::path(kRevisionsFile), std::ios::binary);
    std::string line;
    // A missing log gives an empty list.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, application, message;
        std::getline(fields, number, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, application, '\t');
        // The message is the last field and takes the rest of the line.
        std::getline(fields, message);
        // A number that cannot be read becomes 0, and any kind other than "base" counts as an
        // update.
        list.push_back({std::atoi(number.c_str()), kind == "base", String::fromUtf8(application), String::fromUtf8(message)});
    }
    return list;
}

} // namespace Tamv6m2p4i30t0
