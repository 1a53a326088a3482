// A mesh of the main job's cloud, as a user makes it: a short main job, then
// a fresh host on its project with a clipping box over the middle of the
// cloud, "KyrCmd:CreateClippingBox" and "KyrCmd:CreateMesh". The mesh file
// lies where the host keeps meshes, Open3D reads it, the host says whether
// it is closed or where it is open, and its vertices, brought into the
// simulator's world by the run's pose alignment, lie within the cloud's
// accuracy of the true surfaces.
#include "sim/scoring/PlyCloud.h"
#include "sim/scoring/RunScore.h"
#include "sim/world/Scoring.h"
#include "sim/world/TrackingScene.h"
#include "sim/world/TumTrajectory.h"
#include "tests/support/HostProcess.h"

#include <open3d/io/TriangleMeshIO.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

struct Box {
    Eigen::Vector3d min, max;
    bool contains(const Eigen::Vector3d& p) const
    {
        return (p.array() >= min.array()).all() && (p.array() <= max.array()).all();
    }
};

struct Distances {
    std::size_t count = 0;
    double rms = 0.0, p95 = 0.0;
};

Distances distancesOf(const sim::Scene& scene, const std::vector<Eigen::Vector3d>& points)
{
    std::vector<double> d;
    for (const Eigen::Vector3d& p : points) d.push_back(scene.distance(cv::Vec3d(p.x(), p.y(), p.z())));
    Distances out;
    out.count = d.size();
    if (d.empty()) return out;
    double sum = 0.0;
    for (double v : d) sum += v * v;
    out.rms = std::sqrt(sum / d.size());
    out.p95 = *sim::quantile(d, 0.95);
    return out;
}

TEST(MainJobMesh, TheClippedCloudsMeshLiesOnTheTrueSurfaces)
{
    const auto dir = scratchFolder("main-job-mesh");
    const auto project = dir / "project";
    const auto job = runHost(
        {"--main-job", "--main-job-true-calibration", "--main-job-frames", "60", "--project", project.string(), "--",
         "-processMarker"},
        dir);
    ASSERT_EQ(job.exitCode, 0) << job.out << job.err;

    // The box: the middle of the cloud across, all of it in height (model coordinates).
    const sim::PlyCloud cloud = sim::readPlyCloud(project / "cloud.ply");
    ASSERT_GT(cloud.points.size(), 10000u) << job.out;
    Box whole{cloud.points.front(), cloud.points.front()};
    for (const auto& p : cloud.points) whole.min = whole.min.cwiseMin(p), whole.max = whole.max.cwiseMax(p);
    const Eigen::Vector3d margin = 0.2 * (whole.max - whole.min);
    const Box box{{whole.min.x() + margin.x(), whole.min.y() + margin.y(), whole.min.z()},
                  {whole.max.x() - margin.x(), whole.max.y() - margin.y(), whole.max.z()}};
    char corners[200];
    std::snprintf(corners, sizeof corners, "%.6f,%.6f,%.6f,%.6f,%.6f,%.6f", box.min.x(), box.min.y(), box.min.z(),
                  box.max.x(), box.max.y(), box.max.z());

    // The box button is a tool of the 3-D view: it acts in the active view. The job's editing stage
    // left its first part a sequence (its XML export turned the cloud back), a box and virtual scans of
    // its own (whose points lie on the scans'): the user makes the part's point cloud again and deletes
    // the box and the virtual scans first.
    const auto meshed = runHost({"--project", project.string(), "--clipping-box", corners, "--run",
                                 "select Scans/Scan-01", "--run", "KyrCmd:ProcessScan", "--run", "select ClippingBox", "--run", "Object:Delete", "--run", "select VirtualScans", "--run",
                                 "Object:Delete", "--run", "open-view", "--run", "KyrCmd:CreateClippingBox", "--run",
                                 "KyrCmd:CreateMesh"},
                                dir);
    ASSERT_EQ(meshed.exitCode, 0) << meshed.out << meshed.err;
    // The job's editing stage made Mesh.1 of its own box: this one is the next.
    const auto file = project / "Meshes" / "Mesh.2.ply";
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << meshed.out;
    // The host's box names the mesh and says whether it is closed or where not.
    const std::size_t said = meshed.out.find("Mesh Mesh.2: ");
    ASSERT_NE(said, std::string::npos) << meshed.out;
    const std::string message = meshed.out.substr(said, meshed.out.find('\n', said) - said);
    RecordProperty("mesh", message);
    const bool closed = message.find(", closed") != std::string::npos;
    EXPECT_TRUE(closed || message.find("not closed: ") != std::string::npos) << message;

    open3d::geometry::TriangleMesh read;
    ASSERT_TRUE(open3d::io::ReadTriangleMesh(file.string(), read));
    ASSERT_GT(read.triangles_.size(), 1000u);
    EXPECT_TRUE(read.IsEdgeManifold(true));
    EXPECT_EQ(read.IsEdgeManifold(false), closed) << "the host's word agrees with Open3D's";

    // Mesh and cloud in the world, by the pose alignment of the run.
    const auto estimate = sim::readTum((project / "trajectory.tum").string());
    const auto truth = sim::readTum((project / "truth.tum").string());
    const sim::Similarity toWorld = sim::alignPoses(estimate, truth, sim::associateByTime(estimate, truth, 0.002));
    const sim::Scene scene = sim::makeTrackingScene(1);
    std::vector<Eigen::Vector3d> vertices, clipped;
    for (const Eigen::Vector3d& v : read.vertices_) vertices.push_back(toWorld.apply(v));
    for (const Eigen::Vector3d& p : cloud.points)
        if (box.contains(p)) clipped.push_back(toWorld.apply(p));
    const Distances points = distancesOf(scene, clipped);
    const Distances mesh = distancesOf(scene, vertices);
    RecordProperty("cloud_rms_mm", std::to_string(points.rms * 1000.0));
    RecordProperty("cloud_p95_mm", std::to_string(points.p95 * 1000.0));
    RecordProperty("mesh_rms_mm", std::to_string(mesh.rms * 1000.0));
    RecordProperty("mesh_p95_mm", std::to_string(mesh.p95 * 1000.0));
    std::cout << "clipped cloud: " << points.count << " points, RMS " << points.rms * 1000.0 << " mm, p95 "
              << points.p95 * 1000.0 << " mm; mesh: " << mesh.count << " vertices, RMS " << mesh.rms * 1000.0
              << " mm, p95 " << mesh.p95 * 1000.0 << " mm\n"
              << message << '\n';
    // Within the cloud's accuracy. The surface averages the points' noise,
    // so most vertices are nearer the truth than the points are (p95); the
    // few the reconstruction places over small gaps and at the cut edges
    // (trimmed at six point spacings from the points) raise the RMS a little
    // above the clipped points' own, so that is held to the accuracy the
    // main job promises for its points, 0.5 mm.
    EXPECT_LE(mesh.p95, points.p95);
    EXPECT_LE(mesh.rms, 0.5e-3);
}

} // namespace
