/*
 * Keeps settings in one text file that is read anew for every access, with no cache in between. A
 * change loads the whole store, edits the map and writes everything back, all under one
 * process-wide mutex. Reading goes from load through parseStore and unescape; writing goes from
 * save through formatStore and escape. A store that fails to load is not saved, which is what
 * protects a damaged file from being replaced.
 */
#include "TamBase/RegKeys.h"

#include "DurableFile/DurableFile.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Tamv6m2p4i30t0 {

namespace {

// Not recursive: the public methods that touch the file take it once, and load and save rely on
// the caller holding it. Being a local static, it exists before its first use, even during static
// initialisation.
std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}

// The argument is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass as
// control characters. Line breaks are below 0x20, so an escaped text stays on one line.
bool needsEscape(unsigned char c) { return c == '\\' || c == '=' || c == '[' || c == ']' || c < 0x20; }

std::string escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (needsEscape(c)) {
            char buf[8];
            // Four characters and the terminator fit the buffer; "a=b" becomes "a\x3Db".
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "\xHH" is one byte; a backslash before anything but 'x' stands for itself
// (hand-written key paths). False, with the cause, for "\x" without two hex digits.
bool unescape(std::string_view s, std::string& out, std::string& cause)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the end of the text or before another character is copied as it is, so
        // "Software\Tarq" needs no escapes.
        if (s[i] != '\\' || i + 1 == s.size() || s[i + 1] != 'x') {
            out += s[i];
            continue;
        }
        // The bounds checks turn a text that ends early, such as "\x4", into a bad escape.
        const int high = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
        const int low = i + 3 < s.size() ? hexDigit(s[i + 3]) : -1;
        if (high < 0 || low < 0) {
            cause = "bad escape '" + std::string(s.substr(i, 4)) + "' (\\xHH expected)";
            return false;
        }
        out += static_cast<char>(high * 16 + low);
        // With the loop's own step this skips all four characters. Decoded bytes are not scanned
        // again, so "\x5Cx41" yields the text "\x41" and not "A".
        i += 3;
    }
    return true;
}

// Counts the root as a level too: "HKCU\A\B" has depth 3.
int keyDepth(const std::string& section)
{
    int depth = 1;
    for (char c : section)
        if (c == '\\') ++depth;
    return depth;
}

// Missing: an empty store. False, with the cause, when the file is there but is no store.
bool load(const fs::path& file, RegKeys::Store& store, std::string* message)
{
    store.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // A missing file counts as success with an empty store, which lets the first setValue create
    // it.
    if (!fs::exists(status)) return true;
    if (!fs::is_regular_file(status)) {
        if (message) *message = file.string() + ": not a regular file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (message) *message = file.string() + ": cannot open the file for reading";
        return false;
    }
    return RegKeys::parseStore(in, file.string(), store, message);
}

bool save(const fs::path& file, const RegKeys::Store& store)
{
    std::error_code ec;
    // The error code is not examined; the result of save is that of writeFile.
    fs::create_directories(file.parent_path(), ec);
    return durable::writeFile(file, [&](std::ostream& out) {
        RegKeys::formatStore(out, store);
        return true;
    });
}

// Joins root and path into the unescaped key of the store map, as "HKCU\Software"; the readers and
// writers must all use this form to find each other's entries.
std::string sectionName(RegKeys::Root root, const Vek_1_1::String& path)
{
    return (root == RegKeys::HKLM ? "HKLM\\" : "HKCU\\") + path.stringAnsi();
}

} // namespace

// Adds to what the store already holds, and on failure leaves the lines parsed so far in it; load
// clears the store first.
bool RegKeys::parseStore(std::istream& in, const std::string& fileName, Store& store, std::string* message)
{
    std::string line, section, name, value, cause;
    bool inSection = false;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (message) *message = fileName + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Accepts files with CRLF line ends, since the stream is opened in binary mode.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // No entry written by formatStore can be taken for a header, because it escapes '[' in
        // names.
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') return fail("a key header must be '[key path]'");
            if (!unescape(std::string_view(line).substr(1, line.size() - 2), section, cause)) return fail(cause);
            if (keyDepth(section) > kMaxKeyDepth)
                return fail("a key path deeper than " + std::to_string(kMaxKeyDepth) + " levels");
            // Creates the section even when no entry follows, so an empty one survives a rewrite.
            // A repeated header continues the earlier section.
            store[section];
            inSection = true;
            continue;
        }
        // The first '=' splits the line, so "a=b=c" gives the name "a" and the value "b=c"; an '='
        // inside a name has to be escaped.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("neither a '[key path]' header nor a 'name=value' entry");
        if (!inSection) return fail("an entry before the first '[key path]' header");
        if (eq == 0) return fail("an entry without a name");
        const std::string_view text(line);
        if (!unescape(text.substr(0, eq), name, cause) || !unescape(text.substr(eq + 1), value, cause))
            return fail(cause);
        // For a repeated name the last line wins.
        store[section][name] = value;
    }
    // getline stops in the same way at the end of the file and on a read error. Without this check
    // a partly read store would pass as whole, and the next setValue would write it back
    // shortened.
    if (in.bad()) {
        if (message) *message = fileName + ": reading the file failed";
        return false;
    }
    return true;
}

void RegKeys::formatStore(std::ostream& out, const Store& store)
{
    for (const auto& [section, entries] : store) {
        out << '[' << escape(section) << "]\n";
        for (const auto& [k, v] : entries) out << escape(k) << '=' << escape(v) << '\n';
    }
}

RegKeys::RegKeys(const Vek_1_1::String& path, Root root, bool readOnly) : m_path(path), m_root(root), m_readOnly(readOnly) {}

fs::path RegKeys::storeFile()
{
    // A variable that is set but empty counts as unset.
    if (const char* f = std::getenv("KYR_REGISTRY_FILE"); f && *f) return fs::path(f);
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return fs::path(x) / "kyr" / "registry.ini";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".config" / "kyr" / "registry.ini";
}

bool RegKeys::checkStore(std::string* message)
{
    std::lock_guard lock(storeMutex());
    Store store;
    return load(storeFile(), store, message);
}

std::optional<Vek_1_1::String> RegKeys::getValue(const Vek_1_1::String& name) const
{
    std::lock_guard lock(storeMutex());
    Store store;
    if (!load(storeFile(), store, nullptr)) return std::nullopt;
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
    Store store;
    // Going on after a failed load would replace the file by a store holding little more than this
    // value.
    if (!load(file, store, nullptr)) return false;
    store[sectionName(m_root, m_path)][name.stringAnsi()] = value.stringAnsi();
    return save(file, store);
}

bool RegKeys::removeValue(const Vek_1_1::String& name)
{
    if (m_readOnly) return false;
    std::lock_guard lock(storeMutex());
    const fs::path file = storeFile();
    Store store;
    if (!load(file, store, nullptr)) return false;
    auto s = store.find(sectionName(m_root, m_path));
    // False also when there was nothing to remove, and then the file is not rewritten. A section
    // that loses its last entry stays.
    if (s == store.end() || s->second.erase(name.stringAnsi()) == 0) return false;
    return save(file, store);
}

std::map<Vek_1_1::String, Vek_1_1::String> RegKeys::values() const
{
    std::lock_guard lock(storeMutex());
    std::map<Vek_1_1::String, Vek_1_1::String> result;
    Store store;
    if (!load(storeFile(), store, nullptr)) return result;
    auto s = store.find(sectionName(m_root, m_path));
    if (s != store.end())
        for (const auto& [k, v] : s->second)
            result.emplace(Vek_1_1::String(std::string_view(k)), Vek_1_1::String(std::string_view(v)));
    return result;
}

} // namespace Tamv6m2p4i30t0
