// Runs the host program as a child process (no shell involved) with every
// user folder below the test's own scratch folder, and collects what it
// printed. Nothing a test runs this way reads or changes the user's home.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    long peakRssKb = 0;       // the host's own peak resident memory
    double cpuSeconds = 0.0;  // the host's processor time (user and system, all its threads)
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
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    // A parameterised test's name holds slashes ("Seeds/Suite.Test/2"): one folder all the same.
    std::replace(name.begin(), name.end(), '/', '_');
    return std::filesystem::path(::testing::TempDir()) / ("kyr-" + name + "-" + std::to_string(::getpid()));
}

class TestFolderCleanup : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result()->Passed()) return;
        std::error_code ec;
        std::filesystem::remove_all(testFolder(&info), ec);
    }
    // The folder of what ran outside a test (a suite's shared set-up) goes at
    // the end when it holds no file.
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        const std::filesystem::path outside = testFolder();
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(outside, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_directory(ec)) return;
        if (!ec) std::filesystem::remove_all(outside, ec);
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

// KYR_HOST_EXE started with `args` (in the folder `cwd` when given) without
// waiting for it; its output goes to stdout.txt and stderr.txt in `scratch`.
// With `maxFileBytes` no file the host writes (its output files too) can
// grow beyond that size, as on a full disk: writes beyond it fail (EFBIG).
// A host still running when this goes is killed.
class RunningHost {
public:
    RunningHost(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                const std::filesystem::path& cwd = {}, rlim_t maxFileBytes = 0)
        : m_scratch(scratch)
    {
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
        posix_spawn_file_actions_addopen(&actions, 1, outFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // The child takes the limit (and the ignored signal of a write beyond it) from this process for its start.
        rlimit saved{};
        struct sigaction ignore{}, previous{};
        ignore.sa_handler = SIG_IGN;
        if (maxFileBytes > 0) {
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limited = saved;
            limited.rlim_cur = maxFileBytes;
            sigaction(SIGXFSZ, &ignore, &previous);
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        if (maxFileBytes > 0) {
            setrlimit(RLIMIT_FSIZE, &saved);
            sigaction(SIGXFSZ, &previous, nullptr);
        }
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the host program");
    }
    ~RunningHost()
    {
        if (m_pid > 0) kill();
    }
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    // Whether the host still runs (it is reaped once it ended; wait() then collects it).
    bool running()
    {
        if (m_pid <= 0 || m_ended) return false;
        if (wait4(m_pid, &m_status, WNOHANG, &m_usage) == m_pid) m_ended = true;
        return !m_ended;
    }
    // Waits for the host to end.
    Result wait()
    {
        if (!m_ended) wait4(m_pid, &m_status, 0, &m_usage);
        m_ended = true;
        m_pid = -1;
        Result result;
        result.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
        result.peakRssKb = m_usage.ru_maxrss;
        result.cpuSeconds = seconds(m_usage.ru_utime) + seconds(m_usage.ru_stime);
        result.out = readFile(outFile());
        result.err = readFile(errFile());
        return result;
    }
    // Kills the host at once (SIGKILL: nothing of it runs any more) and collects it.
    Result kill()
    {
        if (!m_ended) ::kill(m_pid, SIGKILL);
        return wait();
    }

private:
    std::filesystem::path outFile() const { return m_scratch / "stdout.txt"; }
    std::filesystem::path errFile() const { return m_scratch / "stderr.txt"; }

    std::filesystem::path m_scratch;
    pid_t m_pid = -1;
    int m_status = 0;
    rusage m_usage{};
    bool m_ended = false;
};

// Runs KYR_HOST_EXE with `args` (in `cwd` when given) and waits for it; its
// output goes to stdout.txt and stderr.txt in `scratch` and comes back in the
// result.
inline Result runHost(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const std::filesystem::path& cwd = {})
{
    return RunningHost(args, scratch, cwd).wait();
}

} // namespace HostTest
