// The clipping-box button is a tool of the active 3-D view: pressed there, it
// puts the box around what that view shows (one frame's scan, or the whole
// sequence); without a 3-D view it is refused and the project gets no box.
// The box is read from the project the host saved.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include "KyrFile/KyrFile.h"
#include "Tam3d/MeshModel.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

struct Box {
    Vek_1_1::Vec3d<double> min, max;
};

// The clipping boxes of a saved project, read in a model context of their own.
std::vector<Box> boxesOf(const std::filesystem::path& projectFile)
{
    for (const Vek_1_1::TamClass* cls : {Tam::ScanHistoryEntry::Class(), Tam::ClippingBox::Class(), Tam::MeshModel::Class()})
        (void)cls;
    Tam::Models& models = Tam::Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    std::vector<Box> boxes;
    {
        SmartPtr<Tam::RootObject> root(new Tam::RootObject());
        std::string message;
        EXPECT_EQ(KyrFile::read(*root, String(projectFile.string()), &message), 0) << message;
        root->classTypeVisitor(
            [&](Tam::Object& o) {
                if (auto* box = dynamic_cast<Tam::ClippingBox*>(&o)) boxes.push_back({box->minCorner(), box->maxCorner()});
                return true;
            },
            nullptr, false);
    }
    models.setCurrentContext(previous);
    return boxes;
}

TEST(ClippingBoxInView, TheBoxLiesAroundWhatTheActiveViewShows)
{
    using Saved = HostTest::SavedProject;
    // A frame's scan spans its 7 columns, 0.0123 m apart, across x; the frames lie 0.1 m apart along x.
    const double frameWidth = 0.0123 * (Saved::kCols - 1);
    const struct {
        const char* name;
        std::string script;
        int exitCode;
        std::optional<double> width; // the box across x; empty: no box
    } cases[] = {
        {"a view of one frame", "open-view Scans/Scan-01/Frames/2\npress KyrCmd:CreateClippingBox\n", 0, frameWidth},
        {"a view of the sequence", "open-view Scans/Scan-01\npress KyrCmd:CreateClippingBox\n", 0,
         frameWidth + 0.1 * (Saved::kFrames - 1)},
        {"no 3-D view", "press KyrCmd:CreateClippingBox\n", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = HostTest::scratchFolder("clipping-box-view");
        const auto folder = dir / "project";
        { Saved project(folder, false); }
        HostTest::writeFile(dir / "script.txt", c.script);
        const auto result = HostTest::runHost({"--project", folder.string(), "--script", (dir / "script.txt").string()}, dir);
        ASSERT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::vector<Box> boxes = boxesOf(folder / "project.kyrp");
        if (!c.width) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_NE(result.err.find("KyrCmd:CreateClippingBox"), std::string::npos) << result.err;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NEAR(boxes.front().max.x - boxes.front().min.x, *c.width, 1e-4);
    }
}

} // namespace
