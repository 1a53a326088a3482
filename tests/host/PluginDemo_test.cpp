#include "HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using HostTest::runHost;
using HostTest::scratchFolder;

TEST(PluginDemo, ShowsTheOptionsRunsATokenThroughTheDispatcherAndSavesTheOptions)
{
    const auto dir = scratchFolder("plugin-demo");
    const auto result = runHost({"--demo", "--project", (dir / "project").string(), "--", "-SaveOptions"}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* part : {"Options loaded: ", "UIStyle = KyrCmd:TolvaneUI, SaveOptions = true",
                             "Command Kyr:ToggleView through the dispatcher: result 0, CurrentImage (none) -> 1",
                             "Options saved to the registry ", " and the settings file"})
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "config" / "kyr" / "registry.ini"));
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "settings.tcf"));

    // The toggled option comes back from the settings file and toggles on.
    const auto again = runHost({"--demo", "--project", (dir / "project").string()}, dir);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("CurrentImage 1 -> 2"), std::string::npos) << again.out;
}
