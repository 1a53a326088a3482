#include "HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(HostProgram, DemoLoadsThePluginSavesAndReopensTheProject)
{
    const auto dir = scratchFolder("demo");
    const auto log = dir / "host.log";
    const auto result = runHost({"--demo", "--project", (dir / "project").string(), "--log", log.string()}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Project tree:"));
    EXPECT_TRUE(contains(result.out, "Marker_001001"));
    EXPECT_TRUE(contains(result.out, "Reopened project is identical to the saved one"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "project" / "project.kyrp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "project" / "RawScans"));

    // The plug-in's entry ran in order and heard the exit notification.
    const std::string text = readFile(log);
    std::size_t at = 0;
    for (const char* line : {"KyrPlugin: library attached", "KyrPlugin: TamInit with 1 start arguments",
                             "KyrPlugin: TarqPostInit", "KyrPlugin: exit notification received",
                             "KyrPlugin: library detached"}) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found;
    }
    // The progress display recorded what it showed.
    EXPECT_TRUE(contains(text, "progress: [")) << text;
    EXPECT_TRUE(contains(text, "50% 2 of 4 Saving the project")) << text;
}

TEST(HostProgram, OpensAndSavesAProjectUnchangedAndPassesPluginArguments)
{
    const auto dir = scratchFolder("reopen");
    const auto project = dir / "project";
    ASSERT_EQ(runHost({"--demo", "--project", project.string()}, dir).exitCode, 0);
    const std::string saved = readFile(project / "project.kyrp");

    const auto script = dir / "empty.txt";
    writeFile(script, "# nothing to run\n\n   # still nothing\n");
    const auto log = dir / "host.log";
    const auto result = runHost({"--project", project.string(), "--script", script.string(), "--log", log.string(),
                                 "--", "-Fast", "-Count=12"},
                                dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(project / "project.kyrp"), saved);
    const std::string text = readFile(log);
    EXPECT_TRUE(contains(text, "Project opened from")) << text;
    EXPECT_TRUE(contains(text, "TamInit with 3 start arguments")) << text;
    EXPECT_TRUE(contains(text, "start argument 1: -Fast")) << text;
    EXPECT_TRUE(contains(text, "start argument 2: -Count=12")) << text;
}

TEST(HostProgram, BadInputGivesAClearErrorAndChangesNothing)
{
    const auto dir = scratchFolder("bad");
    const auto project = dir / "project";
    ASSERT_EQ(runHost({"--demo", "--project", project.string()}, dir).exitCode, 0);
    const std::string saved = readFile(project / "project.kyrp");

    const auto platformLibrary = std::filesystem::path(KYR_PLUGIN_PATH).parent_path() / "libkyr_platform.so";
    const auto notALibrary = dir / "text.so";
    writeFile(notALibrary, "not a library\n");
    const auto badScript = dir / "bad-script.txt";
    writeFile(badScript, "# header\n\nNo:SuchCommand\n");
    const auto twoWords = dir / "two-words.txt";
    writeFile(twoWords, "first second\n");
    const auto malformed = dir / "malformed";
    writeFile(malformed / "project.kyrp", "KyrFile 2 \n<O RootObject>\n<A 10 name 0><value> \"x\n");
    const std::string malformedText = readFile(malformed / "project.kyrp");

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> messageParts;
        std::filesystem::path projectFolder;
    };
    const std::string missing = (dir / "missing.so").string();
    const Case cases[] = {
        {{"--plugin", missing}, {missing, "plug-in library not found"}, project},
        {{"--plugin", platformLibrary.string()},
         {platformLibrary.string(), "not a compatible plug-in library", "'TamLibraryAttach' is missing"},
         project},
        {{"--plugin", notALibrary.string()}, {notALibrary.string(), "cannot load the plug-in library"}, project},
        {{"--run", "No:SuchToken"}, {"--run No:SuchToken", "unknown command token 'No:SuchToken'"}, project},
        {{"--script", badScript.string()}, {badScript.string() + ":3:", "unknown command token 'No:SuchCommand'"}, project},
        {{"--script", twoWords.string()}, {twoWords.string() + ":1:", "one command token per line"}, project},
        {{"--script", (dir / "none.txt").string()}, {(dir / "none.txt").string(), "cannot read the script file"}, project},
        {{"--frobnicate"}, {"unknown argument '--frobnicate'"}, project},
        {{"--run"}, {"--run needs a value"}, project},
        {{}, {(malformed / "project.kyrp").string() + ":"}, malformed},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--project", c.projectFolder.string(), "--log", (dir / "bad.log").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::filesystem::remove(dir / "bad.log");
        const auto result = runHost(args, dir);
        const std::string what = c.args.empty() ? std::string("malformed project") : c.args.front();
        EXPECT_EQ(result.exitCode, 2) << what << "\n" << result.err;
        for (const auto& part : c.messageParts) {
            EXPECT_TRUE(contains(result.err, part)) << what << ": '" << part << "' not in: " << result.err;
        }
        EXPECT_FALSE(contains(readFile(dir / "bad.log"), "library attached")) << what;
    }
    EXPECT_EQ(readFile(project / "project.kyrp"), saved);
    EXPECT_EQ(readFile(malformed / "project.kyrp"), malformedText);
}
