// The user's guide keeps up with the host: every flag and every script verb
// that `kyr_host --help` lists is written in README.md.
#include "tests/support/HostProcess.h"
#include "tests/support/ReadmeText.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> flagsOf(const std::string& help)
{
    static const std::regex flag(R"((^|[\s\[|])(--[a-z][a-z0-9-]*))");
    std::set<std::string> flags;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), flag); it != std::sregex_iterator(); ++it)
        flags.insert((*it)[2].str());
    return flags;
}

// The verbs of the help's script part: the first word of each line indented
// by two that starts in lower case (TOKEN, CONTROL ... are placeholders).
std::set<std::string> verbsOf(const std::string& help)
{
    std::set<std::string> verbs;
    const std::size_t from = help.find("Script lines");
    std::istringstream in(from == std::string::npos ? std::string() : help.substr(from));
    static const std::regex verb(R"(^  ([a-z][a-z-]*)\b)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, verb)) verbs.insert(m[1].str());
    }
    return verbs;
}

TEST(ReadmeGuide, EveryFlagAndScriptVerbOfTheHelpIsInTheGuide)
{
    const auto dir = HostTest::scratchFolder("help");
    const HostTest::Result help = HostTest::runHost({"--help"}, dir);
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::set<std::string> flags = flagsOf(help.out);
    const std::set<std::string> verbs = verbsOf(help.out);
    // The help is read right: it names the flags and verbs a user starts with.
    for (const char* known : {"--project", "--script", "--main-job", "--export-cloud", "--clipping-box"})
        EXPECT_EQ(flags.count(known), 1u) << known << " not found in the help:\n" << help.out;
    for (const char* known : {"select", "answer-dialog", "view-picture"})
        EXPECT_EQ(verbs.count(known), 1u) << known << " not found in the help:\n" << help.out;
    for (const std::string& flag : flags) EXPECT_TRUE(ReadmeTest::mentionsAsCode(flag)) << flag << " is not in README.md";
    for (const std::string& verb : verbs) EXPECT_TRUE(ReadmeTest::mentionsAsCode(verb)) << verb << " is not in README.md";
}

} // namespace
