/*
 * Moves calibration runs between real folders in a scratch directory and compares whole file trees
 * before and after. The fixture's prepare builds a device folder with three runs and keeps a
 * snapshot of it, so it has to come before the first move. Sync objects are then made with either
 * the real file operations or ones a test has altered to fail at a chosen point. The tests check
 * the result code, the log lines and what is left on each side.
 */
#include "src/Calibration/VgCalibrationDataSync.h"

#include "src/Base/AttrAccess.h"

#include "KyrFile/KyrFile.h"
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;
using namespace report_test;
using Vek_1_1::String;

namespace {

// The entries are not interchangeable: tests pick runs 0 and 1 by index, and one finds the first
// run by "CamCalib" in its path.
const char* const kRuns[] = {"2015-06-30_14-05-09 CamCalib", "2015-06-30_15-10-00 ProjCalib", "2015-07-01_09-00-00 FQC"};

// Every file below `folder` with its contents, by relative path.
std::map<std::string, std::string> tree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // With an error code the iterator does not throw on a missing folder; the loop simply never
    // starts. A missing folder and an empty one therefore both give an empty map, and tests that
    // care about the difference ask fs::exists as well.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = contents(it->path());
    return files;
}

class DataSync : public ::testing::Test {
protected:
    void SetUp() override { Tam::Models::clearLog(); }

    // The device's three run folders, with files in sub-folders too, under `localRoot`.
    void prepare(const fs::path& localRoot, const fs::path& networkRoot)
    {
        Vek_1_1::SmartPtr<Tam::AttrContainer> config(new Tam::AttrContainer());
        config->init();
        setAttrValue<String>(*config, L"CalibrationDataRoot", text(localRoot));
        setAttrValue<String>(*config, L"CalibrationDataNetwork", text(networkRoot));
        // The folders object takes its two roots from a file, so the container has to be written
        // out before init gets the path.
        const fs::path file = scratch.path() / "calibrationConfig.xml";
        ASSERT_EQ(KyrFile::write(*config, text(file), 0, true), 0);
        ASSERT_EQ(folders->init(String(L"ORVANDINE_1B000042"), text(file), true), 0);
        device = folders->getRootPathCalibration().path();
        int n = 0;
        for (const char* run : kRuns) {
            // Size and letter both depend on the run: 1000 times 'a', 1037 times 'b', 1074 times
            // 'c'. Files mixed up between runs would show in the comparison.
            writeText(device / run / "camCalib.log", std::string(1000 + 37 * n, 'a' + n));
            writeText(device / run / "20" / "view_0001.png", "picture " + std::to_string(n));
            ++n;
        }
        // Taken last, when all files exist. The keys are relative paths, so the same map can be
        // compared with the tree on the network.
        localBefore = tree(device);
    }

    // Gives a new object on each call, so nothing carries over between moves except what is on
    // disk and in the log. EXPECT is used because ASSERT cannot return from a function with a
    // value.
    VgCalibrationDataSync sync(VgCalibrationDataSync::FolderOperations operations = VgCalibrationDataSync::fileSystemOperations())
    {
        VgCalibrationDataSync s(std::move(operations));
        EXPECT_EQ(s.setCalibrationFileBase(folders), 0);
        return s;
    }

    // Has to stay above local and network, which are initialised from its path.
    scratch_test::ScratchFolder scratch{"datasync"};
    Vek_1_1::SmartPtr<VgCalibrationFileBase> folders{new VgCalibrationFileBase()};
    fs::path local = scratch.path() / "local";
    fs::path network = scratch.path() / "network";
    fs::path device;
    std::map<std::string, std::string> localBefore;
};

} // namespace

TEST_F(DataSync, EveryRunMovesToTheNetworkAndTheDeviceFolderGoes)
{
    prepare(local, network);
    for (const bool qprs : {false, true}) {
        // The first pass removed the device folder, so the second needs a new one.
        if (qprs) prepare(local, network);
        ASSERT_EQ(sync().moveCurrentCalibration(qprs), 0);
        // The network folder drops the prefix of the device folder: ORVANDINE_1B000042 arrives as
        // 1B000042, below QPRs when the flag is set.
        const fs::path target = qprs ? network / "QPRs" / "1B000042" : network / "1B000042";
        EXPECT_EQ(tree(target), localBefore);
        EXPECT_FALSE(fs::exists(device));
        // The log is not cleared between the passes, hence one line and then two.
        EXPECT_EQ(logged(L"Calibration directory removed."), qprs ? 2 : 1);
    }
    // A device folder without runs goes too.
    fs::create_directories(device);
    EXPECT_EQ(sync().moveCurrentCalibration(false), 0);
    EXPECT_FALSE(fs::exists(device));
    EXPECT_EQ(VgCalibrationDataSync().setCalibrationFileBase(nullptr), 2);
    EXPECT_EQ(VgCalibrationDataSync().moveCurrentCalibration(false), 2);
}

TEST_F(DataSync, AFailedOrWrongCopyIsTakenBackAndTheLocalDataStays)
{
    prepare(local, network);
    const auto real = VgCalibrationDataSync::fileSystemOperations();
    int copies = 0;
    // The second run fails half-way, after one of its files is on the network.
    auto failing = real;
    failing.copy = [&](const fs::path& from, const fs::path& to) {
        if (++copies != 2) return real.copy(from, to);
        // copy_file makes no folders, so this relies on the target folder being there already when
        // the copy operation is called.
        fs::copy_file(from / "camCalib.log", to / "camCalib.log");
        return false;
    };
    EXPECT_EQ(sync(failing).moveCurrentCalibration(false), 171);
    EXPECT_EQ(copies, 2) << "the third run is never copied";
    EXPECT_EQ(tree(device), localBefore);
    // The first run had been copied completely; it must be taken back together with the
    // half-copied second one.
    EXPECT_TRUE(tree(network / "1B000042").empty());
    EXPECT_EQ(logged(L"could not be copied! Reverting changes.."), 1);

    // A copy that reports success but differs in one byte is caught the same way.
    auto corrupting = real;
    copies = 0;
    corrupting.copy = [&](const fs::path& from, const fs::path& to) {
        const bool copied = real.copy(from, to);
        // "picture X" is as long as the text it replaces, so comparing file sizes would not notice
        // it; the contents have to be compared.
        if (++copies == 2) writeText(to / "20" / "view_0001.png", "picture X");
        return copied;
    };
    EXPECT_EQ(sync(corrupting).moveCurrentCalibration(false), 171);
    EXPECT_EQ(tree(device), localBefore);
    EXPECT_TRUE(tree(network / "1B000042").empty());

    // A copy that cannot be taken back is logged; the local data still stays.
    auto stuck = failing;
    // The copied lambda still refers to this counter, so resetting it makes the second copy fail
    // again.
    copies = 0;
    stuck.remove = [&](const fs::path& folder) { return folder.string().find("CamCalib") == std::string::npos && real.remove(folder); };
    EXPECT_EQ(sync(stuck).moveCurrentCalibration(false), 171);
    EXPECT_EQ(logged(L"could not be reverted. File could not be deleted."), 1);
    EXPECT_EQ(tree(device), localBefore);

    // The next try starts again and succeeds.
    EXPECT_EQ(sync().moveCurrentCalibration(false), 0);
    // The first run, left on the network by the stuck attempt, does not hinder the new transfer.
    EXPECT_EQ(tree(network / "1B000042"), localBefore);
}

TEST_F(DataSync, WhatCannotBeRemovedOrWasNeverTransferredStaysAndIsReported)
{
    prepare(local, network);
    auto locked = VgCalibrationDataSync::fileSystemOperations();
    // Kept apart before the member is replaced, so that the new lambda calls the real removal and
    // not itself.
    const auto real = locked.remove;
    locked.remove = [&](const fs::path& folder) { return folder.filename() != kRuns[1] && real(folder); };
    // 4 means the data arrived but something stayed on the device; 171 above means that the
    // transfer itself was given up.
    EXPECT_EQ(sync(locked).moveCurrentCalibration(false), 4);
    EXPECT_EQ(tree(network / "1B000042"), localBefore);
    EXPECT_TRUE(fs::is_directory(device / kRuns[1]));
    EXPECT_FALSE(fs::exists(device / kRuns[0]));
    EXPECT_EQ(logged(L"could not be removed."), 1);

    // A plain file in the device folder is no run: it is kept with its folder.
    fs::remove_all(device);
    prepare(local, network);
    writeText(device / "notes.txt", "keep me");
    EXPECT_EQ(sync().moveCurrentCalibration(false), 4);
    EXPECT_EQ(contents(device / "notes.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(device), fs::directory_iterator()), 1);
}

TEST_F(DataSync, FoldersInsideOneAnotherAreRefused)
{
    struct Case {
        fs::path localRoot, networkRoot;
    };
    // In the second case the target is scratch/1B000042 and the device folder lies directly below
    // it. In the third, local/x/.. equals local only once the dots are resolved, so comparing the
    // path texts would miss the overlap.
    const Case cases[] = {
        {local, local / "ORVANDINE_1B000042" / "net"},  // the network folder inside the device folder
        {scratch.path() / "1B000042", scratch.path()},  // the device folder inside the network folder
        {local / "x" / "..", local / "ORVANDINE_1B000042"},
    };
    for (const Case& c : cases) {
        fs::remove_all(scratch.path() / "1B000042");
        fs::remove_all(local);
        prepare(c.localRoot, c.networkRoot);
        EXPECT_EQ(sync().moveCurrentCalibration(false), 171) << c.networkRoot;
        EXPECT_EQ(tree(device), localBefore) << c.networkRoot;
        // Looks for a run and not for the folder itself, which exists in the second case because
        // it holds the device folder.
        EXPECT_FALSE(fs::exists(folders->getNetworkStoragePath(false).path() / kRuns[0])) << c.networkRoot;
    }
    EXPECT_EQ(logged(L"lie inside one another: nothing is moved."), 3);
    // Side by side under one root is fine.
    fs::remove_all(local);
    // The target local/1B000042 and the device folder local/ORVANDINE_1B000042 are siblings here,
    // so neither contains the other.
    prepare(local, local);
    EXPECT_EQ(sync().moveCurrentCalibration(false), 0);
    EXPECT_EQ(tree(local / "1B000042"), localBefore);
}
