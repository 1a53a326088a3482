// The ".feas" and ".trgs" files of the feature and target containers.
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Targets.h"

#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "VekBase/TamClass.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace fs = std::filesystem;

namespace {

// Stands for the sequence scan of the processing pipeline where none is registered.
class ScanStub : public Object {
public:
    // The record is a function-local static, so it is built on the first call and later calls
    // return the same address. ReleaseModeUnderASequenceScan calls this only when TamClass::find
    // knows no class of that name, so a registered scan class is used in preference.
    static Vek_1_1::TamClass* Class()
    {
        static Vek_1_1::ClassCreator<ScanStub> record(String(L"SequenceScan"), Object::Class());
        return &record;
    }
    const Vek_1_1::TamClass* getClassType() const override { return Class(); }
};

// Creates the object through its class record, so the caller may pick the class at run time, as
// the release test does with the scan class. The object is initialised before it gets its name.
SmartPtr<Object> newObject(const Vek_1_1::TamClass* cls, const wchar_t* name)
{
    SmartPtr<Object> o = cls->create().cast<Object>();
    o->init();
    o->setName(String(name));
    return o;
}

std::vector<std::uint8_t> fileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header and the records of a ".feas" file, the records sorted: the
// container's order is free, so two files of the same features compare equal.
std::vector<std::uint8_t> featureFileContent(const fs::path& p)
{
    // Eight header bytes are followed by records of 112 bytes each. A file that does not fit this
    // layout is returned as it is, so a damaged file compares byte for byte and the loop below
    // never reads past the end.
    constexpr std::size_t kHeader = 8, kRecord = 112;
    const std::vector<std::uint8_t> bytes = fileBytes(p);
    if (bytes.size() < kHeader || (bytes.size() - kHeader) % kRecord != 0) return bytes;
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t at = kHeader; at < bytes.size(); at += kRecord)
        records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
    std::sort(records.begin(), records.end());
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + kHeader);
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Replaces the whole content of the file. An output stream creates no folders, so the parent
// folder has to exist already.
void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The feature records as byte strings in sorted order, so two containers compare equal whatever
// order they hold their features in. The length is passed on explicitly because records contain
// zero bytes.
std::vector<std::string> sortedRecords(const Features& c)
{
    std::vector<std::string> out;
    FeatureDataPackage p;
    for (const auto& f : c.featuresOf([](Feature*) { return true; })) {
        f->getData(p);
        out.emplace_back(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each test gets its own folder, model context and a container "Scan1" holding one feature and one
// target field. The container's name becomes the stem of the file names, as in "Scan1.feas".
class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders. Whatever already lies in the folder is removed first, because several
        // tests check that a file is absent or was not rewritten.
        dir = fs::temp_directory_path() /
              ("kyr_records_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        context = Models::instance().context(Models::instance().addContext());
        // A container finds its repository through the tree it hangs in. The repository and the
        // parent must both be in place before a file name is asked for; without either of them the
        // name is empty.
        context->setScanRepository(std::make_unique<ScanDataRepository>(dir));
        sequence = newObject(Container::Class(), L"Scan1");
        context->theRoot()->addChild(sequence);
        features = Features::createField(String(L"Features"));
        targets = Targets::createField(String(L"Targets"));
        sequence->addField(features, String(L"features"));
        sequence->addField(targets, String(L"targets"));
    }
    void TearDown() override
    {
        // Expects the sequence directly below the root, so a test that moves it elsewhere has to
        // put it back before it ends.
        context->theRoot()->rmChild(sequence.get());
        fs::remove_all(dir);
    }

    // Takes the path the container itself would write to. The path is fixed at this moment, so it
    // can also be handed to a container without a parent, which could not work out a name of its
    // own.
    FileDataObject::FileInfo info(const RecordFileObject& c) const
    {
        return {c.getFileName(String(dir.wstring()), ScanDataRepository::ForWriting), String(L"")};
    }

    // Adds targets and features whose {frame, target} pairs differ as long as targetCount divides
    // featureCount. With 100000 features and 2000 targets there are 50 frames: features 0 to 49
    // see target 0 in frames 0 to 49, feature 50 starts target 1 at frame 0. Features need at
    // least one target, since the target index is taken modulo targetCount.
    void fill(std::size_t featureCount, std::size_t targetCount)
    {
        // The fixed seed repeats the same coordinates in each run, while the ids are generated
        // anew. Expected values must therefore not depend on an id.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-100, 100);
        std::vector<Uuid> frames(std::max<std::size_t>(1, featureCount / std::max<std::size_t>(1, targetCount)));
        for (Uuid& f : frames) f = Uuid::generate();
        for (std::size_t t = 0; t < targetCount; ++t) {
            SmartPtr<Target> target(new Target());
            target->init();
            // The elements of a braced list are evaluated from left to right, so the coordinates
            // draw their numbers in a defined order.
            target->position({u(rng), u(rng), u(rng)});
            target->color({0.25f, 0.5f, 1.0f});
            target->flags(0x1);
            targets->add(target);
        }
        for (std::size_t i = 0; i < featureCount; ++i) {
            SmartPtr<Feature> f(new Feature());
            f->init();
            f->frame(frames[i % frames.size()]);
            f->target(targets->get(static_cast<std::uint32_t>(i / frames.size() % targetCount))->id());
            f->position({u(rng), u(rng)});
            f->positionLin({u(rng), u(rng)});
            f->position3D({u(rng), u(rng), u(rng)});
            f->flags(0x5);
            f->cam(static_cast<unsigned>(i % 2));
            // A key that is already held would be refused here. The fatal assertion returns from
            // the enclosing function, which is why fill must return void.
            ASSERT_TRUE(features->add(f)) << i;
        }
    }

    fs::path dir;
    ModelContext* context = nullptr;
    SmartPtr<Object> sequence;
    SmartPtr<Features> features;
    SmartPtr<Targets> targets;
};

} // namespace

TEST_F(RecordFiles, FileNamesStayInTheRepository)
{
    // A folder that does not exist. It only serves to show when the caller's folder is used and
    // when the repository's own folders win.
    const String given(dir.wstring() + L"/given");
    using M = ScanDataRepository::Mode;
    EXPECT_EQ(features->getFileName(given, M::ForWriting), String((dir / "Scan1.feas").wstring()));
    // With no file on disk, the search for an existing file falls back to the given folder. The
    // next lines create candidates from the weakest to the strongest: a file in RawScans beats the
    // fallback, and one directly in the repository beats RawScans.
    EXPECT_EQ(targets->getFileName(given, M::Existing), String(dir.wstring() + L"/given/Scan1.trgs"));
    writeBytes(dir / "RawScans" / "Scan1.trgs", {});
    EXPECT_EQ(targets->getFileName(given, M::Existing), String((dir / "RawScans" / "Scan1.trgs").wstring()));
    writeBytes(dir / "Scan1.trgs", {});
    EXPECT_EQ(targets->getFileName(given, M::Existing), String((dir / "Scan1.trgs").wstring()));

    // The stem comes from the object's name, so a name with a separator, a parent step or a drive
    // colon could lead out of the repository. Both modes answer with an empty path instead of a
    // repaired one.
    for (const wchar_t* unsafe : {L"../../etc/x", L"a/b", L"a\\b", L"c:x", L"/abs"}) {
        sequence->setName(String(unsafe));
        EXPECT_TRUE(features->getFileName(given, M::ForWriting).isEmpty()) << String(unsafe).stringAnsi();
        EXPECT_TRUE(features->getFileName(given, M::Existing).isEmpty()) << String(unsafe).stringAnsi();
    }

    SmartPtr<Features> loose = Features::createField(String(L"Features"));
    EXPECT_TRUE(loose->getFileName(given, M::ForWriting).isEmpty());  // no parent
    // This container has a usable name but is not in the tree of any context, so the missing
    // repository alone makes the names empty.
    SmartPtr<Object> outside = newObject(Container::Class(), L"Elsewhere");
    outside->addField(loose, String(L"features"));
    EXPECT_TRUE(loose->getFileName(given, M::ForWriting).isEmpty());  // no repository
    EXPECT_TRUE(loose->getFileNameOfMetaData(given, M::ForWriting).isEmpty());
}

TEST_F(RecordFiles, RoundTripOfManyFeaturesAndTargets)
{
    fill(100000, 2000);
    const auto fi = info(*features), ti = info(*targets);
    ASSERT_EQ(features->save(&fi), 0);
    ASSERT_EQ(targets->save(&ti), 0);
    const fs::path feas(fi.dataPath.stringAnsi()), trgs(ti.dataPath.stringAnsi());
    // That is 11200008 bytes for the features and 160008 for the targets; nothing follows the last
    // record.
    EXPECT_EQ(fs::file_size(feas), 8u + 100000u * 112u);
    EXPECT_EQ(fs::file_size(trgs), 8u + 2000u * 80u);
    const auto head = fileBytes(trgs);
    // Two little-endian 32-bit numbers: the format tag 0x000FA001 and the count 2000, which is
    // 0x7D0.
    EXPECT_EQ(std::vector<std::uint8_t>(head.begin(), head.begin() + 8),
              (std::vector<std::uint8_t>{0x01, 0xA0, 0x0F, 0x00, 0xD0, 0x07, 0x00, 0x00}));

    SmartPtr<Features> f2 = Features::createField(String(L"Features"));
    SmartPtr<Targets> t2 = Targets::createField(String(L"Targets"));
    EXPECT_EQ(f2->load(&fi), 1);
    EXPECT_EQ(t2->load(&ti), 1);
    // Features are compared as sorted records because their order is free. Targets are compared
    // index by index, because their order is part of what the file keeps.
    EXPECT_EQ(sortedRecords(*f2), sortedRecords(*features));
    ASSERT_EQ(t2->size(), targets->size());
    for (std::uint32_t i = 0; i < t2->size(); ++i) {
        TargetDataPackage a, b;
        EXPECT_EQ(t2->get(i)->getData(a).bytes, targets->get(i)->getData(b).bytes);
    }
    EXPECT_TRUE(t2->equal(targets.get(), 1e-12));
    EXPECT_EQ(f2->fileChecksum(), features->fileChecksum());
    EXPECT_EQ(t2->fileChecksum(), targets->fileChecksum());
    // Shows that loading also fills the lookup by target: fill gave each target 50 features, one
    // per frame.
    EXPECT_EQ(f2->featuresOfTarget(targets->get(0u)->id()).size(), features->featuresOfTarget(targets->get(0u)->id()).size());
}

// Records that repeat a key {frame, target, camera} or have no frame: the
// first record of a key is kept, the others are dropped from every lookup.
TEST_F(RecordFiles, RepeatedKeysAndNilUuidsLoadOnce)
{
    // Two frames and two targets, so the four features use up all four pairs.
    fill(4, 2);
    const auto fi = info(*features);
    ASSERT_EQ(features->save(&fi), 0);
    const fs::path feas(fi.dataPath.stringAnsi());
    std::vector<std::uint8_t> bytes = fileBytes(feas);
    ASSERT_EQ(bytes.size(), 8u + 4u * 112u);
    // The second record spans bytes 120 to 231. Byte 48 within it belongs to the position, so the
    // flip leaves the key alone and makes the copy distinguishable from the record that must
    // survive.
    std::vector<std::uint8_t> repeated(bytes.begin() + 8 + 112, bytes.begin() + 8 + 224);  // the second record
    repeated[48] ^= 0x40;                                                                   // another x, same key
    std::vector<std::uint8_t> nil(112, 0);
    bytes.insert(bytes.end(), repeated.begin(), repeated.end());
    bytes.insert(bytes.end(), nil.begin(), nil.end());
    bytes.insert(bytes.end(), repeated.begin(), repeated.end());
    // The low byte of the count. Four saved records, two repeats and one all-zero record make
    // seven; the loader compares the count with the file size, so both have to grow together.
    bytes[4] = 7;
    writeBytes(feas, bytes);

    SmartPtr<Features> loaded = Features::createField(String(L"Features"));
    ASSERT_EQ(loaded->load(&fi), 1);
    EXPECT_EQ(loaded->size(), 4u);
    EXPECT_EQ(sortedRecords(*loaded), sortedRecords(*features));
    // Adds up the lookups over all targets and all frames. A dropped record that was still listed
    // in one of the two indexes would push its sum above 4.
    std::size_t byTarget = 0, byFrame = 0;
    std::set<Uuid> frames;
    for (std::uint32_t i = 0; i < targets->size(); ++i) byTarget += loaded->featuresOfTarget(targets->get(i)->id()).size();
    for (const auto& f : features->featuresOf([](Feature*) { return true; })) frames.insert(f->frame());
    for (const Uuid& f : frames) byFrame += loaded->featuresOfFrame(f).size();
    EXPECT_EQ(byTarget, 4u);
    EXPECT_EQ(byFrame, 4u);
}

// A large file whose records repeat keys throughout (a repeat of a repeat
// included) and hold records without a frame: loaded in one go, it gives the
// container that adding its records one at a time in the file's order gives,
// in the same order and with the same lookups.
TEST_F(RecordFiles, LargeFileLoadsAsItsRecordsAddedOneByOne)
{
    fill(90000, 1500);
    const auto fi = info(*features);
    ASSERT_EQ(features->save(&fi), 0);
    const fs::path feas(fi.dataPath.stringAnsi());
    const std::vector<std::uint8_t> saved = fileBytes(feas);
    std::mt19937 rng(9);
    // Keeps the saved header; its tag stays valid and only the count is replaced further down.
    std::vector<std::uint8_t> bytes(saved.begin(), saved.begin() + 8);
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t at = 8; at < saved.size(); at += 112) {
        records.emplace_back(saved.begin() + static_cast<std::ptrdiff_t>(at), saved.begin() + static_cast<std::ptrdiff_t>(at + 112));
        if (records.size() % 9 == 0) {  // an earlier key again, with another position
            // Copied out before the push, which may move the vector's storage. The pick can itself
            // be an earlier repeat, and flipping the same bit again then brings back the original
            // byte, so exact duplicates may occur as well.
            std::vector<std::uint8_t> repeat = records[rng() % records.size()];
            repeat[56] ^= 0x10;
            records.push_back(repeat);
        }
        if (records.size() % 5000 == 0) records.emplace_back(112, 0);
    }
    for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    const auto count = static_cast<std::uint32_t>(records.size());
    // Bytes 0 to 3 keep the tag; the count behind them must match the records appended above or
    // the load is refused.
    std::memcpy(bytes.data() + 4, &count, 4);
    writeBytes(feas, bytes);

    SmartPtr<Features> loaded = Features::createField(String(L"Features"));
    ASSERT_EQ(loaded->load(&fi), 1);
    SmartPtr<Features> added = Features::createField(String(L"Features"));
    for (const auto& r : records) {
        FeatureDataPackage p;
        std::memcpy(p.bytes.data(), r.data(), 112);
        SmartPtr<Feature> f(new Feature());
        f->init();
        f->setData(p);
        // The result is not checked, as repeated keys and records without a frame are meant to be
        // turned away here. The size comparison below makes sure that some really were.
        added->add(f);
    }
    ASSERT_EQ(loaded->size(), added->size());
    ASSERT_LT(loaded->size(), records.size());
    const auto record = [](const Feature* f) {
        FeatureDataPackage p;
        f->getData(p);
        return std::string(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    };
    // Inside this lambda fs is the parameter and hides the namespace alias for std::filesystem.
    const auto recordsOf = [&](const std::vector<SmartPtr<Feature>>& fs) {
        std::vector<std::string> out;
        for (const auto& f : fs) out.push_back(record(f.get()));
        return out;
    };
    std::set<Uuid> frames, targetIds;
    // Both sizes were found equal above, so the index is valid in both containers. The comparison
    // is by position, so a different order fails even when the set of records is the same.
    for (std::uint32_t i = 0; i < added->size(); ++i) {
        ASSERT_EQ(record(loaded->get(i)), record(added->get(i))) << i;
        frames.insert(added->get(i)->frame());
        targetIds.insert(added->get(i)->target());
    }
    // The lists are compared unsorted: the order within each lookup has to agree too.
    for (const Uuid& f : frames) ASSERT_EQ(recordsOf(loaded->featuresOfFrame(f)), recordsOf(added->featuresOfFrame(f)));
    for (const Uuid& t : targetIds) ASSERT_EQ(recordsOf(loaded->featuresOfTarget(t)), recordsOf(added->featuresOfTarget(t)));
}

TEST_F(RecordFiles, UnchangedRecordsLeaveTheFileUntouchedAndReorderedTargetsRewriteTheirs)
{
    fill(300, 30);
    const auto fi = info(*features), ti = info(*targets);
    ASSERT_EQ(features->save(&fi), 0);
    ASSERT_EQ(targets->save(&ti), 0);
    const fs::path feas(fi.dataPath.stringAnsi()), trgs(ti.dataPath.stringAnsi());
    // A day in the past is far beyond the resolution of file times, so any rewrite shows as a
    // changed time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(feas, old);
    fs::last_write_time(trgs, old);
    struct stat before{};
    ::stat(feas.c_str(), &before);

    ASSERT_EQ(features->save(&fi), 0);
    ASSERT_EQ(targets->save(&ti), 0);
    // Both saves reported success, yet neither file was written, because the records still match
    // the ones saved last.
    EXPECT_EQ(fs::last_write_time(feas), old);
    EXPECT_EQ(fs::last_write_time(trgs), old);

    // The same records in another order: only the target checksum sees it.
    SmartPtr<Target> first(targets->get(0u));
    // The smart pointer keeps the target alive while no container holds it. Adding it again puts
    // it in a different place, which changes the order of the records but not their content.
    targets->remove(first);
    targets->add(first);
    SmartPtr<Feature> some(features->get(0u));
    features->remove(some);
    features->add(some);
    const auto trgsBefore = fileBytes(trgs);
    ASSERT_EQ(features->save(&fi), 0);
    ASSERT_EQ(targets->save(&ti), 0);
    EXPECT_EQ(fs::last_write_time(feas), old);
    EXPECT_NE(fs::last_write_time(trgs), old);
    EXPECT_NE(fileBytes(trgs), trgsBefore);
    struct stat after{};
    ::stat(feas.c_str(), &after);
    // The same inode means the file was not swapped for a new one either, which a comparison of
    // times alone could miss.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Unchanged records saved under another name are written there.
    FileDataObject::FileInfo elsewhere{String((dir / "copy.feas").wstring()), String(L"")};
    // Being unchanged is not enough to skip a save; the path has to be the one the records were
    // saved to. The copy may list the features in another order than the older file, hence the
    // comparison by sorted content.
    ASSERT_EQ(features->save(&elsewhere), 0);
    EXPECT_EQ(featureFileContent(dir / "copy.feas"), featureFileContent(feas));
}

TEST_F(RecordFiles, DamagedFilesAreRejectedAndChangeNothing)
{
    fill(0, 5);
    const auto ti = info(*targets);
    ASSERT_EQ(targets->save(&ti), 0);
    const fs::path trgs(ti.dataPath.stringAnsi());
    const auto good = fileBytes(trgs);

    SmartPtr<Targets> held = Targets::createField(String(L"Targets"));
    // Loading starts from a container that already holds two targets. Afterwards it is emptied and
    // given one target that it shares with the fixture's container, so the checks below can
    // recognise that very object.
    for (int i = 0; i < 2; ++i) {
        SmartPtr<Target> t(new Target());
        t->init();
        held->add(t);
    }
    ASSERT_EQ(held->load(&ti), 1);
    held->reset();
    held->add(SmartPtr<Target>(targets->get(0u)));
    // Taken after a successful load. A rejected file must not move it, or a later save could
    // wrongly take the file for up to date.
    const std::uint32_t checksum = held->fileChecksum();

    // Overwrites the count in bytes 4 to 7 and leaves the tag and the five records as they are.
    auto withCount = [&](std::uint32_t n) {
        auto b = good;
        std::memcpy(b.data() + 4, &n, 4);
        return b;
    };
    auto badTag = good;
    badTag[0] = 0x02;
    auto truncated = good;
    // 288 bytes: the header, three whole records and half of a fourth. The header still announces
    // five, and the message counts only the whole ones.
    truncated.resize(8 + 3 * 80 + 40);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Each file breaks a different check. The largest 32-bit count is measured against the five
    // records present, and the three-byte file ends before its tag is complete.
    for (const Case& c : {Case{"bad tag", badTag, "wrong format tag 0x000FA002"},
                          Case{"truncated", truncated, "announces 5 records but holds 3"},
                          Case{"oversized count", withCount(0xFFFFFFFF), "announces 4294967295 records but holds 5"},
                          Case{"no header", {0x01, 0xA0, 0x0F}, "too short for its header"}}) {
        writeBytes(trgs, c.bytes);
        EXPECT_EQ(held->load(&ti), 0) << c.what;
        EXPECT_EQ(held->size(), 1u) << c.what;
        // Compares pointers, not content: a rejected load must leave the held object itself in
        // place.
        EXPECT_EQ(held->get(0u), targets->get(0u)) << c.what;
        EXPECT_EQ(held->fileChecksum(), checksum) << c.what;
        EXPECT_NE(held->lastFileError().find(c.message), std::string::npos) << c.what << ": " << held->lastFileError();
        EXPECT_NE(held->lastFileError().find(trgs.string()), std::string::npos) << c.what;
    }

    // A count below the number of records present is accepted, and the surplus is not read. The
    // successful load also clears the error text left by the last rejected file.
    writeBytes(trgs, withCount(0));
    EXPECT_EQ(held->load(&ti), 1);
    EXPECT_EQ(held->size(), 0u);
    EXPECT_TRUE(held->lastFileError().empty());

    FileDataObject::FileInfo missing{String((dir / "missing.trgs").wstring()), String(L"")};
    held->add(SmartPtr<Target>(targets->get(0u)));
    // Cleared so that the one line expected below can only come from loading the missing file.
    Models::clearLog();
    EXPECT_EQ(held->load(&missing), 0);
    EXPECT_EQ(held->size(), 1u);
    const auto lines = Models::logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, String(L"Target file " + missing.dataPath.wstr() + L" not found."));
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].function, "Tamv6m2p4i30t0::Targets::load");
}

TEST_F(RecordFiles, SavingAnEmptyContainerReplacesTheOldRecords)
{
    const auto fi = info(*features);
    const fs::path feas(fi.dataPath.stringAnsi());
    ASSERT_EQ(features->save(&fi), 0);
    EXPECT_FALSE(fs::exists(feas));  // nothing to write, no file made

    fill(10, 2);
    ASSERT_EQ(features->save(&fi), 0);
    // The file still holds ten records. Saving the empty container must cut it down to its header,
    // otherwise the next load would bring the features back.
    features->reset();
    ASSERT_EQ(features->save(&fi), 0);
    EXPECT_EQ(fs::file_size(feas), 8u);
    SmartPtr<Features> back = Features::createField(String(L"Features"));
    EXPECT_EQ(back->load(&fi), 1);
    EXPECT_EQ(back->size(), 0u);
}

TEST_F(RecordFiles, WriteFailuresAreReportedAndKeepTheOldFile)
{
    fill(2000, 20);
    const auto fi = info(*features);
    ASSERT_EQ(features->save(&fi), 0);
    const fs::path feas(fi.dataPath.stringAnsi());
    const auto saved = fileBytes(feas);
    const std::uint32_t checksum = features->fileChecksum();
    // Without a change the save would count as up to date and never reach the write that is meant
    // to fail. The checksum was taken before and keeps standing for the records in the file.
    for (std::uint32_t i = 0; i < 5; ++i) features->get(i)->flags(0x1);  // now differs from the file

    FileDataObject::FileInfo noFolder{String((dir / "no" / "such" / "x.feas").wstring()), String(L"")};
    EXPECT_EQ(features->save(&noFolder), IOMessages::CannotOpenWrite);
    EXPECT_EQ(features->fileChecksum(), checksum);

    // A file size limit makes the writes fail after the file was created.
    struct sigaction ignore{}, previous{};
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write call fail with an error instead, so it must be set before the limit.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, saveLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saveLimit), 0);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    limit = saveLimit;
    // The file needs 224008 bytes, so the limit is hit after 36 whole records.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Kept in a variable and checked later: a fatal assertion at this point would leave the test
    // with the limit and the signal setting still in force for the tests after it.
    const int result = features->save(&fi);
    ::setrlimit(RLIMIT_FSIZE, &saveLimit);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(result, IOMessages::StreamBad);
    EXPECT_NE(features->lastFileError().find("writing the file failed"), std::string::npos);
    EXPECT_EQ(features->fileChecksum(), checksum);
    EXPECT_EQ(fileBytes(feas), saved);
    // The partly written temporary file has to be gone as well, not only the old file intact.
    EXPECT_EQ(KyrTestSupport::temporaryFilesBelow(feas.parent_path()), std::vector<fs::path>{});
    EXPECT_EQ(features->size(), 2000u);

    ASSERT_EQ(features->save(&fi), 0);  // the next save writes the changes
    EXPECT_NE(fileBytes(feas), saved);
}

TEST_F(RecordFiles, ReleaseModeUnderASequenceScan)
{
    const Vek_1_1::TamClass* scanClass = Vek_1_1::TamClass::find(String(L"SequenceScan"));
    if (!scanClass) scanClass = ScanStub::Class();
    fill(50, 5);
    // A request only; it takes effect once a sequence scan is found above the container.
    features->releaseInScan(true);
    EXPECT_FALSE(features->releaseMode());  // no sequence scan above
    const auto fi = info(*features);
    ASSERT_EQ(features->save(&fi), 0);
    EXPECT_EQ(features->size(), 50u);
    EXPECT_EQ(features->load(&fi), 1);

    SmartPtr<Object> scan = newObject(scanClass, L"Scan");
    // The sequence leaves the root before it gets its new parent, and KeepObject marks this as a
    // move rather than a removal for good.
    context->theRoot()->rmChild(sequence.get(), ChildFlag::KeepObject);
    context->theRoot()->addChild(scan);
    scan->addChild(sequence);
    EXPECT_TRUE(features->releaseMode());
    // Release mode is set for each container; the targets sit under the same scan but never asked
    // for it.
    EXPECT_FALSE(targets->releaseMode());

    ASSERT_EQ(features->save(&fi), 0);  // up to date: nothing written, records dropped
    EXPECT_EQ(features->size(), 0u);
    EXPECT_EQ(features->load(&fi), 0);  // refused
    EXPECT_EQ(features->size(), 0u);

    // A container without a parent is not in release mode. It reads all 50 records, which shows
    // that they were dropped from memory only and are still in the file.
    SmartPtr<Features> reader = Features::createField(String(L"Features"));
    ASSERT_EQ(reader->load(&fi), 1);
    EXPECT_EQ(reader->size(), 50u);
    // Puts the sequence back under the root, where TearDown expects it, before the scan is taken
    // away.
    scan->rmChild(sequence.get(), ChildFlag::KeepObject);
    context->theRoot()->addChild(sequence);
    context->theRoot()->rmChild(scan.get());
}
