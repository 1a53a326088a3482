// OpenCV file storage (cv::FileStorage, XML or YAML) opened on a text that was
// checked first.
//
// OpenCV 4.6's reader crashes (SEGV) or loops for ever on some damaged text:
// NUL bytes, a cut XML declaration, lines of dashes in YAML, YAML of several
// documents. openStorage reads the file once, refuses such text and hands the
// rest to OpenCV from memory, so that what OpenCV parses is what was checked.
// It refuses, with `Refusal::damaged` unless said otherwise:
//  - a path that does not exist (`missing`), is no regular file (`notAFile`:
//    a folder, a pipe, a device), an empty file (`empty`) or one that cannot
//    be read (`unreadable`);
//  - text of more than kMaxTextBytes (a ".gz" file after inflating it, as
//    OpenCV does by that name), or a ".gz" file that does not inflate whole;
//  - NUL bytes;
//  - text that does not begin (after a UTF-8 byte order mark) as one of
//    OpenCV's formats: "<?xml", "%YAML" or "{" (JSON);
//  - XML that libxml2 does not find well formed (no network, no external
//    entities or DTDs are loaded);
//  - YAML or JSON that libyaml does not find well formed, or that is not one
//    document whose root is a mapping (OpenCV's directive "%YAML:1.0" is read
//    as the standard "%YAML 1.1"), or that nests deeper than 64 levels
//    (OpenCV's reader recurses once a level);
//  - text OpenCV's reader then refuses itself (its message);
//  - a matrix (a mapping of "rows", "cols", "sizes" or "data") whose stated
//    size its numbers ("data") cannot fill, a size that is no number counting
//    as INT_MAX: OpenCV's reader reserves the stated size before it reads them.
// Every file OpenCV's writer produces passes. What passes may still hold keys
// of the wrong kind or matrices OpenCV cannot read: each reader checks its keys.
//
// Threads: any; nothing is shared between calls. Errors: in the result, never
// thrown (but std::bad_alloc).
#pragma once

#include <opencv2/core/persistence.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace checked {

inline constexpr std::size_t kMaxTextBytes = std::size_t(512) << 20;

enum class Refusal { none, missing, notAFile, empty, unreadable, damaged };

struct Storage {
    cv::FileStorage fs;              // open for reading when refusal is none
    std::string text;                // the checked text (inflated)
    Refusal refusal = Refusal::none;
    std::string why;                 // e.g. "holds NUL bytes"; empty when none
    std::string file;                // the path as given

    explicit operator bool() const { return refusal == Refusal::none; }
    // "<file> <why>", e.g. "/a/b.yml is not well-formed YAML (line 3: ...)".
    std::string error() const { return file + " " + why; }
};

Storage openStorage(const std::filesystem::path& path);

// The text check alone: why `text` may not reach OpenCV's reader, or empty.
std::string damageOf(std::string_view text);

} // namespace checked
