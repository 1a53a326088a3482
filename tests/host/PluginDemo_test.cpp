/*
 * Runs the host program's demo twice on one scratch folder and checks what it prints and which
 * files it leaves. The first run has to leave the registry file, the recording, the PLY files and
 * the settings file; the PLY layout is checked on one file and the rest are only counted. The
 * second run relies on the settings the first one saved, so the two runs cannot change places.
 */
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using HostTest::runHost;
using HostTest::scratchFolder;

TEST(PluginDemo, ShowsTheOptionsRunsATokenThroughTheDispatcherAndSavesTheOptions)
{
    const auto dir = scratchFolder("plugin-demo");
    const auto result = runHost({"--demo", "--project", (dir / "project").string(), "--", "-SaveOptions"}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    for (const char* part : {"Options loaded: ", "UIStyle = KyrCmd:TolvaneUI, SaveOptions = true",
                             "Command Kyr:ToggleView through the dispatcher: result 0, CurrentImage (none) -> 1",
                             "Options saved to the registry ", " and the settings file"})
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "config" / "kyr" / "registry.ini"));

    // The scanner part: a recording from the simulated scanner, replayed into one PLY file per frame.
    for (const char* part : {"Simulated scanner attached", "Recorded ", "(the consumer took 40 at 8 frames per second)",
                             "Replayed ", " dots per frame, ", " ms per frame", " PLY files in "})
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "project" / "sequence.qvr"));
    int plyFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "project" / "ply")) {
        ++plyFiles;
        if (plyFiles > 1) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string header, line;
        // Stays -1 when the header has no vertex line, so the size check below fails instead of
        // passing on an empty count.
        long vertices = -1;
        while (std::getline(in, line) && line != "end_header") {
            header += line + "\n";
            if (line.rfind("element vertex ", 0) == 0) vertices = std::stol(line.substr(15));
        }
        EXPECT_EQ(header.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u) << header;
        ASSERT_GT(vertices, 100) << header;
        // getline has consumed the newline after end_header, so this is the position of the first
        // vertex byte.
        const auto bodyStart = in.tellg();
        in.seekg(0, std::ios::end);
        // The body must hold 21 bytes per vertex and nothing more: 200 vertices need exactly 4200
        // bytes.
        EXPECT_EQ(static_cast<long>(in.tellg() - bodyStart), vertices * 21);
    }
    EXPECT_GE(plyFiles, 40);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "settings.tcf"));

    // The toggled option comes back from the settings file and toggles on.
    const auto again = runHost({"--demo", "--project", (dir / "project").string()}, dir);
    ASSERT_EQ(again.exitCode, 0) << again.err << again.out;
    EXPECT_NE(again.out.find("CurrentImage 1 -> 2"), std::string::npos) << again.out;
}
