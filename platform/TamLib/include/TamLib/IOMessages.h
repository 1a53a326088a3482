// Result codes of the host's input/output (0 = success).
#pragma once

namespace Tamv6m2p4i30t0 {
namespace IOMessages {

enum IOResult : int {
    Ok = 0,
    NotFound = 3,             // file or element missing
    UnknownKeyword = 5,       // warning: a keyword nobody knows was skipped
    DefaultUsed = 12,         // warning: a value was missing, the default kept
    StreamBad = 18,           // the stream failed while writing or reading
    OlderVersion = 23,        // warning, replaceable by a later code
    NewerVersion = 24,        // warning, replaceable by a later code
    Malformed = 26,           // the input does not follow the format
    NoContext = 27,           // no read/write context or no target object
    WrongClass = 28,          // the file holds another class than the target
    WrongType = 29,           // an attribute of the file has another type than the target's
    Truncated = 32,           // the input ends inside a block
    NameTaken = 46,           // setDisplayName: the name is used by a sibling
    CannotOpenRead = 170,
    CannotOpenWrite = 171,
};

// The host codes that only warn: 5, 12, 23, 24, 30, 31, 34, 42, 43, 50, 51,
// 52, 54, 57, 87, 122, 124, 162, 209 and 216.
constexpr bool isWarning(int code)
{
    switch (code) {
    case 5: case 12: case 23: case 24: case 30: case 31: case 34: case 42: case 43: case 50:
    case 51: case 52: case 54: case 57: case 87: case 122: case 124: case 162: case 209: case 216:
        return true;
    default:
        return false;
    }
}

// The host's test for success: 0, the warnings and the four notices
// 38917, 38919, 38926 and 38927.
constexpr bool isSuccess(int code)
{
    return code == Ok || isWarning(code) || code == 38917 || code == 38919 || code == 38926 || code == 38927;
}

// Judges the results of a keyword walk: warnings are remembered (a remembered
// 23 or 24 gives way to a later code), a failure ends the walk.
struct ReadResult {
    int kept = 0;
    // False when `code` is a failure (then kept holds it).
    bool add(int code)
    {
        if (code == 0) return true;
        if (!isWarning(code)) {
            kept = code;
            return false;
        }
        if (kept == 0 || kept == OlderVersion || kept == NewerVersion) kept = code;
        return true;
    }
};

} // namespace IOMessages
} // namespace Tamv6m2p4i30t0
