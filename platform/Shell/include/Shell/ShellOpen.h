// The desktop shell as the plug-in uses it: the program associated with a
// document's type, and starting a program or opening a document.
//
// Programs are started with an argument list, never through a command
// interpreter, and not waited for. Results follow the system's convention:
// a value above 32 is success, anything else an error code.
//
// Associations: a document's extension (lower case, without the dot) names
// the program that opens it. The host program sets them (setAssociation);
// there are none by default. A document without an association is opened by
// the system's document opener (xdg-open found on PATH, unless the host
// program names another or none), with the document as its one argument.
// Every start, successful or not, is recorded (launches), so that a host
// under test can see what was asked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Shell {

inline constexpr int kFileNotFound = 2;
inline constexpr int kNoAssociation = 31;
inline constexpr int kStarted = 42;
// Show mode "shown normally".
inline constexpr int kShowNormal = 5;

struct Found {
    int result = kNoAssociation;  // above 32: found
    std::filesystem::path program;
};
// The program associated with the document's extension; kFileNotFound when
// the document does not exist.
Found findExecutable(const std::filesystem::path& document);

struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    int result = 0;
};
// Starts the program with the arguments (the verb "open"); kFileNotFound
// when it is not an executable file.
int execute(const std::filesystem::path& program, const std::vector<std::string>& arguments, int showMode);
// Opens the document with its associated program, else with the system's
// document opener (the document the one argument); kNoAssociation without
// either, kFileNotFound without the document.
int open(const std::filesystem::path& document, int showMode);

// The system's document opener: nothing restores the default lookup of
// "xdg-open" on PATH; an empty path means none.
void setSystemOpener(std::optional<std::filesystem::path> program);
// The opener open() would use now; empty when there is none.
std::filesystem::path systemOpener();

void setAssociation(const std::string& extension, const std::filesystem::path& program);
void clearAssociations();
std::vector<Launch> launches();
void clearLaunches();

} // namespace Shell
