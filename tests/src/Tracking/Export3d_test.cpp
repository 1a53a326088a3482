// The line container kept in step with the line targets, and the VRML 2.0
// export: its text against golden files, and its failures (no file left
// behind, an error the caller sees).
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/Tracking/Export3d.h"
#include "tests/src/Tracking/LineScene.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TemporaryFiles.h"

#include "TamLib/Line.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using Kyr::Edges::Export3d;
using line_test::LineScene;
namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::SmartPtr;

namespace {

const fs::path kGoldenDir = fs::path(__FILE__).parent_path();

std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int countLines(const std::string& text, const std::string& prefix, const std::string& suffix)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.starts_with(prefix) && line.ends_with(suffix) ? 1 : 0;
    return n;
}

SmartPtr<Tam::LineTarget> addTarget(Tam::Sequence& s, std::uint32_t flags, const std::array<double, 6>& ends)
{
    SmartPtr<Tam::LineTarget> t(new Tam::LineTarget());
    t->init();
    t->flags(flags);
    t->endpoints(ends);
    s.lineTargets()->add(t);
    return t;
}

// Three frames and three line targets: two good, one bad (not shown by default).
LineScene exportScene()
{
    LineScene scene;
    scene.addArc(3, 60.0);
    addTarget(*scene.sequence, 0x1, {-0.3, 0.1, 0.2, 0.4, -0.05, 0.35});
    addTarget(*scene.sequence, 0x1 | 0x10, {0, 0, 0, 1, 1, 1});
    addTarget(*scene.sequence, 0x1 | 0x4, {1.5, 0, -2, 0.25, 0.125, 1});
    addTarget(*scene.sequence, 0x2, {9, 9, 9, 9, 9, 9}); // not reconstructed
    return scene;
}

Vek_1_1::String pathString(const fs::path& p) { return Vek_1_1::String(p.wstring().c_str()); }

} // namespace

TEST(Export3d, VrmlTextMatchesTheGoldenFiles)
{
    scratch_test::ScratchFolder dir("kyr_vrml");
    LineScene scene = exportScene();
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        const fs::path out = dir.path() / "lines.wrl";
        ASSERT_EQ(Export3d().exportToVRMLFile(pathString(out), scene.sequence.get(), closed, 0.1, false), 0);
        const std::string text = readText(out);
        EXPECT_EQ(text, readText(kGoldenDir / (closed ? "Export3d_closed.wrl" : "Export3d_open.wrl")));
        // 15 frustum points and 4 line points; 24 frustum edges and 2 lines.
        EXPECT_EQ(countLines(text, "         ", " ,"), 19);
        EXPECT_EQ(countLines(text, "      ", ",-1,"), 26);
        EXPECT_NE(text.find(closed ? "      2,3,2,-1," : "      2,3,-1,"), std::string::npos);
        EXPECT_EQ(KyrTestSupport::temporaryFilesBelow(dir.path()), std::vector<fs::path>{});
    }
}

TEST(Export3d, WithoutFramesOrCameraOnlyTheLinesAreWritten)
{
    scratch_test::ScratchFolder dir("kyr_vrml");
    LineScene scene;
    addTarget(*scene.sequence, 0x1, {1.5, 0, -2, 0.25, 0.125, 1});
    const fs::path out = dir.path() / "empty.wrl";
    ASSERT_EQ(Export3d().exportToVRMLFile(pathString(out), scene.sequence.get(), false, 0.1, true), 0);
    const std::string text = readText(out);
    EXPECT_TRUE(text.starts_with("#VRML V2.0 utf8\n\nGroup { children [\n"));
    EXPECT_TRUE(text.ends_with("\n] }\n"));
    EXPECT_NE(text.find("         1.5 0 -2 ,\n"), std::string::npos);
    EXPECT_EQ(countLines(text, "  geometry IndexedLineSet", ""), 1);
    EXPECT_EQ(countLines(text, "  geometry PointSet", ""), 1); // the (empty) point shape on request
}

TEST(Export3d, FailedExportsAreReportedAndLeaveNoFile)
{
    scratch_test::ScratchFolder dir("kyr_vrml");
    LineScene scene = exportScene();
    Export3d e;
    EXPECT_EQ(e.exportToVRMLFile(pathString(dir.path() / "x.wrl"), nullptr, false, 0.1, false), Export3d::NoInput);
    // A folder that does not exist.
    const fs::path missing = dir.path() / "no" / "such" / "x.wrl";
    EXPECT_EQ(e.exportToVRMLFile(pathString(missing), scene.sequence.get(), false, 0.1, false), Export3d::CannotOpen);
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    // The name of a folder with something in it: written aside, not put in place.
    const fs::path taken = dir.path() / "taken.wrl";
    fs::create_directories(taken / "inside");
    EXPECT_EQ(e.exportToVRMLFile(pathString(taken), scene.sequence.get(), false, 0.1, false), Export3d::CannotWrite);
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    EXPECT_EQ(KyrTestSupport::temporaryFilesBelow(dir.path()), std::vector<fs::path>{});
}

namespace {

Tam::Container* lineContainer(Tam::Sequence& s)
{
    return static_cast<Tam::Container*>(s.findChild(Vek_1_1::String(L"LineContainer")));
}

std::vector<std::wstring> lineNames(Tam::Container* c)
{
    std::vector<std::wstring> out;
    if (c)
        for (const auto& child : c->children()) out.emplace_back(child->getName().view());
    return out;
}

} // namespace

TEST(Export3d, LineContainerFollowsTheTargets)
{
    LineScene scene;
    scene.addArc(12, 70.0);
    Tam::Sequence& s = *scene.sequence;
    // Without line targets nothing is created.
    Export3d().updateLineContainer(&s, false);
    EXPECT_EQ(lineContainer(s), nullptr);

    const auto features = scene.observeAll({-0.3, 0.1, 0.2}, {0.4, -0.05, 0.35});
    const SmartPtr<Tam::LineTarget> target = addTarget(s, 0x2, {});
    for (Tam::LineFeature* f : features) f->targetId(target->id());
    Export3d().updateLineContainer(&s, false);
    const std::wstring name = L"Line_" + std::to_wstring(target->id());
    ASSERT_NE(lineContainer(s), nullptr);
    EXPECT_EQ(lineNames(lineContainer(s)), std::vector<std::wstring>{name});
    EXPECT_EQ(target->flags() & 0x7u, 0x5u); // reconstructed, shown, no longer marked observed

    // Live: a target not observed since is left alone, even when its data went bad.
    for (Tam::LineFeature* f : features) f->flags(2);
    Export3d().updateLineContainer(&s, false);
    EXPECT_EQ(lineNames(lineContainer(s)), std::vector<std::wstring>{name});
    // Observed again, and no longer reconstructible: its line goes.
    target->flags(target->flags() | 0x2);
    Export3d().updateLineContainer(&s, false);
    EXPECT_TRUE(lineNames(lineContainer(s)).empty());
    EXPECT_EQ(target->flags() & 0x7u, 0x0u);

    // Post-processing sees every target; a display line found again by name is not duplicated.
    for (Tam::LineFeature* f : features) f->flags(0);
    for (const auto& frame : scene.frames) frame->flags(frame->flags() | Tam::KeyFrame);
    Export3d().updateLineContainer(&s, true);
    target->flags(target->flags() & ~0x2u);
    Export3d().updateLineContainer(&s, true);
    EXPECT_EQ(lineNames(lineContainer(s)), std::vector<std::wstring>{name});
}
