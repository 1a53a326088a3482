/*
 * Checks that text files are replaced whole even when the writing process dies, that leftover
 * temporary files are cleared, and that folders are copied with their contents. The kill test
 * forks a child whose moment hook raises SIGKILL at a chosen step of the write; the parent waits
 * for it and then inspects the target and the temporary files beside it. Clearing depends on that
 * wait, since a temporary file counts as left over once the process named in it is gone. The tests
 * work in scratch folders of their own.
 */
#include "DurableFile/DurableFile.h"

#include "tests/support/ScratchFolder.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a comparison with non-empty text fails for it as well.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The moment is a template argument, so each instantiation is a plain function that can be
// installed as the hook without captured state.
template <durable::Moment At>
void killAt(durable::Moment moment, const fs::path&)
{
    if (moment == At) std::raise(SIGKILL);
}

// Writes `text` at `target` in a child process killed at `At`; true when it was killed.
template <durable::Moment At>
bool writeInKilledChild(const fs::path& target, const std::string& text)
{
    const pid_t child = ::fork();
    // The child leaves by the signal or by _exit, so it neither returns into the test runner nor
    // flushes output buffers inherited from the parent.
    if (child == 0) {
        durable::setMomentHook(killAt<At>);
        ::_exit(durable::writeText(target, text) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A child that ran to its end gives false, whether its write succeeded or not.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

// The target holds the old text or the whole new one at every moment a
// writer can be killed; only a kill before the rename leaves a temporary file.
TEST(DurableFile, AKilledWriteLeavesTheOldOrTheNewTextWhole)
{
    scratch_test::ScratchFolder scratch("durable-kill");
    const fs::path target = scratch.path() / "result.txt";
    const std::string old = "old\n";
    const std::string fresh(300000, 'n'); // several blocks of the writer
    // An ASSERT macro that fails returns from this lambda alone; the test body goes on.
    const auto reset = [&] { ASSERT_TRUE(durable::writeText(target, old)); };

    reset();
    EXPECT_TRUE(writeInKilledChild<durable::Moment::blockWritten>(target, fresh));
    EXPECT_EQ(contents(target), old);
    const auto left = KyrTestSupport::temporaryFilesBelow(scratch.path());
    ASSERT_EQ(left.size(), 1u);
    // A size strictly between 0 and 300000 shows that the kill came after some block but before
    // the last one.
    EXPECT_GT(fs::file_size(left[0]), 0u);
    EXPECT_LT(fs::file_size(left[0]), fresh.size()) << "killed in the middle";

    // Clearing here makes the later count of one mean the temporary file of the next killed write.
    durable::removeLeftTemporaries(target);
    EXPECT_TRUE(KyrTestSupport::temporaryFilesBelow(scratch.path()).empty()) << "its writer is gone";
    reset();
    EXPECT_TRUE(writeInKilledChild<durable::Moment::temporaryComplete>(target, fresh));
    EXPECT_EQ(contents(target), old);
    ASSERT_EQ(KyrTestSupport::temporaryFilesBelow(scratch.path()).size(), 1u);
    EXPECT_EQ(contents(KyrTestSupport::temporaryFilesBelow(scratch.path())[0]), fresh);

    durable::removeLeftTemporaries(target);
    reset();
    EXPECT_TRUE(writeInKilledChild<durable::Moment::renamed>(target, fresh));
    EXPECT_EQ(contents(target), fresh);
    EXPECT_TRUE(KyrTestSupport::temporaryFilesBelow(scratch.path()).empty());
}

// A folder copied with all it holds; a copy that cannot be made says why.
TEST(DurableFile, CopyFolder)
{
    scratch_test::ScratchFolder scratch("durable-copy");
    const fs::path source = scratch.path() / "calibration";
    fs::create_directories(source / "images" / "deep");
    fs::create_directories(source / "empty");
    ASSERT_TRUE(durable::writeText(source / "cal.yml", "serial: 1\n"));
    ASSERT_TRUE(durable::writeText(source / "images" / "deep" / "a.png", std::string(70000, 'p')));
    const fs::path target = scratch.path() / "server" / "OV1";
    fs::create_directories(target);
    ASSERT_TRUE(durable::writeText(target / "cal.yml", "serial: old\n"));

    std::string error;
    ASSERT_TRUE(durable::copyFolder(source, target, &error)) << error;
    EXPECT_EQ(contents(target / "cal.yml"), "serial: 1\n") << "a file of the same name is replaced";
    EXPECT_EQ(contents(target / "images" / "deep" / "a.png"), std::string(70000, 'p'));
    EXPECT_TRUE(fs::is_directory(target / "empty"));
    EXPECT_TRUE(KyrTestSupport::temporaryFilesBelow(scratch.path()).empty());

    EXPECT_FALSE(durable::copyFolder(scratch.path() / "missing", target, &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;

    // The pipe makes the whole source impossible to copy from here on, which is why the last case
    // copies "images" instead.
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(durable::copyFolder(source, scratch.path() / "other", &error));
    EXPECT_NE(error.find("neither a file nor a folder"), std::string::npos) << error;

    ASSERT_TRUE(durable::writeText(scratch.path() / "file", "x"));
    // A plain file stands where a parent folder is needed, so "file/sub" cannot be created.
    EXPECT_FALSE(durable::copyFolder(source / "images", scratch.path() / "file" / "sub", &error));
    EXPECT_FALSE(error.empty());
}

// Only the temporary files of the target whose writer is gone are cleared; a
// running writer's, another target's and look-alikes stay.
TEST(DurableFile, OnlyTheTemporariesOfKilledWritersAreCleared)
{
    scratch_test::ScratchFolder scratch("durable-left");
    const fs::path folder = scratch.path();
    // A process that has ended and been waited for.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    // An ended process keeps its id until it is waited for; after this call the id names no
    // process.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
    const std::vector<std::string> cleared{"cal.xml." + dead + "-0.part", "cal.xml." + dead + "-17.part"};
    // These names each miss the cleared pattern in one respect: a running process, another target,
    // no counter, a letter before the id, a longer suffix, and the target itself.
    const std::vector<std::string> kept{"cal.xml." + alive + "-3.part", "other.xml." + dead + "-0.part",
                                        "cal.xml." + dead + ".part", "cal.xml.x" + dead + "-0.part",
                                        "cal.xml." + dead + "-0.partial", "cal.xml"};
    for (const auto& name : cleared) ASSERT_TRUE(durable::writeText(folder / name, "left"));
    for (const auto& name : kept) ASSERT_TRUE(durable::writeText(folder / name, "kept"));

    durable::removeLeftTemporaries(folder / "cal.xml");
    for (const auto& name : cleared) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(contents(folder / "cal.xml"), "kept");
}
