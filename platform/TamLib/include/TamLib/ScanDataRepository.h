// The scan repository of a model context: a directory with a "RawScans"
// folder that holds the scans' files and the index of the scans it keeps.
//
// Scans: a point set is registered under an identifier (addOrUpdateScan);
// its scan object writes its data and metadata files into "RawScans"
// (PtSetObject::save), and the index records them under the identifier, so
// that a later process finds the scan by its identifier alone. The index is
// the text file "RawScans/scans.index", one line per scan: the identifier,
// its kind ("scan", or "cloud" for a spatial scan) and the two file names
// (relative to "RawScans" when inside it), tab-separated.
//
// Spatial scans: the scan of a point cloud registered under an identifier,
// built from a source interface that serves the points with their grid
// positions (createSpatialScan): a data file of the cloud's grid
// ("<identifier>.cloud.scan") and its metadata file. The host would also file
// the points into an octree index by the builder parameters it is given; this
// repository keeps the grid only and does not use them.
//
// Revisions: a versioned repository records each commit of the project in
// the text file "revisions.log", one line per revision: its number, its kind
// ("update", or "base" for a new base revision), the application and the
// message, tab-separated (tabs and line breaks in a text become blanks). A
// commit first saves the project through the saver the application set
// (setProjectSaver): the revision is recorded only once the project it names
// is on the disk.
//
// Every file is written whole or not at all, and is on the disk once its
// write returned (writeFile, DurableFile.h). All members may be
// called from any thread; the index is guarded by the repository's lock, file
// contents are written outside it.
#pragma once

#include "TamBase/Uuid.h"
#include "VekBase/File.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

class OctreeBuilderParameters;
class PointSet;
class PtSetObject;
class ScanDataInterf;

class ScanDataRepository {
public:
    static constexpr const wchar_t* kRawScansFolder = L"RawScans";
    static constexpr const wchar_t* kIndexFile = L"scans.index";
    enum Mode { Existing = 0, ForWriting = 1 };

    // Creates the directory and its "RawScans" folder when missing and reads the index there.
    explicit ScanDataRepository(std::filesystem::path directory);
    virtual ~ScanDataRepository();
    ScanDataRepository(const ScanDataRepository&) = delete;
    ScanDataRepository& operator=(const ScanDataRepository&) = delete;

    // The path of the file `name` in the repository directory: with
    // Mode::Existing only when the file exists, with Mode::ForWriting always.
    // Empty when there is no such file or `name` is not a plain file name.
    Vek_1_1::String getMiscFilePath(const Vek_1_1::String& name, int mode = Existing) const;
    // The same in the "RawScans" folder.
    Vek_1_1::String rawScanFilePath(const Vek_1_1::String& name, int mode = Existing) const;
    // The repository directory; null when it does not exist.
    const Vek_1_1::Directory* getDirectory() const;
    Vek_1_1::Directory rawScansDirectory() const;

    void informScanDeleted(const Uuid& scanId);
    std::vector<Uuid> deletedScans() const;
    // Removes the files and index entries of the scans reported deleted,
    // except those in `inUse` (still in the saved project): call once the
    // project that no longer holds them is saved, so that a kill before
    // leaves files the project still refers to. The list of deleted scans
    // is then empty. 0; 171 when the index cannot be written.
    int dropDeletedScans(const std::set<Uuid>& inUse);

    // --- scans ---------------------------------------------------------------
    // Keeps the scan of `pointSet` under `id` from now on (its files are
    // recorded once its scan object saves them). 0; 27 for a null point set,
    // 3 for a nil identifier, 171 when the index cannot be written.
    int addOrUpdateScan(const Vek_1_1::SmartPtr<PointSet>& pointSet, Uuid& id);
    bool isRegistered(const Uuid& id) const;
    // Writes the loaded grid of `data` and the header of `pointSet` into the
    // two files. 0; 27 when `data` is not loaded, 171 when a file cannot be
    // written (then neither file was changed).
    int writeScanFiles(const ScanDataInterf& data, const PointSet& pointSet, const std::filesystem::path& dataFile,
                       const std::filesystem::path& metaFile);
    // Records the two files under `id`. 0; 3 for a nil identifier, 171 when the index cannot be written.
    int recordScanFiles(const Uuid& id, const std::filesystem::path& dataFile, const std::filesystem::path& metaFile);
    // Gives `object` the file information the repository records for its
    // scan id; false (nothing changed) when it records no files for it.
    bool collectFileInformation(PtSetObject& object) const;
    // The full paths of the data and metadata files recorded for `id` (a scan
    // or a spatial scan); empty when none is recorded or the file is gone.
    Vek_1_1::String getRawScanFileName(const Uuid& id) const;
    Vek_1_1::String getScanMetaDataFileName(const Uuid& id) const;
    // The full paths of every file the index records (both kinds), whether
    // they exist or not.
    std::vector<std::filesystem::path> recordedFiles() const;
    // The data and metadata files recorded for `id`, whether they exist or
    // not; empty paths when none is recorded.
    std::pair<std::filesystem::path, std::filesystem::path> recordedFiles(const Uuid& id) const;
    // What reading the index found wrong, one text each naming the index
    // file: missing while "RawScans" holds scan files (the scans would be
    // lost), unreadable, or a line that names no scan (left out).
    std::vector<std::string> indexProblems() const;

    // --- spatial scans -------------------------------------------------------
    // Builds the spatial scan of the point cloud registered under `id` from
    // `source`, which must be loaded with the cloud's grid size: every point
    // its visitor walk delivers (mode 1, column and row information
    // requested) goes to its (column, row) of the grid, carried back into the
    // source's scan-object coordinates when the walk delivers global ones;
    // cells no point reaches hold the no-data record. 0; 3 when `id` is not registered,
    // 27 for an empty grid, the walk's failure, 171 when a file cannot be
    // written (nothing of the spatial scan is left then).
    int createSpatialScan(const Uuid& id, const OctreeBuilderParameters& parameters, ScanDataInterf& source);
    // Removes the spatial scan of `id` (its files and its index entry), or a
    // registration of `id` whose files were never written; 0, also when
    // there is none; 171 when the index cannot be written.
    int destroySpatialScan(const Uuid& id);
    bool hasSpatialScan(const Uuid& id) const;
    // The points the last createSpatialScan could not place (no grid position).
    std::int64_t unplacedPoints() const;

    // --- revisions -----------------------------------------------------------
    static constexpr const wchar_t* kRevisionsFile = L"revisions.log";
    struct Revision {
        int number = 0;
        bool base = false;
        Vek_1_1::String application;
        Vek_1_1::String message;
    };
    // Open while its directory exists; writable and versioned unless set otherwise.
    bool isOpen() const;
    bool isReadOnly() const;
    bool isVersioned() const;
    void setReadOnly(bool readOnly);
    void setVersioned(bool versioned);
    // Saves the project, its data files and its project file, on the thread
    // of the commit; 0, or the code that makes the commit fail. Without one a
    // commit records the revision alone.
    using ProjectSaver = std::function<int()>;
    void setProjectSaver(ProjectSaver saver);
    // Saves the project, then records a revision of the project's changes. The three flags (interactive
    // conflicts, keep locks, include new scans) and the octree-builder
    // parameters are the host's; this repository records the revision alone.
    // 0; 5 when the repository is read-only or not versioned, the saver's
    // code when the project cannot be saved, 171 when the log cannot be
    // written.
    int commitUpdateNonInteractive(bool interactive, bool keepLocks, bool includeNew, const Vek_1_1::String& message,
                                   const Vek_1_1::String& application, const OctreeBuilderParameters* parameters);
    // Records a new base revision; results as commitUpdateNonInteractive.
    int createBaseRevisionNonInteractive(const Vek_1_1::String& message, const Vek_1_1::String& application);
    // The recorded revisions, oldest first.
    std::vector<Revision> revisions() const;

protected:
    // Writes `target` whole: `content` writes into a part file that replaces
    // the target only when complete. False when it cannot be written; then
    // no part of it is left.
    virtual bool writeFile(const std::filesystem::path& target, const std::function<bool(std::ostream&)>& content);

private:
    struct Entry {
        Vek_1_1::String kind;
        std::filesystem::path data;  // relative to RawScans when inside it
        std::filesystem::path meta;
    };
    void readIndex();
    // Writes the index with `changed` in place of the current one; false (index unchanged) on failure.
    bool writeIndex(const std::map<Uuid, Entry>& changed);
    std::filesystem::path stored(const std::filesystem::path& file) const;
    std::filesystem::path resolved(const std::filesystem::path& file) const;
    Vek_1_1::String existingFile(const Uuid& id, bool data) const;

    Vek_1_1::Directory m_directory;
    mutable std::mutex m_mutex;
    std::vector<Uuid> m_deleted;
    std::map<Uuid, Entry> m_index;
    std::vector<std::string> m_indexProblems;
    std::int64_t m_unplaced = 0;
    bool m_readOnly = false;
    bool m_versioned = true;
    ProjectSaver m_saver;

    int addRevision(bool base, const Vek_1_1::String& message, const Vek_1_1::String& application);
};

} // namespace Tamv6m2p4i30t0
