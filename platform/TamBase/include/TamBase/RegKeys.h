// Per-user settings store standing in for registry keys: one key-value text
// file per user, "$XDG_CONFIG_HOME/kyr/registry.ini" (default ~/.config),
// or the file named by the environment variable KYR_REGISTRY_FILE.
//
// Lines are "[key path]" section headers and "name=value" entries below
// them; empty lines are allowed. Section names, entry names and values are
// escaped so that any text round-trips: '\\', '=', '[', ']' and control
// characters are written as "\xHH" (reading takes a backslash before
// anything but 'x' as itself, and refuses "\x" without two hex digits). A
// key path has at most kMaxKeyDepth
// levels (parts between backslashes). A file that breaks these rules is not
// a store: it is reported with its name and line and never written over.
#pragma once

#include "VekBase/String.h"

#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace Tamv6m2p4i30t0 {

class RegKeys {
public:
    enum Root { HKCU = 1, HKLM = 2 };
    static constexpr int kMaxKeyDepth = 512;

    // Section ("HKCU\\path") -> entry name -> value, all unescaped UTF-8.
    using Store = std::map<std::string, std::map<std::string, std::string>>;

    // `path` is the key path (for example "Software\\Tarq\\Kyr\\Options").
    RegKeys(const Vek_1_1::String& path, Root root = HKCU, bool readOnly = false);

    const Vek_1_1::String& path() const { return m_path; }
    // Values of a store that cannot be read are missing.
    std::optional<Vek_1_1::String> getValue(const Vek_1_1::String& name) const;
    // Writes through to the file at once. False when read-only, when the
    // store file cannot be read or when it cannot be written (the old file
    // then stays as it was).
    bool setValue(const Vek_1_1::String& name, const Vek_1_1::String& value);
    bool removeValue(const Vek_1_1::String& name);
    std::map<Vek_1_1::String, Vek_1_1::String> values() const;

    static std::filesystem::path storeFile();
    // True when the store file is missing or reads whole; else false with
    // "file:line: cause" (or "file: cause") in `message`.
    static bool checkStore(std::string* message = nullptr);

    // The text form of a store. parseStore fills `store` and answers true,
    // or answers false with "fileName:line: cause" in `message`.
    static bool parseStore(std::istream& in, const std::string& fileName, Store& store, std::string* message);
    static void formatStore(std::ostream& out, const Store& store);

private:
    Vek_1_1::String m_path;
    Root m_root;
    bool m_readOnly;
};

} // namespace Tamv6m2p4i30t0
