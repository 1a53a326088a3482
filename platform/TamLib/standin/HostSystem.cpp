/*
 * Answers questions about the host: languages, screen metrics, temporary folder, program path and
 * version. Languages and program path come from a stored override if there is one, else from the
 * environment or the running process. The overrides live in function-local statics, built on first
 * use and guarded by mutexes, so they are usable even during static initialisation. Version has no
 * such fallback and stays null until setCurrent provides one.
 */
#include "TamLib/HostSystem.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

namespace Tamv6m2p4i30t0 {

namespace {

std::mutex& applicationPathMutex()
{
    static std::mutex m;
    return m;
}

Vek_1_1::String& applicationPathSlot()
{
    static Vek_1_1::String path;
    return path;
}

std::optional<VersionNum>& versionSlot()
{
    static std::optional<VersionNum> version;
    return version;
}

std::mutex& languagesMutex()
{
    static std::mutex m;
    return m;
}

// nullopt means no override; an engaged but empty list is an override that reports no languages.
std::optional<std::vector<Vek_1_1::String>>& languagesSlot()
{
    static std::optional<std::vector<Vek_1_1::String>> languages;
    return languages;
}

// "de_DE.UTF-8" -> "DE"; empty for "C", "POSIX" or an empty text.
std::string languageOf(const std::string& locale)
{
    std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "C" || language == "POSIX") return {};
    for (char& c : language) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return language;
}

// Builds the list in order of preference, without repeats: LANGUAGE set to "de_DE:de_AT:en" gives
// DE, EN.
std::vector<Vek_1_1::String> languagesFromEnvironment()
{
    std::vector<std::string> locales;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::stringstream in(list);
        for (std::string item; std::getline(in, item, ':');) locales.push_back(item);
    }
    // Consulted only if LANGUAGE gave no entries. The first variable with a value decides, even if
    // it is "C", which then yields an empty list.
    if (locales.empty())
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value) {
                locales.push_back(value);
                break;
            }
    std::vector<Vek_1_1::String> languages;
    for (const std::string& locale : locales) {
        const std::string language = languageOf(locale);
        if (language.empty()) continue;
        const Vek_1_1::String text{std::string_view(language)};
        bool known = false;
        for (const Vek_1_1::String& l : languages) known = known || l == text;
        if (!known) languages.push_back(text);
    }
    return languages;
}

std::atomic<int> g_digitizerBits{0};

} // namespace

std::vector<Vek_1_1::String> GetUsedLangAbbrevs()
{
    {
        const std::lock_guard lock(languagesMutex());
        if (languagesSlot()) return *languagesSlot();
    }
    return languagesFromEnvironment();
}

void setUsedLangAbbrevs(std::optional<std::vector<Vek_1_1::String>> languages)
{
    const std::lock_guard lock(languagesMutex());
    languagesSlot() = std::move(languages);
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXVSCROLL: return 17;
    case SM_DIGITIZER: return g_digitizerBits.load();
    default: return 0;
    }
}

void setDigitizerBits(int bits) { g_digitizerBits.store(bits); }

Vek_1_1::String getTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. Trailing slashes are cut next, so "/var/tmp//"
    // becomes "/var/tmp", while a lone "/" survives.
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return Vek_1_1::String(std::string_view(folder));
}

Vek_1_1::String getApplicationFilePath()
{
    {
        const std::lock_guard lock(applicationPathMutex());
        if (!applicationPathSlot().isEmpty()) return applicationPathSlot();
    }
    std::error_code ec;
    // On Linux this link points to the running executable; the error_code overload reports a
    // failed read in ec instead of throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? Vek_1_1::String(L"") : Vek_1_1::String(std::string_view(self.string()));
}

void setApplicationFilePath(const Vek_1_1::String& path)
{
    const std::lock_guard lock(applicationPathMutex());
    applicationPathSlot() = path;
}

Vek_1_1::String getDirectory(const Vek_1_1::String& filePath)
{
    std::string text = filePath.stringAnsi();
    // Accepts both kinds of separator and keeps the last one: "/data/a.txt" gives "/data/".
    const std::size_t cut = text.find_last_of("/\\");
    if (cut == std::string::npos) return Vek_1_1::String(L"");
    return Vek_1_1::String(std::string_view(text.substr(0, cut + 1)));
}

Vek_1_1::String VersionNum::getReleaseNumbers() const { return Vek_1_1::String::format(L"%d.%d.%d", major, minor, release); }

std::mutex& Version::versionProtect()
{
    static std::mutex m;
    return m;
}

// Takes no lock and returns a pointer into the shared slot. Hold versionProtect() from the call
// until the last use of the pointer, because setCurrent overwrites or clears that slot.
const VersionNum* Version::current()
{
    const std::optional<VersionNum>& v = versionSlot();
    return v ? &*v : nullptr;
}

void Version::setCurrent(const VersionNum* version)
{
    // The mutex is not recursive, so a caller must not already hold versionProtect() here. Passing
    // null clears the version.
    const std::lock_guard lock(versionProtect());
    if (version) versionSlot() = *version;
    else versionSlot().reset();
}

} // namespace Tamv6m2p4i30t0
