// The main job's editing stage on a short scan: what each step left is read
// from the project the host saved and from the files it wrote, in a fresh
// model context, not from the job's log: the scan split at its middle into
// two parts of the recording's frames, the frames deleted in the editor gone,
// the first part's XML export readable as a model file holding that part,
// a mesh within the clipping box of the part's 3-D view (which covers that
// part, not the whole scan), virtual scans that load, and the report's
// figures of the re-processed part against the truth.
#include "sim/scoring/PlyCloud.h"
#include "tests/support/HostProcess.h"

#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/Models.h"
#include "Tam3d/MeshModel.h"
#include "TamLib/TreeObjects.h"

#include <open3d/io/TriangleMeshIO.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using HostTest::readFile;
using HostTest::runHost;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

struct Saved {
    std::map<std::string, std::vector<unsigned>> sequences; // display name: frame numbers in order
    std::vector<std::pair<Vek_1_1::Vec3d<double>, Vek_1_1::Vec3d<double>>> boxes; // clipping boxes' corners
};

// What a model file holds, read in a model context of its own.
Saved readModel(const std::filesystem::path& file)
{
    // The host's classes a saved project holds, known by name before it is read.
    for (const Vek_1_1::TamClass* cls : {Tam::ScanHistoryEntry::Class(), Tam::ClippingBox::Class(), Tam::MeshModel::Class(),
                                         Tam::Picture::Class(), Tam::PtSetFolder::Class(), Tam::Container::Class()})
        (void)cls;
    Tam::Models& models = Tam::Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    Saved saved;
    {
        SmartPtr<Tam::RootObject> root(new Tam::RootObject());
        std::string message;
        EXPECT_EQ(KyrFile::read(*root, String(file.string()), &message), 0) << file << ": " << message;
        root->classTypeVisitor(
            [&](Tam::Object& o) {
                // A point cloud holds its sequence as a field.
                auto* s = dynamic_cast<Tam::Sequence*>(&o);
                if (auto* cloud = dynamic_cast<Tam::SequenceScan*>(&o)) s = cloud->sequence();
                if (s) {
                    std::vector<unsigned> frames;
                    for (const auto& f : s->frames()->fields([](Tam::Frame*) { return true; })) frames.push_back(f->index());
                    saved.sequences[s->getDisplayName().stringAnsi()] = frames;
                }
                if (auto* box = dynamic_cast<Tam::ClippingBox*>(&o)) saved.boxes.emplace_back(box->minCorner(), box->maxCorner());
                return true;
            },
            nullptr, false);
    }
    models.setCurrentContext(previous);
    return saved;
}

// The frame numbers of a sequence's XML export, read back as the model file it is.
std::vector<unsigned> exportedFrames(const std::filesystem::path& file)
{
    Tam::Models& models = Tam::Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    std::vector<unsigned> frames;
    {
        SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
        std::string message;
        EXPECT_EQ(KyrFile::read(*sequence, String(file.string()), &message), 0) << file << ": " << message;
        if (const Tam::Frames* all = sequence->frames())
            for (const auto& f : all->fields([](Tam::Frame*) { return true; })) frames.push_back(f->index());
    }
    models.setCurrentContext(previous);
    return frames;
}

// The number after "NAME: " in the report, NaN without one.
double figure(const std::string& report, const std::string& name)
{
    const std::size_t at = report.find("  " + name + ": ");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(report.c_str() + at + name.size() + 4, nullptr);
}

bool inside(const Eigen::Vector3d& p, const Vek_1_1::Vec3d<double>& min, const Vek_1_1::Vec3d<double>& max, double margin)
{
    return p.x() >= min.x - margin && p.y() >= min.y - margin && p.z() >= min.z - margin && p.x() <= max.x + margin &&
           p.y() <= max.y + margin && p.z() <= max.z + margin;
}

TEST(EditingStage, EachStepLeavesItsEditInTheSavedProject)
{
    const auto dir = HostTest::scratchFolder("editing-stage");
    const auto project = dir / "project";
    const auto job = runHost({"--main-job", "--main-job-true-calibration", "--main-job-frames", "40", "--project",
                              project.string(), "--", "-processMarker"},
                             dir);
    ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
    const std::string report = readFile(project / "report.txt");
    ASSERT_NE(report.find("Editing the saved scan"), std::string::npos) << report;

    // Split and deletion: two parts of the recording's frames, the first part the frames before the
    // middle, the second the rest without the three frames after its first.
    const Saved saved = readModel(project / "project.kyrp");
    ASSERT_EQ(saved.sequences.size(), 2u) << report;
    const auto& [firstName, first] = *saved.sequences.begin();
    const auto& [secondName, second] = *std::next(saved.sequences.begin());
    EXPECT_EQ(secondName, firstName + ".1");
    ASSERT_GE(first.size(), 2u);
    ASSERT_GE(second.size(), 2u);
    EXPECT_LT(first.back(), second.front()) << "the first part ends before the second begins";
    const std::size_t before = first.size() + second.size() + 3;
    EXPECT_EQ(first.size(), before / 2) << "split at the middle frame of " << before;
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_EQ(first[i], first[i - 1] + 1) << "frames of the first part";
    EXPECT_EQ(second[1], second[0] + 4) << "frames " << second[0] + 1 << " to " << second[0] + 3 << " deleted";
    for (std::size_t i = 2; i < second.size(); ++i) EXPECT_EQ(second[i], second[i - 1] + 1);

    // The XML export is a model file of the first part.
    EXPECT_EQ(exportedFrames(project / "XML" / (firstName + ".xml")), first);

    // The clipping box of the first part's view holds most of the exported cloud (that part sees most of
    // the scene) and no more than its extent; the mesh lies in it.
    ASSERT_EQ(saved.boxes.size(), 1u);
    const auto& [min, max] = saved.boxes.front();
    const sim::PlyCloud cloud = sim::readPlyCloud(project / "cloud.ply");
    ASSERT_FALSE(cloud.points.empty());
    Eigen::Vector3d low = cloud.points.front(), high = cloud.points.front();
    for (const Eigen::Vector3d& p : cloud.points) low = low.cwiseMin(p), high = high.cwiseMax(p);
    EXPECT_TRUE(inside({min.x, min.y, min.z}, {low.x(), low.y(), low.z()}, {high.x(), high.y(), high.z()}, 0.02));
    EXPECT_TRUE(inside({max.x, max.y, max.z}, {low.x(), low.y(), low.z()}, {high.x(), high.y(), high.z()}, 0.02));
    const auto in = std::count_if(cloud.points.begin(), cloud.points.end(),
                                  [&](const Eigen::Vector3d& p) { return inside(p, min, max, 0.0); });
    const double share = static_cast<double>(in) / static_cast<double>(cloud.points.size());
    RecordProperty("cloud_share_in_box", std::to_string(share));
    EXPECT_GT(share, 0.5);
    open3d::geometry::TriangleMesh mesh;
    ASSERT_TRUE(open3d::io::ReadTriangleMesh((project / "Meshes" / "Mesh.1.ply").string(), mesh));
    ASSERT_GT(mesh.triangles_.size(), 1000u);
    // The reconstruction reaches a few point spacings past the points it was made of.
    const auto near = std::count_if(mesh.vertices_.begin(), mesh.vertices_.end(),
                                    [&](const Eigen::Vector3d& v) { return inside(v, min, max, 0.02); });
    EXPECT_EQ(static_cast<std::size_t>(near), mesh.vertices_.size());

    // The virtual scans are in the project and load in a fresh host.
    const auto listed = runHost({"--project", project.string(), "--list-scans"}, dir);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::istringstream lines(listed.out);
    int stations = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("scan Station.", 0) == 0 && line.find(" error ") == std::string::npos) ++stations;
    EXPECT_EQ(stations, 3) << listed.out;

    // The re-processed part scored against the truth: every frame posed, within the scan's aims.
    EXPECT_EQ(figure(report, "part 1 re-processed: posed frames"), static_cast<double>(first.size())) << report;
    const double ate = figure(report, "part 1 re-processed: ATE RMS / max (mm)");
    RecordProperty("part1_ate_mm", std::to_string(ate));
    EXPECT_LT(ate, 1.0) << report;
}

} // namespace
