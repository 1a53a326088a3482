// Files written whole or not at all, and kept once written.
//
// writeFile writes into a temporary file beside the target
// ("<name>.<process>-<n>.part"), flushes it to the disk (fsync), renames it
// over the target and syncs the folder, so that at every moment the target
// holds either its old content (or is missing, when it was) or the whole new
// content, and once writeFile returned true the new content survives a kill
// or a power loss. A temporary file is left only by a kill while it is being
// written; isTemporaryFile tells such files, and removeLeftTemporaries
// removes those of a target whose writer process is gone.
//
// Errors: false, nothing of the temporary file left and the target
// unchanged; `error`, when given, names the file and the cause (the system's
// text, e.g. "No space left on device"). All functions may be called from any
// thread; two writers of the same target at once each write whole, the later
// rename wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace durable {

// `content` writes the new content into the stream it is given and answers
// false when it cannot produce it whole.
bool writeFile(const std::filesystem::path& target, const std::function<bool(std::ostream&)>& content,
               std::string* error = nullptr);
bool writeText(const std::filesystem::path& target, std::string_view text, std::string* error = nullptr);
// Copies `source` to `target` (replacing it) through writeFile.
bool copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::string* error = nullptr);
// Copies the folder `source` with all it holds into `target` (made when
// missing; files of the same name replaced), each file through copyFile and
// each folder made flushed; links are followed. False at the first file or
// folder that cannot be copied (what was copied before stays), or at an
// entry that is neither a file nor a folder.
bool copyFolder(const std::filesystem::path& source, const std::filesystem::path& target,
                std::string* error = nullptr);

// Flushes a file written in place (an appended log, a recording) to the
// disk; `error` as above.
bool syncFile(const std::filesystem::path& file, std::string* error = nullptr);
// Flushes the entries of `folder` (files created, renamed or removed in it).
bool syncFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// Removes the temporary files of `target` whose writer process has ended (a
// writer killed during a write); those of running writers stay. It reads the
// whole folder: for targets in small folders (a calibration), after a write.
void removeLeftTemporaries(const std::filesystem::path& target);

// A temporary file of writeFile (or of the older writers' ".partial" form).
bool isTemporaryFile(const std::filesystem::path& file);

// Reads `length` bytes at `offset` of the open file `fd` into `into` (a
// positioned read: several threads may read one descriptor at once); false
// when the file ends before them or a read fails.
bool readAt(int fd, void* into, std::size_t length, std::uint64_t offset);

// The moments of writeFile a test may stop a process at (a kill test): a
// block of the temporary file written, the temporary file flushed and closed,
// the rename done (the folder not flushed yet).
enum class Moment { blockWritten, temporaryComplete, renamed };
using MomentHook = void (*)(Moment moment, const std::filesystem::path& target);
// Called at each moment by every writer of the process; null (the default) for none.
void setMomentHook(MomentHook hook);

} // namespace durable
