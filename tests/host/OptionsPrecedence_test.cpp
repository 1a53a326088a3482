// The order in which the host program's start-up settles the options: the
// registry, then the settings file, then the host's user-interface style,
// then the start arguments.
#include "HostProcess.h"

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

} // namespace
