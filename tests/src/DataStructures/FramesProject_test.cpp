// A project holding frames, opened and saved again by a fresh host process:
// the plug-in library must make its classes known by name as it loads.
#include "src/DataStructures/Frames.h"

#include "src/DataStructures/FrameFlag.h"
#include "tests/support/HostProcess.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/HostValues.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

using HostTest::readFile;
using HostTest::runHost;

// Writes a project with three frames, lets a separate host process open it, and expects the file
// to be unchanged byte for byte. This process then reads the file again and compares it with the
// folder still in memory.
TEST(FramesProject, FreshHostProcessReadsAndKeepsSavedFrames)
{
    const auto dir = HostTest::scratchFolder("frames-project");
    const auto project = dir / "project";
    std::filesystem::create_directories(project);

    SmartPtr<RootObject> root(new RootObject());
    root->init();
    SmartPtr<Frames> folder(new Frames());
    folder->init();
    ASSERT_TRUE(root->addChild(folder));
    for (std::uint32_t i = 0; i < 3; ++i) {
        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(i);
        // Only the frame at position 1 is a key frame, so the last check can tell whether flags
        // came back to the right frame.
        f->flags(i == 1 ? KeyFrame : PoseValid);
        f->position(0.5 * i, -1.0, 2.0, 0.0, 0.1 * i, 0.0);
        ASSERT_TRUE(folder->add(f));
    }
    const auto file = project / "project.kyrp";
    std::string message;
    ASSERT_EQ(KyrFile::write(*root, Vek_1_1::String(file.string()), ModelFormat::Tagged, false, &message), 0)
        << message;
    // Taken before the host starts, because the host works on this same file.
    const std::string saved = readFile(file);

    const HostTest::Result run = runHost({"--project", project.string()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(file), saved);

    SmartPtr<RootObject> reread(new RootObject());
    reread->init();
    ASSERT_EQ(KyrFile::read(*reread, Vek_1_1::String(file.string()), &message), 0) << message;
    const auto back = reread->children().at(0).cast<Frames>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equal(folder.get(), 1e-12));
    // The id comes from the original folder, so the lookup also shows that ids survive the round
    // trip.
    EXPECT_EQ(back->get(folder->get(1u)->id())->flags(), static_cast<std::uint32_t>(KeyFrame));
}
