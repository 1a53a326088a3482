// Runs the host program as a child process and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace HostTest {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs KYR_HOST_EXE with `args` (no shell involved); the environment gets
// KYR_DATA_HOME, XDG_CONFIG_HOME and HOME below `scratch` so no user files change.
Result runHost(const std::vector<std::string>& args, const std::filesystem::path& scratch);

// A fresh, empty folder for one test.
std::filesystem::path scratchFolder(const std::string& name);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);

} // namespace HostTest
