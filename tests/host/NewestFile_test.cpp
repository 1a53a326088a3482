// The host's search for the file a stage has just written: a file written
// right after the stage took its start time is found, though the file system
// stamps files with a coarser clock than the one the start time would be
// read from; older and refused files are not.
#include "host/NewestFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

bool isCloud(const fs::path& p) { return p.extension() == ".ply"; }

} // namespace

TEST(NewestFile, AFileWrittenJustAfterTheStartIsFound)
{
    const scratch_test::ScratchFolder scratch("kyr-newest");
    // A cloud written within the same tick of the file system's clock as the
    // start: with the precise clock's time as the start, nearly every one of
    // these is stamped before it and missed.
    constexpr int kTries = 200;
    int found = 0;
    for (int i = 0; i < kTries; ++i) {
        const fs::path folder = scratch.path() / std::to_string(i);
        fs::create_directories(folder);
        const auto start = KyrHost::fileClockNow(folder);
        write(folder / "cloud.ply");
        if (KyrHost::newestFileWhere(folder, isCloud, start) == folder / "cloud.ply") ++found;
    }
    EXPECT_EQ(found, kTries);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "0"), fs::directory_iterator{}), 1)
        << "the clock's scratch file is removed again";
}

TEST(NewestFile, OlderAndRefusedFilesAreLeftOut)
{
    const scratch_test::ScratchFolder scratch("kyr-newest");
    const fs::path folder = scratch.path();
    write(folder / "old.ply");
    fs::last_write_time(folder / "old.ply", fs::last_write_time(folder / "old.ply") - std::chrono::hours(1));
    const auto start = KyrHost::fileClockNow(folder);
    EXPECT_TRUE(KyrHost::newestFileWhere(folder, isCloud, start).empty()) << "only a file from before the start";

    write(folder / "sub" / "new.ply");
    write(folder / "newer.txt");
    EXPECT_EQ(KyrHost::newestFileWhere(folder, isCloud, start), folder / "sub" / "new.ply")
        << "found below the folder; the text file is refused";
    EXPECT_EQ(KyrHost::newestFileWhere(folder, isCloud), folder / "sub" / "new.ply") << "no start: the newest";
    EXPECT_TRUE(KyrHost::newestFileWhere(folder / "missing", isCloud).empty());
}

TEST(NewestFile, AFolderThatCannotBeWrittenGivesATimeBeforeNow)
{
    const scratch_test::ScratchFolder scratch("kyr-newest");
    const auto before = fs::file_time_type::clock::now();
    const auto start = KyrHost::fileClockNow(scratch.path() / "missing");
    EXPECT_LT(start, before) << "a second before now, so that a file written next is still found";
    EXPECT_GT(start, before - std::chrono::seconds(2));
}
