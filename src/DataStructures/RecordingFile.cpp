/*
 * Keeps the paths of a recording and its meta-data file and copies both files into the scan
 * repository on save. The data itself is never read here: loading only takes over the paths. One
 * atomic flag, set by init and cleared by loading or a completed save, decides whether a save has
 * work to do. File names in the repository derive from the parent's name, so the object has to
 * hang under its parent before they can be found.
 */
#include "src/DataStructures/RecordingFile.h"

#include "TamLib/ScanDataRepository.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/RepositoryFileName.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::File;
using Vek_1_1::String;
using Vek_1_1::TamClass;

namespace {
constexpr std::uint32_t kSequenceFlagsToken = 8;
constexpr std::uint32_t kProcessingStateMask = 0x0FFF0000;

// The processing state of `object` when it is a sequence; -1 for any other object.
long long processingStateOfSequence(const Object* object)
{
    const TamClass* sequence = TamClass::find(String(L"Sequence"));
    if (!object || !sequence || !object->getClassType()->isDerivedFrom(sequence)) return -1;
    return DeclaredAttr::get<std::uint32_t>(*object, kSequenceFlagsToken) & kProcessingStateMask;
}

// "a/scan.oni" becomes "a/scan.xml"; an empty path stays empty, so "no file" carries over to the
// meta data.
String withMetaDataExtension(const String& path)
{
    if (path.isEmpty()) return path;
    return String(std::string_view(File::fromString(path).replaceExtension(String(L"xml")).path().string()));
}

// Copies `source` to `target` when the source exists and the target does not.
void copyIfMissing(const String& source, const String& target)
{
    if (source.isEmpty() || target.isEmpty()) return;
    const File from = File::fromString(source);
    const File to = File::fromString(target);
    // An existing target is kept, so saving again copies nothing, and neither does a source that
    // already is the target.
    if (from.exists() && !to.exists()) from.copy(to);
}

// Runs Class() during static initialization, so the class record exists before its first use
// elsewhere.
[[maybe_unused]] const TamClass* const kRegistered = RecordingFile::Class();
} // namespace

TamClass* RecordingFile::Class()
{
    static Vek_1_1::ClassCreator<RecordingFile> record(String(L"RecordingFile"), FileDataObject::Class());
    return &record;
}
const TamClass* RecordingFile::getClassType() const { return Class(); }

const AttrTable& RecordingFile::attrTable()
{
    static const AttrTable table({
        {kObjectHideType, String(L"ObjectHideType"), AttrType::Int, AttrDefFlag::Hidden},
        {kExtension, String(L"extension"), AttrType::String, AttrDefFlag::Hidden},
        {kExtension + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void RecordingFile::init(int createType, const AttrContainer* source)
{
    {
        BlockUpdateObservers block;
        FileDataObject::init(createType, source);
        createAttributes(attrTable(), createType, source);
    }
    // NoSource makes a given source count as absent. A source of another class gets neither the
    // copied paths nor the defaults below.
    const auto* from = createType == CreateType::NoSource ? nullptr : dynamic_cast<const RecordingFile*>(source);
    if (from) {
        setFileInfo(from->getFileInfo());
    } else if (!source || createType == CreateType::NoSource) {
        setName(Class()->name());
        BlockUpdateObservers block;
        if (auto* a = dynamic_cast<Attr<int>*>(getAttribute(kObjectHideType))) a->assign(1);
        if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(kExtension))) a->assign(String(L"oni"));
    }
    // A copy counts as unsaved too, although it starts with the paths of its source.
    m_needsSave.store(true);
}

int RecordingFile::objectHideType() const { return DeclaredAttr::get<int>(*this, kObjectHideType); }
void RecordingFile::objectHideType(int value) { DeclaredAttr::set(*this, kObjectHideType, value); }
String RecordingFile::extension() const
{
    const String value = DeclaredAttr::get<String>(*this, kExtension);
    return value.isNull() ? String(L"") : value;
}
void RecordingFile::extension(const String& value) { DeclaredAttr::set(*this, kExtension, value); }

String RecordingFile::getFileName(const String& base, int mode) const
{
    const Object* parent = getParent();
    const ScanDataRepository* repository = findScanRepository();
    if (!parent || !repository) return String(L"");
    return repositoryFileName(*repository, parent->getName() + String(L".") + extension(), base, mode);
}

String RecordingFile::getFileNameOfMetaData(const String& base, int mode) const
{
    return withMetaDataExtension(getFileName(base, mode));
}

void RecordingFile::setFilePath(const String& path)
{
    setFileInfo({path, withMetaDataExtension(path)});
}

// The stored path goes first, so a recording still in its old place wins over the repository's
// copy.
bool RecordingFile::fileExists()
{
    if (File::fromString(getFileInfo().dataPath).exists()) return true;
    // Only a file that is there replaces the stored path: a recording on a drive
    // that is away for the moment keeps its path for when the drive is back.
    const String found = getFileName(String(L""), ScanDataRepository::Existing);
    if (found.isEmpty() || !File::fromString(found).exists()) return false;
    setFilePath(found);
    return true;
}

int RecordingFile::prepareLoad(FileInfo* info)
{
    if (!info) return 1;
    setFileInfo({info->dataPath, info->metaPath});
    // What comes from a project counts as saved; a later save to the same path then returns at
    // once.
    m_needsSave.store(false);
    *info = getFileInfo();
    return 0;
}

int RecordingFile::load(FileInfo* info)
{
    if (info) m_needsSave.store(false);
    return 0;
}

int RecordingFile::save(const FileInfo& info)
{
    // Taken before setFileInfo below replaces the paths: the copies must come from the old
    // location.
    const FileInfo current = getFileInfo();
    if (!m_needsSave.load()) {
        if (info.dataPath == current.dataPath) return 0;
        if (!getFileName(String(L""), ScanDataRepository::Existing).isEmpty()) return 0;
    }
    // State 0 ends the save with the flag unchanged, so a new recording is tried again next time.
    // A parent that is no sequence gives -1 and goes on to the copying.
    if (processingStateOfSequence(getParent()) == 0) return 0;
    copyIfMissing(current.dataPath, getFileName(String(L""), ScanDataRepository::ForWriting));
    copyIfMissing(current.metaPath, getFileNameOfMetaData(String(L""), ScanDataRepository::ForWriting));
    setFileInfo(info);
    m_needsSave.store(false);
    return 0;
}

} // namespace Tamv6m2p4i30t0
