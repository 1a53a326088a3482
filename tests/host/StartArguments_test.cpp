// The plug-in's start arguments through the real host program: each run
// reports the options it ended with (--dump-options).
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

// name -> (type, value) from the "option NAME TYPE VALUE" lines.
std::map<std::string, std::pair<std::string, std::string>> reportedOptions(const std::string& out)
{
    std::map<std::string, std::pair<std::string, std::string>> options;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("option ", 0) != 0) continue;
        std::istringstream fields(line.substr(7));
        std::string name, type, value;
        fields >> name >> type;
        std::getline(fields >> std::ws, value);
        options[name] = {type, value};
    }
    return options;
}

std::map<std::string, std::pair<std::string, std::string>> runWith(const std::filesystem::path& dir,
                                                                   std::vector<std::string> pluginArgs)
{
    std::vector<std::string> args{"--dump-options", "--"};
    args.insert(args.end(), pluginArgs.begin(), pluginArgs.end());
    const auto result = runHost(args, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return reportedOptions(result.out);
}

} // namespace

TEST(StartArguments, TheHostReportsTheOptionsTheArgumentsSet)
{
    const auto dir = scratchFolder("start-arguments");
    const auto options = runWith(dir, {"-Fast", "-Alpha=OFF", "-Beta=Yes", "-Count=12", "-Gain=0.5", "-Mode=abc",
                                       "-Empty=", "plain"});
    ASSERT_FALSE(options.empty());
    using Option = std::pair<std::string, std::string>;
    const std::pair<const char*, Option> expected[] = {
        {"Fast", {"bool", "true"}},   {"Alpha", {"bool", "false"}}, {"Beta", {"bool", "true"}},
        {"Count", {"int", "12"}},     {"Gain", {"double", "0.5"}},  {"Mode", {"String", "abc"}},
        {"Empty", {"String", ""}},
    };
    for (const auto& [name, option] : expected) {
        const auto it = options.find(name);
        ASSERT_NE(it, options.end()) << name;
        EXPECT_EQ(it->second, option) << name;
    }
    EXPECT_EQ(options.count("plain"), 0u);
    EXPECT_EQ(options.at("UIStyle").second, "KyrCmd:TolvaneUI") << "the host's style";

    struct Case {
        const char* arg;
        Option count;
    };
    // A value is read whole: what is not wholly a number stays text, and a number keeps its value.
    for (const Case& c : {Case{"-Count=12.0", {"double", "12"}}, Case{"-Count=-3", {"int", "-3"}},
                          Case{"-Count=7x", {"String", "7x"}}, Case{"-Count=1e5", {"int", "100000"}},
                          Case{"-Count=5e-1", {"double", "0.5"}}}) {
        const auto run = runWith(scratchFolder(std::string("count") + c.arg), {c.arg});
        ASSERT_TRUE(run.count("Count")) << c.arg;
        EXPECT_EQ(run.at("Count"), c.count) << c.arg;
    }
}

TEST(StartArguments, AnArgumentBeatsTheSavedValuesAndIsSavedAtExit)
{
    const auto dir = scratchFolder("precedence");
    // First run: saves both stores at exit, the style as the host reported it.
    EXPECT_EQ(runWith(dir, {"-SaveOptions", "-processRepeat=5"}).at("processRepeat").second, "5");
    // The saved value is loaded, the argument wins, the style argument replaces the host's.
    const auto second = runWith(dir, {"-processRepeat=9", "-UIStyle=KyrCmd:QuarnUI"});
    EXPECT_EQ(second.at("processRepeat").second, "9");
    EXPECT_EQ(second.at("UIStyle").second, "KyrCmd:QuarnUI");
    EXPECT_EQ(second.at("SaveOptions").second, "true") << "loaded from the settings file";
    // Without arguments the last run's values come back (the style from the host again).
    const auto third = runWith(dir, {});
    EXPECT_EQ(third.at("processRepeat").second, "9");
    EXPECT_EQ(third.at("UIStyle").second, "KyrCmd:TolvaneUI");
    // A name no part of the plug-in knows lives for its run: the settings file it was saved to is refused there.
    EXPECT_EQ(runWith(dir, {"-NoSuchOption=3"}).count("NoSuchOption"), 1u);
    EXPECT_EQ(runWith(dir, {}).count("NoSuchOption"), 0u);
}
