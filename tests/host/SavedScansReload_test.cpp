// Scans saved into a project reload bit-exact in a host process started
// afresh on the project folder.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/FrameBasedScanCreator.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// The digest the host prints: FNV-1a (64 bits) over the records in grid order.
std::string digestOf(const Tam::ScanDataInterf& data)
{
    std::uint64_t h = 1469598103934665603ull;
    Tam::ScanPoint p;
    for (int r = 0; r < data.rows(); ++r)
        for (int c = 0; c < data.cols(); ++c) {
            data.readPoint(c, r, p);
            // The digest covers the raw memory of the record, so it depends on the layout of
            // ScanPoint as well as on the field values. Test and host agree only while both use
            // the same layout and visit the grid row by row.
            const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
            for (std::size_t i = 0; i < sizeof(p); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        }
    // Sixteen hexadecimal digits and the terminating null. The zero padding matters because
    // digests are compared as text: 0x1f becomes 000000000000001f.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// "scan NAME ID REST" lines of the host, by identifier.
std::map<std::string, std::string> listedScans(const std::string& out)
{
    std::map<std::string, std::string> scans;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string scan, name, id, rest;
        // Words are split at white space, so a scan name has to be a single word for the
        // identifier to land in the third place. Lines that are too short or start with another
        // word are skipped.
        if (!(words >> scan >> name >> id) || scan != "scan") continue;
        std::getline(words, rest);
        // The rest still begins with the blank that followed the identifier; it is cut off so that
        // the text can equal the expected one. If an identifier is listed twice, the later line
        // wins.
        scans[id] = rest.substr(rest.find_first_not_of(' '));
    }
    return scans;
}

// The expected digests are computed from the objects in this process and compared with those a
// separate host process prints, so agreement can only come through the files on disk. A second run
// then checks that a changed file is noticed.
TEST(SavedScansReload, AFreshHostProcessReadsEveryScanBitExactFromRawScans)
{
    const auto dir = HostTest::scratchFolder("saved-scans");
    const auto folder = dir / "project";
    std::map<std::string, std::string> expected;
    std::string damagedId;
    {
        // The project object lives only in this block and is gone before the host starts. What
        // later steps need is copied out as plain strings.
        HostTest::SavedProject project(folder);
        ASSERT_EQ(project.saved, 3u);
        ASSERT_EQ(project.written, 0);
        ASSERT_TRUE(project.cloud);
        for (const auto& f : project.frames) {
            const auto data = f->getScanDataInterf();
            // Has to match the host's text after the identifier character for character: rows,
            // "x", columns, one blank, digest.
            expected[f->id().str().stringAnsi()] =
                std::to_string(data->rows()) + "x" + std::to_string(data->cols()) + " " + digestOf(*data);
        }
        // The cloud's data is loaded explicitly before it is read, and a result other than 0 ends
        // the test here.
        ASSERT_EQ(project.cloud->loadData(-1), 0);
        const auto cloudData = project.cloud->getScanDataInterf();
        expected[project.cloud->getScanId().str().stringAnsi()] =
            std::to_string(cloudData->rows()) + "x" + std::to_string(cloudData->cols()) + " " + digestOf(*cloudData);
        // Index 1 is the second frame, whose file is looked up below by the prefix Frame_000002.
        damagedId = project.frames[1]->id().str().stringAnsi();
    }
    ASSERT_TRUE(std::filesystem::is_directory(folder / "RawScans"));

    const auto result = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Comparing whole maps also catches a scan that is missing from the listing or listed in
    // excess.
    EXPECT_EQ(listedScans(result.out), expected) << result.out;

    // The host really reads the files: a changed byte in a record is found.
    std::filesystem::path damaged;
    // The file name goes on after the frame number, so the file is searched for by its beginning;
    // rfind with position 0 tests just that.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "RawScans"))
        if (entry.path().extension() == ".scan" && entry.path().filename().string().rfind("Frame_000002", 0) == 0)
            damaged = entry.path();
    ASSERT_FALSE(damaged.empty());
    {
        // Opening for both reading and writing keeps the existing content; an output stream alone
        // would truncate the file.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the single byte at offset 40, leaving the length of the file as it was.
        file.seekp(40);
        file.put('\x7f');
    }
    const auto second = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
    EXPECT_NE(second.exitCode, 0);
    // The damaged scan stays in the listing, with the error in place of size and digest. An
    // identifier that is not listed would yield an empty string here and fail the comparison.
    EXPECT_EQ(listedScans(second.out)[damagedId], "error 18") << second.out;
}

// What an interrupted run may leave is reported at the start: files no object
// refers to and unfinished writes. A scan file the project records that is
// gone refuses the project, so that nothing is saved over what is left of it.
TEST(SavedScansReload, LeftoversAreReportedALostScanFileRefusesTheProject)
{
    const auto dir = HostTest::scratchFolder("lost-scans");
    const auto folder = dir / "project";
    {
        HostTest::SavedProject project(folder);
        ASSERT_EQ(project.saved, 3u);
    }
    const auto raw = folder / "RawScans";
    std::filesystem::path frame;
    for (const auto& entry : std::filesystem::directory_iterator(raw))
        if (entry.path().extension() == ".scan" && entry.path().filename().string().rfind("Frame_000002", 0) == 0)
            frame = entry.path();
    ASSERT_FALSE(frame.empty());
    const auto orphan = raw / "Frame_000099-left.scan";
    const auto unfinished = raw / (frame.filename().string() + ".4711-0.part");
    // The orphan is a full copy of a real scan file, so the report can only concern the missing
    // reference, not its content.
    std::filesystem::copy_file(frame, orphan);
    HostTest::writeFile(unfinished, "half a scan");

    const auto left = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
    // Leftovers are reported on the error stream but do not make the run fail, unlike the lost
    // file below.
    ASSERT_EQ(left.exitCode, 0) << left.err;
    EXPECT_EQ(listedScans(left.out).size(), 4u) << left.out;
    EXPECT_NE(left.err.find(orphan.string() + ": no object of the project refers to it"), std::string::npos) << left.err;
    EXPECT_NE(left.err.find(unfinished.string() + ": the temporary file of an unfinished write"), std::string::npos)
        << left.err;
    EXPECT_TRUE(std::filesystem::exists(orphan)) << "reported, not removed";

    // The orphan still holds the same bytes under another name, yet it does not stand in for the
    // removed file.
    std::filesystem::remove(frame);
    // Read before the host runs, so that the last check can show that the refused run left the
    // project file unchanged.
    const std::string project = HostTest::readFile(folder / "project.kyrp");
    const auto lost = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
    EXPECT_EQ(lost.exitCode, 2) << lost.err;
    EXPECT_NE(lost.err.find("the project cannot be opened whole"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("has lost its file " + frame.string()), std::string::npos) << lost.err;
    // Searches the raw output rather than the parsed listing, so even an incomplete scan line
    // would be found.
    EXPECT_EQ(lost.out.find("scan "), std::string::npos) << "nothing is listed of a project that is not whole";
    EXPECT_EQ(HostTest::readFile(folder / "project.kyrp"), project);
}

// A scan index that is gone or damaged loses the scans it named: the
// project is refused, naming the index, and nothing is saved over it.
TEST(SavedScansReload, ALostOrDamagedScanIndexRefusesTheProject)
{
    const auto dir = HostTest::scratchFolder("lost-index");
    const auto folder = dir / "project";
    {
        HostTest::SavedProject project(folder);
        ASSERT_EQ(project.saved, 3u);
    }
    const auto index = folder / "RawScans" / "scans.index";
    const std::string text = HostTest::readFile(index);
    const std::string project = HostTest::readFile(folder / "project.kyrp");
    struct Case {
        const char* name;
        std::string index;  // empty: the index is deleted
        std::string cause;
    };
    const Case cases[] = {
        {"deleted", "", index.string() + " is missing, while " + (folder / "RawScans").string() + " holds "},
        {"a damaged line", "garbage\n" + text, index.string() + " line 1 names no scan; it is left out"},
    };
    for (const Case& c : cases) {
        // Each case sets the state of the index by itself: the second writes the whole file anew
        // after the first has deleted it.
        if (c.index.empty())
            std::filesystem::remove(index);
        else
            HostTest::writeFile(index, c.index);
        const auto run = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
        EXPECT_EQ(run.exitCode, 2) << c.name << run.err;
        EXPECT_NE(run.err.find("the project cannot be opened whole"), std::string::npos) << c.name << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.name << run.err;
        EXPECT_EQ(HostTest::readFile(folder / "project.kyrp"), project) << c.name;
    }
    // With the original index back, the same folder opens again, which shows that the refused runs
    // did no lasting harm to the project.
    HostTest::writeFile(index, text);
    const auto whole = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
}

} // namespace
