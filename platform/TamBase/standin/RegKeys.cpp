#include "TamBase/RegKeys.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Tamv6m2p4i30t0 {

namespace {

std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}

// Escapes '\\', '=', '[', ']' and control characters so that every text round-trips.
std::string escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\' || c == '=' || c == '[' || c == ']' || c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

using Store = std::map<std::string, std::map<std::string, std::string>>;

Store load(const fs::path& file)
{
    Store store;
    std::ifstream in(file);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = unescape(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) continue;
        store[section][unescape(line.substr(0, eq))] = unescape(line.substr(eq + 1));
    }
    return store;
}

bool save(const fs::path& file, const Store& store)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& [section, entries] : store) {
            out << '[' << escape(section) << "]\n";
            for (const auto& [k, v] : entries) out << escape(k) << '=' << escape(v) << '\n';
        }
        if (!out.good()) return false;
    }
    fs::rename(tmp, file, ec);
    return !ec;
}

std::string sectionName(RegKeys::Root root, const Vek_1_1::String& path)
{
    return (root == RegKeys::HKLM ? "HKLM\\" : "HKCU\\") + path.stringAnsi();
}

} // namespace

RegKeys::RegKeys(const Vek_1_1::String& path, Root root, bool readOnly) : m_path(path), m_root(root), m_readOnly(readOnly) {}

fs::path RegKeys::storeFile()
{
    if (const char* f = std::getenv("KYR_REGISTRY_FILE"); f && *f) return fs::path(f);
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "kyr" / "registry.ini";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".config" / "kyr" / "registry.ini";
}

std::optional<Vek_1_1::String> RegKeys::getValue(const Vek_1_1::String& name) const
{
    std::lock_guard lock(storeMutex());
    const Store store = load(storeFile());
    auto s = store.find(sectionName(m_root, m_path));
    if (s == store.end()) return std::nullopt;
    auto e = s->second.find(name.stringAnsi());
    if (e == s->second.end()) return std::nullopt;
    return Vek_1_1::String(std::string_view(e->second));
}

bool RegKeys::setValue(const Vek_1_1::String& name, const Vek_1_1::String& value)
{
    if (m_readOnly) return false;
    std::lock_guard lock(storeMutex());
    const fs::path file = storeFile();
    Store store = load(file);
    store[sectionName(m_root, m_path)][name.stringAnsi()] = value.stringAnsi();
    return save(file, store);
}

bool RegKeys::removeValue(const Vek_1_1::String& name)
{
    if (m_readOnly) return false;
    std::lock_guard lock(storeMutex());
    const fs::path file = storeFile();
    Store store = load(file);
    auto s = store.find(sectionName(m_root, m_path));
    if (s == store.end() || s->second.erase(name.stringAnsi()) == 0) return false;
    return save(file, store);
}

std::map<Vek_1_1::String, Vek_1_1::String> RegKeys::values() const
{
    std::lock_guard lock(storeMutex());
    std::map<Vek_1_1::String, Vek_1_1::String> result;
    const Store store = load(storeFile());
    auto s = store.find(sectionName(m_root, m_path));
    if (s != store.end())
        for (const auto& [k, v] : s->second)
            result.emplace(Vek_1_1::String(std::string_view(k)), Vek_1_1::String(std::string_view(v)));
    return result;
}

} // namespace Tamv6m2p4i30t0
