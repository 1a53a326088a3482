/*
 * Checks how a recording keeps its data and meta-data paths, finds its file again and copies both
 * files into the repository. The fixture hangs a sequence "Seq1" below the tree fixture's folder,
 * gives it a recording and writes two small capture files elsewhere. Tests that need disk content
 * call makeRecording first, with state bits for the sequence, and then drive save, prepareLoad or
 * fileExists. They compare the paths held in FileInfo as well as the files on disk, where the
 * texts "frames", "meta" and "older" tell which file ended up at a place.
 */
#include "src/DataStructures/RecordingFile.h"

#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include <fstream>
#include <sstream>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace fs = std::filesystem;

namespace {

// State bit of the sequence that lets save copy files. With flags 0 the same call copies nothing.
constexpr std::uint32_t kCaptured = 0x10000;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

String text(const fs::path& p) { return String(std::string_view(p.string())); }

class RecordingFileTest : public kyrtest::TreeFixture {
protected:
    // A sequence "Seq1" with its recording, and a recording and meta-data file outside the project.
    void makeRecording(std::uint32_t sequenceFlags)
    {
        sequence = kyrtest::makeSequence(L"Seq1", sequenceFlags);
        folder->addChild(sequence);
        recording = Videogrammetry::getFolder<RecordingFile>(sequence, String(L"Recording"), true);
        // Replaces the default "oni". Repository names are built from the sequence's name and this
        // extension, so the copy is called Seq1.qvr and not rec.qvr.
        recording->extension(String(L"qvr"));
        outside = scratchDir() / "capture";
        fs::create_directories(outside);
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the path is handed to the recording.
        std::ofstream(outside / "rec.qvr") << "frames";
        std::ofstream(outside / "rec.xml") << "meta";
        // Setting the data path also derives the meta-data path: rec.qvr gives rec.xml beside it.
        recording->setFilePath(text(outside / "rec.qvr"));
    }

    SmartPtr<Object> sequence;
    SmartPtr<RecordingFile> recording;
    fs::path outside;
};

TEST_F(RecordingFileTest, NewRecordingDefaults)
{
    SmartPtr<RecordingFile> fresh(new RecordingFile);
    fresh->init();
    EXPECT_EQ(fresh->getName(), String(L"RecordingFile"));
    EXPECT_EQ(fresh->getDisplayName(), String(L"Recording"));
    EXPECT_EQ(fresh->objectHideType(), 1);
    EXPECT_EQ(fresh->extension(), String(L"oni"));
    EXPECT_TRUE(fresh->needsSave());
    EXPECT_TRUE(fresh->getFileName(String(L"/base"), 0).isEmpty());  // no parent, no repository
    EXPECT_FALSE(fresh->fileExists());
    EXPECT_EQ(fresh->getAttrName(8), String(L"extension"));
    EXPECT_EQ(fresh->getAttrToken(String(L"ObjectHideType")), 7u);

    struct Case {
        const wchar_t* path;
        const wchar_t* meta;
    };
    // The meta-data path is the data path with its extension replaced by .xml. Without an
    // extension .xml is appended, and an empty path stays empty instead of becoming ".xml".
    for (const Case& c : {Case{L"/data/Seq1.qvr", L"/data/Seq1.xml"}, Case{L"/data/take", L"/data/take.xml"},
                          Case{L"", L""}}) {
        fresh->setFilePath(String(c.path));
        EXPECT_EQ(fresh->getFileInfo().dataPath, String(c.path));
        EXPECT_EQ(fresh->getFileInfo().metaPath, String(c.meta));
    }

    fresh->setFilePath(String(L"/data/Seq1.qvr"));
    SmartPtr<RecordingFile> copy = fresh->duplicate(CreateType::Copy).cast<RecordingFile>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFileInfo().dataPath, String(L"/data/Seq1.qvr"));
}

TEST_F(RecordingFileTest, FoundAgainInRawScans)
{
    makeRecording(kCaptured);
    // Neither the stored path nor the repository has a file at this point, so the lookup has to
    // fail first.
    recording->setFilePath(text(scratchDir() / "gone" / "rec.qvr"));
    EXPECT_FALSE(recording->fileExists());

    std::ofstream(repositoryDir() / "RawScans" / "Seq1.qvr") << "frames";
    EXPECT_TRUE(recording->fileExists());
    // fileExists is more than a query: on finding the file in RawScans it moves the stored paths
    // there. The meta-data path follows by name alone, since no Seq1.xml was written.
    EXPECT_EQ(recording->getFileInfo().dataPath, text(repositoryDir() / "RawScans" / "Seq1.qvr"));
    EXPECT_EQ(recording->getFileInfo().metaPath, text(repositoryDir() / "RawScans" / "Seq1.xml"));
    // The name for saving meta-data lies directly in the repository folder, wherever the recording
    // was found.
    EXPECT_EQ(recording->getFileNameOfMetaData(String(), 1), text(repositoryDir() / "Seq1.xml"));
}

// A recording whose file is away for the moment (a drive not mounted) and has no
// copy in the project keeps its path, and is found there when the file is back.
TEST_F(RecordingFileTest, AMissingRecordingKeepsItsPath)
{
    makeRecording(kCaptured);
    const String stored = text(outside / "rec.qvr");
    // Renaming the directory takes both files away at once and leaves the stored paths pointing at
    // nothing.
    fs::rename(outside, scratchDir() / "away");
    EXPECT_FALSE(recording->fileExists());
    // The failed lookup must neither clear nor redirect the path, or the file could not be found
    // once the directory is back.
    EXPECT_EQ(recording->getFileInfo().dataPath, stored);
    EXPECT_EQ(recording->getFileInfo().metaPath, text(outside / "rec.xml"));

    fs::rename(scratchDir() / "away", outside);
    EXPECT_TRUE(recording->fileExists());
    EXPECT_EQ(recording->getFileInfo().dataPath, stored);
}

TEST_F(RecordingFileTest, NothingRecordedIsNeverCopied)
{
    makeRecording(0);
    // The return value is 0 although nothing is copied, so a caller learns from needsSave, which
    // stays true, that the recording is still unsaved.
    EXPECT_EQ(recording->save(recording->getFileInfo()), 0);
    EXPECT_FALSE(fs::exists(repositoryDir() / "Seq1.qvr"));
    EXPECT_FALSE(fs::exists(repositoryDir() / "Seq1.xml"));
    EXPECT_TRUE(recording->needsSave());
}

TEST_F(RecordingFileTest, SaveCopiesOnceAndNeverOverwrites)
{
    makeRecording(kCaptured);
    // These are the destinations. The sources are the paths the recording holds itself, rec.qvr
    // and rec.xml.
    const FileDataObject::FileInfo saved{text(repositoryDir() / "Seq1.qvr"), text(repositoryDir() / "Seq1.xml")};
    EXPECT_EQ(recording->save(saved), 0);
    EXPECT_EQ(readAll(repositoryDir() / "Seq1.qvr"), "frames");
    EXPECT_EQ(readAll(repositoryDir() / "Seq1.xml"), "meta");
    EXPECT_FALSE(recording->needsSave());
    // After the copy the recording refers to the file in the repository and no longer to the
    // capture directory.
    EXPECT_EQ(recording->getFileInfo().dataPath, saved.dataPath);

    // A second save with the same information copies nothing.
    fs::remove(repositoryDir() / "Seq1.qvr");
    // The copy was deleted just before, so a second round of copying would show as a file that has
    // come back.
    EXPECT_EQ(recording->save(saved), 0);
    EXPECT_FALSE(fs::exists(repositoryDir() / "Seq1.qvr"));

    // A file already in the repository is never overwritten.
    std::ofstream(repositoryDir() / "Seq1.qvr") << "older";
    recording->setFilePath(text(outside / "rec.qvr"));
    // Without file information prepareLoad marks the recording as unsaved, so the duplicate really
    // tries to save and is not held back by the earlier success.
    recording->prepareLoad(nullptr);
    SmartPtr<RecordingFile> again = recording->duplicate(CreateType::Copy).cast<RecordingFile>();
    ASSERT_TRUE(again->needsSave());
    // Below the captured sequence the duplicate is not stopped by a missing capture bit, so it is
    // the existing "older" file that prevents the copy.
    sequence->addChild(again, ChildFlag::KeepName);
    EXPECT_EQ(again->save(saved), 0);
    EXPECT_EQ(readAll(repositoryDir() / "Seq1.qvr"), "older");
}

TEST_F(RecordingFileTest, LoadHooks)
{
    makeRecording(kCaptured);
    // A null argument returns 1 and leaves the recording in need of saving. With information the
    // call returns 0, takes over the path and clears that need, without the file having to exist.
    EXPECT_EQ(recording->prepareLoad(nullptr), 1);
    EXPECT_TRUE(recording->needsSave());
    FileDataObject::FileInfo info{String(L"/p/Seq1.qvr"), String(L"/p/Seq1.xml")};
    EXPECT_EQ(recording->prepareLoad(&info), 0);
    EXPECT_FALSE(recording->needsSave());
    EXPECT_EQ(recording->getFileInfo().dataPath, String(L"/p/Seq1.qvr"));
    EXPECT_EQ(info.metaPath, String(L"/p/Seq1.xml"));
    EXPECT_EQ(recording->load(&info), 0);
}

TEST_F(RecordingFileTest, NamesFromTheProjectStayInsideTheRepository)
{
    makeRecording(kCaptured);
    // The names cover steps to a parent folder, both kinds of separator and a drive prefix. Each
    // must give an empty file name rather than a shortened or repaired one.
    for (const wchar_t* name : {L"../../escape", L"sub/dir", L"C:evil", L"..\\up"}) {
        sequence->setName(String(name));
        EXPECT_TRUE(recording->getFileName(String(), 1).isEmpty()) << String(name);
        EXPECT_TRUE(recording->getFileNameOfMetaData(String(), 1).isEmpty()) << String(name);
        // Destinations passed in by the caller do not get round the rejected name, and save still
        // returns 0.
        EXPECT_EQ(recording->save({String(L"/elsewhere/x.qvr"), String(L"/elsewhere/x.xml")}), 0);
    }
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(scratchDir()))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 2u);  // only the two capture files
}

} // namespace
