// The scan files of a scan object: where they are, saving them and taking
// the points back from them.
#include "ScanFile.h"

#include "TamLib/IOMessages.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Attribute tokens under which the object keeps the two paths of its FileInfo.
constexpr std::uint32_t kDataPath = 7;
constexpr std::uint32_t kMetaPath = 8;

String stringAttr(const AttrContainer& c, std::uint32_t token)
{
    // A missing attribute and one of another type both give null here, and so an empty text.
    auto* a = dynamic_cast<Attr<String>*>(c.getAttribute(token));
    return a ? a->value() : String(L"");
}

void setStringAttr(AttrContainer& c, std::uint32_t token, const String& value)
{
    // The value is dropped without a report if the object has no string attribute under this
    // token.
    if (auto* a = dynamic_cast<Attr<String>*>(c.getAttribute(token))) a->setValue(value);
}

bool isFile(const std::filesystem::path& file)
{
    std::error_code ec;
    // The overload with an error code does not throw, so a path that cannot be examined simply
    // counts as no file.
    return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

// The metadata file beside a data file.
std::filesystem::path metaBeside(std::filesystem::path data)
{
    // Works on its own copy and swaps only the last extension: for "x.cloud.scan" the part
    // "x.cloud" stays.
    return data.replace_extension(String(ScanFile::kMetaExtension).stringAnsi());
}

} // namespace

PtSetObject::FileInfo PtSetObject::getFileInfo() const
{
    return {stringAttr(*this, kDataPath), stringAttr(*this, kMetaPath)};
}

void PtSetObject::setFileInfo(const FileInfo& info)
{
    setStringAttr(*this, kDataPath, info.dataPath);
    setStringAttr(*this, kMetaPath, info.metaPath);
}

String PtSetObject::getFileNameBase() const
{
    String text = getScanId().toShortString();
    std::wstring shortId;
    // The '=' signs are left out of the file name: name "S1" with the short id "ab==" gives
    // "S1-ab".
    for (wchar_t ch : text.view())
        if (ch != L'=') shortId += ch;
    return getName() + L"-" + String(shortId);
}

namespace {

String scanFileName(const PtSetObject& object, const String& base, int mode, const wchar_t* extension)
{
    const String name = object.getFileNameBase() + extension;
    // A repository decides the place alone; the base folder matters only for an object without
    // one.
    if (const ScanDataRepository* repository = object.findScanRepository())
        return repository->rawScanFilePath(name, mode);
    if (base.isEmpty()) return String(L"");
    const Vek_1_1::File file = Vek_1_1::Directory::fromString(base).file(name);
    // In Existing mode a file that is not there gives an empty text; in other modes the path is
    // returned for a file yet to be written.
    if (file.isEmpty() || (mode == ScanDataRepository::Existing && !file.exists())) return String(L"");
    return file.getFullPath();
}

} // namespace

String PtSetObject::getFileName(const String& base, int mode) const
{
    return scanFileName(*this, base, mode, ScanFile::kDataExtension);
}

String PtSetObject::getFileNameOfMetaData(const String& base, int mode) const
{
    return scanFileName(*this, base, mode, ScanFile::kMetaExtension);
}

int PtSetObject::save(FileInfo* info)
{
    // Both target paths must be given by the caller. The checks below also need a point set,
    // loaded data and a repository, and nothing has been written when one is missing.
    if (!info || info->dataPath.isEmpty() || info->metaPath.isEmpty()) return IOMessages::NoContext;
    const SmartPtr<ScanDataXYZ> pointSet = getPointSet();
    const SmartPtr<ScanDataInterf> data = getScanDataInterf();
    ScanDataRepository* repository = findScanRepository();
    if (!pointSet || !data || !data->isLoaded() || !repository) return IOMessages::NoContext;
    const std::filesystem::path dataFile = Vek_1_1::FileSystemItem::pathFromString(info->dataPath);
    const std::filesystem::path metaFile = Vek_1_1::FileSystemItem::pathFromString(info->metaPath);
    {
        // Read access lasts only while the points are written out and ends before the index is
        // touched.
        PtDataAccessLock access(&data->ptDataAccess(), PtDataAccess::Read, 0);
        if (const int result = repository->writeScanFiles(*data, *pointSet, dataFile, metaFile)) return result;
    }
    if (const int result = repository->recordScanFiles(pointSet->getUuid(), dataFile, metaFile)) {
        // Files the index does not name could not be found through it again, so they are removed.
        // Errors while removing are ignored and the first failure is returned.
        std::error_code ec;
        std::filesystem::remove(dataFile, ec);
        std::filesystem::remove(metaFile, ec);
        return result;
    }
    // The object takes over the new files only after both steps succeeded; after a failure it is
    // still marked as modified and keeps its old paths.
    data->setStoredFile(dataFile);
    pointSet->setModified(false);
    setFileInfo(*info);
    rememberScanId();
    return IOMessages::Ok;
}

std::pair<std::filesystem::path, std::filesystem::path> PtSetObject::storedFiles() const
{
    std::filesystem::path file, meta;
    if (const ScanDataRepository* repository = findScanRepository()) {
        // The repository's index is asked first, by scan id.
        file = Vek_1_1::FileSystemItem::pathFromString(repository->getRawScanFileName(getScanId()));
        meta = Vek_1_1::FileSystemItem::pathFromString(repository->getScanMetaDataFileName(getScanId()));
    }
    // Without a data file from the index both paths come from the object's attributes, so that
    // data and metadata belong to the same source. The returned paths may still name files that do
    // not exist.
    if (!isFile(file)) {
        const FileInfo info = getFileInfo();
        file = Vek_1_1::FileSystemItem::pathFromString(info.dataPath);
        meta = Vek_1_1::FileSystemItem::pathFromString(info.metaPath);
    }
    return {file, meta};
}

bool PtSetObject::isPointCloud() const
{
    // A point set in memory decides; only without one is the metadata file read, and an unreadable
    // one counts as no point cloud.
    if (const SmartPtr<ScanDataXYZ> pointSet = getPointSet()) return pointSet->isPointCloud();
    const std::filesystem::path meta = storedFiles().second;
    ScanFile::Meta header;
    return isFile(meta) && ScanFile::readMeta(meta, header) == IOMessages::Ok && header.pointCloud;
}

int PtSetObject::loadData(std::int64_t numPoints)
{
    const SmartPtr<ScanDataInterf> data = getScanDataInterf();
    // Data that is loaded or knows its stored points loads itself, without a search for files.
    if (data && (data->isLoaded() || data->hasStoredPoints())) return data->load(numPoints);
    const auto [file, meta] = storedFiles();
    // With no file to read, existing data reports its own result.
    if (!isFile(file)) return data ? data->load(numPoints) : IOMessages::NoContext;
    SmartPtr<ScanDataXYZ> pointSet = getPointSet();
    ScanFile::Meta header;
    // Metadata is optional here: if it is missing or unreadable, the points are loaded all the
    // same.
    if (isFile(meta) && ScanFile::readMeta(meta, header) == IOMessages::Ok) {
        if (!pointSet) {
            // The scanner type and storage factor are needed to construct the set, so one is
            // created only when the header could be read.
            pointSet = SmartPtr<ScanDataXYZ>(new ScanDataXYZ(header.scannerType, header.storageFactor));
            setPointSet(pointSet);
        }
        ScanFile::applyMeta(header, *pointSet);
    }
    const SmartPtr<ScanDataInterf> stored(new ScanDataInterf(file));
    // Attached before loading, so the object keeps this data even if load() returns an error.
    setScanDataInterf(stored);
    return stored->load(numPoints);
}

int PtSetObject::setScanDescription(const ScanObjectDesc& desc)
{
    const SmartPtr<ScanDataXYZ> pointSet = getPointSet();
    if (!pointSet) return IOMessages::NoContext;
    pointSet->setDescription(desc);
    return IOMessages::Ok;
}

int PtSetObject::takeScanFromDescription()
{
    const SmartPtr<ScanDataXYZ> pointSet = getPointSet();
    if (!pointSet) return IOMessages::NoContext;
    const String name = pointSet->description().fileName;
    std::filesystem::path file = Vek_1_1::FileSystemItem::pathFromString(name);
    // A bare file name is one of the repository's raw scans; a path with folders
    // is taken as it stands (a project opened by a relative path hands those out).
    if (!file.is_absolute() && !file.has_parent_path())
        if (const ScanDataRepository* repository = findScanRepository())
            file = Vek_1_1::FileSystemItem::pathFromString(
                repository->rawScanFilePath(name, ScanDataRepository::Existing));
    // The name is tested as well as the file, because an empty name must not pass through the
    // repository lookup.
    if (name.isEmpty() || !isFile(file)) return IOMessages::NoContext;
    int rows = 0, cols = 0;
    // Reading the size tests the data file before the point set is changed; the numbers themselves
    // are not used further.
    if (const int result = ScanFile::readDataSize(file, rows, cols)) return result;
    const std::filesystem::path meta = metaBeside(file);
    ScanFile::Meta header;
    if (isFile(meta) && ScanFile::readMeta(meta, header) == IOMessages::Ok) {
        // The description already set on the point set is put into the header first, so that
        // applying the header does not bring in the one from the file.
        header.description = pointSet->description();
        ScanFile::applyMeta(header, *pointSet);
    }
    // Only the file is attached here; the points are not loaded yet.
    pointSet->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataInterf(file)));
    // The metadata path stays empty when no such file lies beside the data.
    setFileInfo({String(file.string()), isFile(meta) ? String(meta.string()) : String(L"")});
    return IOMessages::Ok;
}

} // namespace Tamv6m2p4i30t0
