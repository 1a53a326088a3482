// A project holding frames, opened and saved again by a fresh host process:
// the plug-in library must make its classes known by name as it loads.
#include "src/DataStructures/Frames.h"

#include "src/DataStructures/FrameFlag.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/HostValues.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the host program (no shell) with its user folders below `dir`; returns its exit code.
int runHost(std::vector<std::string> args, const std::filesystem::path& dir)
{
    args.insert(args.begin(), KYR_HOST_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore{"KYR_DATA_HOME=" + (dir / "data").string(),
                                      "XDG_CONFIG_HOME=" + (dir / "config").string()};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("KYR_DATA_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) envStore.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out = (dir / "host-output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(FramesProject, FreshHostProcessReadsAndKeepsSavedFrames)
{
    const auto dir = std::filesystem::path(KYR_BINARY_DIR) / "test-scratch" / "frames-project";
    std::filesystem::remove_all(dir);
    const auto project = dir / "project";
    std::filesystem::create_directories(project);

    SmartPtr<RootObject> root(new RootObject());
    root->init();
    SmartPtr<Frames> folder(new Frames());
    folder->init();
    ASSERT_TRUE(root->addChild(folder));
    for (std::uint32_t i = 0; i < 3; ++i) {
        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(i);
        f->flags(i == 1 ? KeyFrame : PoseValid);
        f->position(0.5 * i, -1.0, 2.0, 0.0, 0.1 * i, 0.0);
        ASSERT_TRUE(folder->add(f));
    }
    const auto file = project / "project.kyrp";
    std::string message;
    ASSERT_EQ(KyrFile::write(*root, Vek_1_1::String(file.string()), ModelFormat::Tagged, false, &message), 0)
        << message;
    const std::string saved = readText(file);

    ASSERT_EQ(runHost({"--project", project.string()}, dir), 0) << readText(dir / "host-output.txt");
    EXPECT_EQ(readText(file), saved);

    SmartPtr<RootObject> reread(new RootObject());
    reread->init();
    ASSERT_EQ(KyrFile::read(*reread, Vek_1_1::String(file.string()), &message), 0) << message;
    const auto back = reread->children().at(0).cast<Frames>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equal(folder.get(), 1e-12));
    EXPECT_EQ(back->get(folder->get(1u)->id())->flags(), static_cast<std::uint32_t>(KeyFrame));
}
