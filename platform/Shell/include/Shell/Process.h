// Running an external program to its end: the C runtime's synchronous
// program start as the plug-in uses it.
//
// The program is started with an argument vector, never through a command
// interpreter, so no text of an argument is ever read as a command. Its
// standard output and standard error are collected (the newest kMaxOutput
// bytes) for the caller's log; its standard input is empty. The call blocks
// the calling thread until the program ends or `timeout` has passed, when the
// program is killed. Safe to call from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace Shell {

struct RunResult {
    bool started = false;    // false: not an executable file, or it could not be started
    bool timedOut = false;   // killed after the time-out
    int exitCode = -1;       // the program's exit status; -1 when it did not exit by itself
    int signal = 0;          // the signal that ended it, 0 when none
    std::string output;      // standard output and standard error, interleaved

    // The program ran and exited with status 0.
    bool succeeded() const { return started && !timedOut && signal == 0 && exitCode == 0; }
};

inline constexpr std::size_t kMaxOutput = 64 * 1024;

RunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds timeout = std::chrono::minutes(2));

} // namespace Shell
