// Per-user settings store standing in for registry keys: one key-value text
// file per user, "$XDG_CONFIG_HOME/kyr/registry.ini" (default ~/.config),
// or the file named by the environment variable KYR_REGISTRY_FILE.
// Lines are "[key path]" section headers and "name=value" entries; values are
// kept as texts, escaped so that any text round-trips.
#pragma once

#include "VekBase/String.h"

#include <filesystem>
#include <map>
#include <optional>

namespace Tamv6m2p4i30t0 {

class RegKeys {
public:
    enum Root { HKCU = 1, HKLM = 2 };

    // `path` is the key path (for example "Software\\Tarq\\Kyr\\Options").
    RegKeys(const Vek_1_1::String& path, Root root = HKCU, bool readOnly = false);

    const Vek_1_1::String& path() const { return m_path; }
    std::optional<Vek_1_1::String> getValue(const Vek_1_1::String& name) const;
    // Writes through to the file at once. False when read-only or the file cannot be written.
    bool setValue(const Vek_1_1::String& name, const Vek_1_1::String& value);
    bool removeValue(const Vek_1_1::String& name);
    std::map<Vek_1_1::String, Vek_1_1::String> values() const;

    static std::filesystem::path storeFile();

private:
    Vek_1_1::String m_path;
    Root m_root;
    bool m_readOnly;
};

} // namespace Tamv6m2p4i30t0
