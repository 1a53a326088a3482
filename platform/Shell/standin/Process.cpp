/*
 * Runs a program with both its output streams on one pipe, reads that pipe until it closes, then
 * waits for the process to end. One deadline covers the reading and the waiting, and passing it in
 * either phase kills the program. The two small owner classes free the descriptors and the spawn
 * actions on every return path.
 */
#include "Shell/Process.h"

#include "SpawnProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace Shell {

namespace {

// Closes a descriptor once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        // Marks it closed, so that the destructor does not close a number the system may have
        // given to another file since.
        m_fd = -1;
    }

private:
    int m_fd;
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

void keepNewest(std::string& output, const char* data, std::size_t n)
{
    output.append(data, n);
    // Drops the oldest bytes: with 65000 held and 4096 arriving, 69096 - 65536 = 3560 go from the
    // front.
    if (output.size() > kMaxOutput) output.erase(0, output.size() - kMaxOutput);
}

// Reads the program's output until it closes it or the deadline passes.
bool collect(int fd, std::string& output, std::chrono::steady_clock::time_point deadline)
{
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remainder is cut to whole milliseconds, so less than 1 ms left already counts as
        // passed.
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // Waits at most a second at a time, which also keeps the value within int; the loop then
        // works out the remaining time again.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return true;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) keepNewest(output, buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) return true;
    }
}

} // namespace

RunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds timeout)
{
    RunResult result;
    if (!detail::isExecutableFile(program)) return result;

    int pipeEnds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; one that
    // inherited the write end would hold the pipe open. The copies made by dup2 on 1 and 2 do not
    // carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    Descriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2);

    pid_t pid = 0;
    if (!detail::spawnProgram(program, arguments, actions.get(), pid)) return result;
    result.started = true;
    // Our own write end must go before reading, or the pipe would never report its end and collect
    // would run to the deadline.
    writeEnd.close();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!collect(readEnd.get(), result.output, deadline)) {
        result.timedOut = true;
        ::kill(pid, SIGKILL);
    }
    // A program that closed its output may still run: it gets until the deadline too.
    int status = 0;
    for (;;) {
        // Once killed, the program is waited for without a limit; before that the call returns at
        // once and the loop looks again every 5 ms.
        const pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
        } else if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // After a time-out exitCode stays -1, even if the program managed to exit before the kill.
    if (WIFEXITED(status) && !result.timedOut) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace Shell
