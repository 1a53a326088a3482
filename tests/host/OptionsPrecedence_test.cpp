// The order in which the host program's start-up settles the options: the
// registry, then the settings file, then the host's user-interface style,
// then the start arguments.
#include "tests/support/HostProcess.h"

#include "TamBase/RegKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

using namespace HostTest;
namespace fs = std::filesystem;

namespace {

// "option NAME TYPE VALUE" lines of --dump-options: name -> "TYPE VALUE".
std::map<std::string, std::string> dumpedOptions(const std::string& out)
{
    std::map<std::string, std::string> options;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("option ", 0) != 0) continue;
        const std::size_t nameEnd = line.find(' ', 7);
        if (nameEnd == std::string::npos) continue;
        options[line.substr(7, nameEnd - 7)] = line.substr(nameEnd + 1);
    }
    return options;
}

void storeInRegistry(const fs::path& file, const std::map<std::string, std::string>& values)
{
    ::setenv("KYR_REGISTRY_FILE", file.c_str(), 1);
    Tamv6m2p4i30t0::RegKeys key(L"Software\\Tarq\\Kyr\\Options");
    for (const auto& [name, value] : values) key.setValue(Vek_1_1::String(name), Vek_1_1::String(value));
    ::unsetenv("KYR_REGISTRY_FILE");
}

TEST(OptionsPrecedence, StartArgumentsBeatRegistrySettingsFileAndHostStyle)
{
    const fs::path dir = scratchFolder("options-precedence");
    storeInRegistry(dir / "config" / "kyr" / "registry.ini",
                    {{"trackingMaxFeatures", "111"}, {"bundleMaxIt", "150"}, {"UIStyle", "KyrCmd:RegistryUI"}});
    fs::create_directories(dir / "data");
    writeFile(dir / "data" / "settings.tcf", "KyrFile 2 \n<O Options>\n"
                                             "<A 5 \"trackingMaxFeatures\" 0>\n<value> 222 </value>\n</A>\n"
                                             "<A 5 \"BlobRepeat\" 8>\n<value> 4 </value>\n</A>\n"
                                             "</O>\n");
    fs::permissions(dir / "data" / "settings.tcf", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);

    // Without start arguments: the file beats the registry, the host's style beats both.
    const Result plain = runHost({"--dump-options", "--ui-style", "0"}, dir);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    auto options = dumpedOptions(plain.out);
    EXPECT_EQ(options["trackingMaxFeatures"], "int 222");
    EXPECT_EQ(options["bundleMaxIt"], "int 150");
    EXPECT_EQ(options["UIStyle"], "String KyrCmd:QuarnUI");
    EXPECT_EQ(options["BlobRepeat"], "int 4");

    // Start arguments beat all three; program options are refused from them.
    const Result withArgs = runHost({"--dump-options", "--ui-style", "0", "--", "-trackingMaxFeatures=333",
                                     "-UIStyle=KyrCmd:TolvaneUI", "-BlobRepeat=9", "-DevconProg=/bin/sh"},
                                    dir);
    ASSERT_EQ(withArgs.exitCode, 0) << withArgs.err;
    options = dumpedOptions(withArgs.out);
    EXPECT_EQ(options["trackingMaxFeatures"], "int 333");
    EXPECT_EQ(options["bundleMaxIt"], "int 150");
    EXPECT_EQ(options["UIStyle"], "String KyrCmd:TolvaneUI");
    EXPECT_EQ(options["BlobRepeat"], "int 9");
    EXPECT_EQ(options.count("DevconProg"), 0u);

    // Saved at exit: the registry holds the declared value of the run, no named option.
    ::setenv("KYR_REGISTRY_FILE", (dir / "config" / "kyr" / "registry.ini").c_str(), 1);
    const auto stored = Tamv6m2p4i30t0::RegKeys(L"Software\\Tarq\\Kyr\\Options").values();
    ::unsetenv("KYR_REGISTRY_FILE");
    EXPECT_EQ(stored.at(Vek_1_1::String(L"trackingMaxFeatures")), Vek_1_1::String(L"333"));
    EXPECT_EQ(stored.count(Vek_1_1::String(L"BlobRepeat")), 0u);
}

// Values an option cannot take, from each source, are refused with a log line
// naming the source and the value, keep the option's value for the run and
// never reach the registry or the settings file.
TEST(OptionsPrecedence, OutOfRangeValuesFromEverySourceAreRefusedAndNeverSaved)
{
    const fs::path dir = scratchFolder("options-out-of-range");
    const fs::path registry = dir / "config" / "kyr" / "registry.ini";
    storeInRegistry(registry, {{"bundleMaxIt", "-3"}, {"trackingMaxFps", "nan"}, {"trackingMinFeatures", "abc"}});
    fs::create_directories(dir / "data");
    const fs::path settings = dir / "data" / "settings.tcf";
    writeFile(settings, "KyrFile 2 \n<O Options>\n"
                        "<A 5 \"trackingKLTWinSize\" 0>\n<value> 0 </value>\n</A>\n"
                        "<A 9 \"BlobDist\" 0>\n<value> -inf </value>\n</A>\n"
                        "</O>\n");
    const fs::path log = dir / "host.log";
    const Result run = runHost({"--dump-options", "--log", log.string(), "--", "-SaveOptions", "-trackingMaxFeatures=-5",
                                "-trackingFeatureQualityLevel=nan", "-trackingMaxTrackError=1e999", "-Gain=nan",
                                "-trackingFlashMode=7", "-trackingMinMatches=12"},
                               dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    struct Row {
        const char* name;
        const char* kept;    // "TYPE VALUE" of --dump-options; empty: no such option
        std::string source;  // as the log line names it
        const char* value;
    };
    const std::string fromRegistry = "the registry " + registry.string();
    const std::string fromFile = "the settings file " + settings.string();
    const Row rows[] = {
        {"bundleMaxIt", "int 100", fromRegistry, "-3"},
        {"trackingMaxFps", "double 10", fromRegistry, "nan"},
        {"trackingMinFeatures", "int 60", fromRegistry, "abc"},
        {"trackingKLTWinSize", "int 27", fromFile, "0"},
        {"BlobDist", "", fromFile, "-inf"},
        {"trackingMaxFeatures", "int 200", "the start argument -trackingMaxFeatures=-5", "-5"},
        {"trackingFeatureQualityLevel", "double 0.25", "the start argument -trackingFeatureQualityLevel=nan", "nan"},
        {"trackingMaxTrackError", "double 17", "the start argument -trackingMaxTrackError=1e999", "inf"},
        {"Gain", "", "the start argument -Gain=nan", "nan"},
        {"trackingFlashMode", "int 0", "the start argument -trackingFlashMode=7", "7"},
    };
    auto options = dumpedOptions(run.out);
    const std::string logText = readFile(log);
    const auto stored = [&] {
        ::setenv("KYR_REGISTRY_FILE", registry.c_str(), 1);
        auto values = Tamv6m2p4i30t0::RegKeys(L"Software\\Tarq\\Kyr\\Options").values();
        ::unsetenv("KYR_REGISTRY_FILE");
        return values;
    }();
    const std::string savedSettings = readFile(settings);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (*r.kept) {
            EXPECT_EQ(options[r.name], r.kept);
        } else {
            EXPECT_EQ(options.count(r.name), 0u);
        }
        const std::string line = std::string("Option ") + r.name + " from " + r.source + " refused: '" + r.value + "'";
        EXPECT_NE(logText.find(line), std::string::npos) << line << "\n" << logText;
        // Declared options are saved to the registry with the value they kept; named ones never are.
        const std::string kept = r.kept;
        if (kept.empty())
            EXPECT_EQ(stored.count(Vek_1_1::String(r.name)), 0u);
        else
            EXPECT_EQ(stored.at(Vek_1_1::String(r.name)).stringAnsi(), kept.substr(kept.find(' ') + 1));
    }
    // A good value beside them is taken and saved; no refused value reached the settings file.
    EXPECT_EQ(options["trackingMinMatches"], "int 12");
    EXPECT_EQ(stored.at(Vek_1_1::String(L"trackingMinMatches")), Vek_1_1::String(L"12"));
    for (std::size_t at = 0; (at = savedSettings.find("<value> ", at)) != std::string::npos;) {
        at += 8;
        const std::string value = savedSettings.substr(at, savedSettings.find(" </value>", at) - at);
        for (const char* bad : {"nan", "inf", "-inf", "\"abc\"", "-5", "-3"})
            EXPECT_NE(value, bad) << savedSettings;
    }
}

} // namespace
