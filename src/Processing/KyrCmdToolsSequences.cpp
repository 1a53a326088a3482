// New sequences and their names, and the sequences of the model.
#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/SequenceVisitors.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "VekBase/File.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cwctype>
#include <set>
#include <string>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace KyrCmdTools {

namespace {

// Gives each new sequence a free numbered name and puts it into the model under that name.
// autoSequence creates the sequence, asks scanName for the name, and adds the timestamp, the
// recording path and the place in the default scans folder. scanName compares its candidates with
// the names sequenceNames gathers from the model; lowered brings both sides to one case. The
// lookups hold the model context's AllocMain lock while they walk the tree. An empty recording
// path stands for a live recording throughout.
constexpr int kHighestNumber = 999;

Tam::ModelContext* modelContext() { return Tam::Models::instance().context(-1); }

bool displayInHost()
{
    // Without an options object the answer is true, so new sequences are then still put into the
    // model.
    const SmartPtr<Options> options = PluginServices::opts();
    return !options || getOptionValue<bool>(*options, L"QuarnDisplay");
}

// The file's creation time in seconds since 1970 (its modification time where
// the file system keeps no creation time); false when it cannot be read.
bool creationTime(const String& path, std::uint64_t& seconds)
{
    struct statx info {};
    const std::string name = Vek_1_1::FileSystemItem::pathFromString(path).string();
    if (::statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
    // stx_mask reports what the file system really filled in, so the creation time is used only
    // when its bit is set. A stamp before 1970 becomes 0.
    const auto& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    seconds = stamp.tv_sec > 0 ? static_cast<std::uint64_t>(stamp.tv_sec) : 0;
    return true;
}

std::wstring lowered(const String& text)
{
    std::wstring s(text.c_str());
    // Folds one character at a time by the C locale's rules. Stored names and looked-up names must
    // both pass through here, or the set lookup in scanName misses.
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// The undecorated names (lower case) of every sequence and sequence scan of the model.
std::set<std::wstring> sequenceNames()
{
    std::set<std::wstring> names;
    Tam::AllocMain lock(modelContext());
    if (Tam::RootObject* root = Tam::Models::instance().theRoot(-1))
        for (const Vek_1_1::TamClass* cls : {Tam::Sequence::Class(), Tam::SequenceScan::Class()})
            root->classTypeVisitor(
                [&names](Tam::Object& object) {
                    // Decorated names would not match the plain "base-NN" candidates of scanName,
                    // so the decoration is taken off before the name is stored.
                    names.insert(lowered(Tam::Sequence::undecorateName(object.getName())));
                    return true;
                },
                cls, true);
    return names;
}

String baseNameOf(const String& path)
{
    return String(Vek_1_1::FileSystemItem::pathFromString(path).stem().wstring());
}

} // namespace

String fqcBaseName(const String& recordingPath)
{
    const std::filesystem::path folder = Vek_1_1::FileSystemItem::pathFromString(recordingPath).parent_path();
    // Takes the folder two levels above the file. For /data/Part123/run/a.rec that is "Part123",
    // whose 7 characters pass the length test; "Part1" with 5 gives "FQC".
    const std::wstring name = folder.parent_path().filename().wstring();
    return name.size() > 5 ? String(name) : String(L"FQC");
}

bool sequenceNameExists(const String& name)
{
    Tam::AllocMain lock(modelContext());
    Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    if (!root) return false;
    FindSequence find(name);
    find.walk(*root, Tam::Sequence::Class());
    // The scans are walked only when no sequence matched, so an earlier hit is kept.
    if (!find.found()) find.walk(*root, Tam::SequenceScan::Class());
    return find.found() != nullptr;
}

String scanName(const String& recordingPath)
{
    const bool live = recordingPath.isEmpty();
    // Without a project directory the name gets neither number nor decoration and is not checked
    // against the model.
    if (!hasProjectDirectory()) return live ? String(L"Scan") : Tam::Sequence::undecorateName(baseNameOf(recordingPath));
    const SmartPtr<Options> options = PluginServices::opts();
    String base = live                                                                        ? String(L"Scan")
                  : options && getOptionValue<bool>(*options, L"processFQC") ? fqcBaseName(recordingPath)
                                                                                          : Tam::Sequence::undecorateName(baseNameOf(recordingPath));
    // The base must be made valid before the search, so that the names tested are the ones that
    // will be given.
    makeValidName(base);
    // One walk over the model for all numbers (as many lookups of sequenceNameExists would give).
    const std::set<std::wstring> existing = sequenceNames();
    int highest = 0;
    // Keeps the highest number in use, not the first gap: with Scan-01 and Scan-03 present the
    // result is Scan-04. With none present it is Scan-01, and from 100 on the number simply takes
    // three digits.
    for (int n = 1; n <= kHighestNumber; ++n)
        if (existing.count(lowered(String::format(L"%ls-%02d", base.c_str(), n)))) highest = n;
    return Tam::Sequence::decorateName(String::format(L"%ls-%02d", base.c_str(), highest + 1));
}

SequencePtr autoSequence(const String& recordingPath, int loopInitMode)
{
    Tam::AllocMain lock(modelContext());
    const SequencePtr sequence(new Tam::Sequence());
    sequence->init(Tam::CreateType::Default, nullptr);
    sequence->setName(scanName(recordingPath));
    sequence->ObjectHideType(-1);
    sequence->inQUARN();
    sequence->loopInitMode(loopInitMode);
    // A live run passes an empty path and a replay may name a file that is gone; in both cases, or
    // when the time cannot be read, the timestamp is left alone.
    if (std::uint64_t seconds = 0; Vek_1_1::File::fromString(recordingPath).exists() && creationTime(recordingPath, seconds))
        sequence->timestamp(seconds);
    if (const auto recording =
            Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get())))
        recording->setFilePath(recordingPath);
    Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    if (displayInHost() && root)
        if (Tam::Object* folder = root->getDefaultScansFolder()) {
            // The new sequence is not added when the folder already has one of its name; the
            // observers are notified either way, and the caller gets the sequence in both cases.
            if (!folder->findChild(sequence->getName(), Tam::Sequence::Class()))
                folder->addChild(SmartPtr<Tam::Object>(sequence.get()), Tam::ChildFlag::Quiet | Tam::ChildFlag::KeepName);
            folder->notifyObservers(folder);
        }
    return sequence;
}

std::vector<SmartPtr<Tam::Object>> allSequences(bool withScans)
{
    std::vector<SmartPtr<Tam::Object>> list;
    Tam::AllocMain lock(modelContext());
    Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    if (!root) return list;
    // The list holds smart pointers, so its entries stay usable after the lock is released on
    // return. Plain sequences come first and scans after them, an order that jobSequences keeps
    // for its numbering.
    const auto collect = [&list](Tam::Object& object) {
        list.emplace_back(&object);
        return true;
    };
    root->classTypeVisitor(collect, Tam::Sequence::Class(), true);
    if (withScans) root->classTypeVisitor(collect, Tam::SequenceScan::Class(), true);
    return list;
}

} // namespace KyrCmdTools
