// Runs the host program as a child process (no shell involved) with every
// user folder below the test's own scratch folder, and collects what it
// printed. Nothing a test runs this way reads or changes the user's home.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace HostTest {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The running test's own folder in the temporary folder; it goes when the
// test has passed (a failed test leaves it to be looked at).
inline std::filesystem::path testFolder(const ::testing::TestInfo* info = nullptr)
{
    if (!info) info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    return std::filesystem::path(::testing::TempDir()) / ("kyr-" + name + "-" + std::to_string(::getpid()));
}

class TestFolderCleanup : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result()->Passed()) return;
        std::error_code ec;
        std::filesystem::remove_all(testFolder(&info), ec);
    }
};
inline const bool g_testFolderCleanup = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolderCleanup);
    return true;
}();

// A fresh, empty folder `name` in the running test's own folder.
inline std::filesystem::path scratchFolder(const std::string& name)
{
    const auto dir = testFolder() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The environment of the child: this process's, with the home, the XDG
// folders and the plug-in's own settings places below `scratch`, and its
// temporary folder in the running test's own folder (beside `scratch`).
inline std::vector<std::string> isolatedEnvironment(const std::filesystem::path& scratch)
{
    const std::filesystem::path home = scratch / "home";
    const std::vector<std::pair<std::string, std::filesystem::path>> folders{
        {"HOME", home},
        {"XDG_CONFIG_HOME", scratch / "config"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
        {"XDG_STATE_HOME", home / ".local" / "state"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_DOCUMENTS_DIR", home / "Documents"},
        {"KYR_DATA_HOME", scratch / "data"},
        {"TMPDIR", testFolder() / "tmp"},
    };
    const auto replaced = [&](const std::string& entry) {
        if (entry.rfind("KYR_REGISTRY_FILE=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) return true;
        for (const auto& f : folders)
            if (entry.rfind(f.first + "=", 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    for (const auto& [name, path] : folders) env.push_back(name + "=" + path.string());
    return env;
}

// Runs KYR_HOST_EXE with `args`; its output goes to stdout.txt and
// stderr.txt in `scratch` and comes back in the result.
inline Result runHost(const std::vector<std::string>& args, const std::filesystem::path& scratch)
{
    const auto outFile = scratch / "stdout.txt";
    const auto errFile = scratch / "stderr.txt";
    std::vector<std::string> argStore{KYR_HOST_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::filesystem::create_directories(testFolder() / "tmp");
    std::vector<std::string> envStore = isolatedEnvironment(scratch);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the host program");
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

} // namespace HostTest
