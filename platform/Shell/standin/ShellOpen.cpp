/*
 * Opens documents by looking up a program for their extension, falling back to the system opener,
 * and starting it through spawn. The associations, the opener setting and the list of launches
 * live in one State behind one mutex. Attempts to start or open something end in record, which
 * logs the result and hands it back.
 */
#include "Shell/ShellOpen.h"

#include "SpawnProgram.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <mutex>
#include <thread>

namespace Shell {

namespace {

struct State {
    // Guards the three members below.
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> associations;
    std::vector<Launch> launches;
    std::optional<std::filesystem::path> opener;  // nothing: look up xdg-open
};

State& state()
{
    // Made on first use, which the language keeps to one thread.
    static State s;
    return s;
}

std::string extensionOf(const std::filesystem::path& document)
{
    std::string ext = document.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    // "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz"; a name without an extension gives an
    // empty key. The unsigned char matters because tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Takes the mutex itself, so a caller must not hold it: std::mutex cannot be locked twice by one
// thread.
int record(const std::filesystem::path& program, const std::vector<std::string>& arguments, int result)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.launches.push_back({program, arguments, result});
    return result;
}

// Starts the program without a shell and reaps it in the background.
int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    pid_t pid = 0;
    if (!detail::isExecutableFile(program) || !detail::spawnProgram(program, arguments, nullptr, pid))
        return record(program, arguments, kFileNotFound);
    // Without a wait the ended program would stay as a zombie. Its exit status is dropped, so
    // kStarted says only that it began.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return record(program, arguments, kStarted);
}

// The first executable "xdg-open" in the folders of PATH.
std::filesystem::path defaultOpener()
{
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / "xdg-open";
        if (detail::isExecutableFile(candidate)) return candidate;
    }
    return {};
}

} // namespace

Found findExecutable(const std::filesystem::path& document)
{
    std::error_code ec;
    // A document whose existence cannot be determined counts as not found too.
    if (!std::filesystem::exists(document, ec)) return {kFileNotFound, {}};
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto it = s.associations.find(extensionOf(document));
    if (it == s.associations.end()) return {kNoAssociation, {}};
    return {kStarted, it->second};
}

int execute(const std::filesystem::path& program, const std::vector<std::string>& arguments, int)
{
    return spawn(program, arguments);
}

int open(const std::filesystem::path& document, int showMode)
{
    const Found found = findExecutable(document);
    // If the associated program fails to start, that result is final; the system opener is tried
    // only when there is no association.
    if (found.result > 32) return execute(found.program, {document.string()}, showMode);
    if (found.result == kNoAssociation)
        if (const std::filesystem::path opener = systemOpener(); !opener.empty())
            return execute(opener, {document.string()}, showMode);
    // No program was chosen, so the attempt is logged with an empty path.
    return record({}, {document.string()}, found.result);
}

void setSystemOpener(std::optional<std::filesystem::path> program)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.opener = std::move(program);
}

std::filesystem::path systemOpener()
{
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        // A set but empty path is returned as it is, which keeps "no opener" apart from "look it
        // up". The block ends the lock before PATH is searched.
        if (s.opener) return *s.opener;
    }
    return defaultOpener();
}

void setAssociation(const std::string& extension, const std::filesystem::path& program)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // Goes through extensionOf so that keys match the lookup: "PDF" becomes "x.PDF" and then
    // "pdf", and ".pdf" ends as "pdf" as well. A second call for an extension replaces the first.
    s.associations[extensionOf(std::filesystem::path("x." + extension))] = program;
}

void clearAssociations()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.associations.clear();
}

std::vector<Launch> launches()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // Copied under the lock, so later launches do not change the caller's list.
    return s.launches;
}

void clearLaunches()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.launches.clear();
}

} // namespace Shell
