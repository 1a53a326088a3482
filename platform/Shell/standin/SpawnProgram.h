// Starting a program without a shell: the executable test and the start
// with an argument vector [program, arguments...], shared by the desktop
// shell's start and the synchronous run.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace Shell::detail {

inline bool isExecutableFile(const std::filesystem::path& program)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

// False when the program cannot be started; `actions` may be null.
inline bool spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const posix_spawn_file_actions_t* actions, pid_t& pid)
{
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return ::posix_spawn(&pid, program.c_str(), actions, nullptr, pointers.data(), environ) == 0;
}

} // namespace Shell::detail
