/*
 * Runs the host program as a child process and hands back its exit code and output. The child
 * writes to two files in the caller's scratch folder, which must already exist, and they are read
 * once it has ended. Its home, data and configuration folders are placed under the same folder, so
 * runs with different scratch folders keep their settings apart.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace HostTest {

// Deletes what an earlier use of the same name left, so tests that may run at the same time need
// different names.
std::filesystem::path scratchFolder(const std::string& name)
{
    const auto dir = std::filesystem::path(KYR_BINARY_DIR) / "test-scratch" / "host" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string readFile(const std::filesystem::path& file)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

Result runHost(const std::vector<std::string>& args, const std::filesystem::path& scratch)
{
    const auto outFile = scratch / "stdout.txt";
    const auto errFile = scratch / "stderr.txt";
    std::vector<std::string> argStore{KYR_HOST_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argStore is complete, as a later insertion could move the
    // strings.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited values are dropped first, so no name appears twice; the last two are not set
        // again.
        if (entry.rfind("KYR_DATA_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
            entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_DOCUMENTS_DIR=", 0) != 0 &&
            entry.rfind("KYR_REGISTRY_FILE=", 0) != 0)
            envStore.push_back(entry);
    }
    envStore.push_back("KYR_DATA_HOME=" + (scratch / "data").string());
    envStore.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
    envStore.push_back("HOME=" + (scratch / "home").string());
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
    if (rc != 0) {
        throw std::runtime_error("cannot start the host program");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    // A child ended by a signal gives 128 plus its number, for example 139 for signal 11.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

} // namespace HostTest
