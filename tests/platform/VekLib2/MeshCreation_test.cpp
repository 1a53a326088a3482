// The host library's mesh creation on clouds of known surfaces: a noisy ball
// (closed, every vertex near the sphere), an open bowl (its rim reported as
// the one open boundary), too few points, and the PLY file, which Open3D
// reads back and which never replaces another file.
#include "tests/support/ScratchFolder.h"

#include "VekLib2/MeshCreation.h"

#include <open3d/io/TriangleMeshIO.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::Vec3d;

namespace {

constexpr double kRadius = 0.1;  // metres
constexpr double kNoise = 0.0003;  // the points' error along the normal, as a scanner's (0.3 mm)

// Points on the sphere of kRadius around the origin, down to the polar angle
// `maxPolar` (pi: the whole ball), with normal noise; normals unknown.
std::vector<Tam::MeshPoint> spherePoints(std::size_t count, double maxPolar, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, kNoise);
    std::vector<Tam::MeshPoint> points;
    const double lowestCos = std::cos(maxPolar);
    while (points.size() < count) {
        const double z = lowestCos + (1.0 - lowestCos) * uniform(random);  // uniform over the cap's area
        const double phi = 2.0 * std::numbers::pi * uniform(random);
        const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
        const double r = kRadius + noise(random);
        Tam::MeshPoint p;
        p.position = {r * s * std::cos(phi), r * s * std::sin(phi), r * z};
        points.push_back(p);
    }
    return points;
}

double distanceToSphere(const Vek_1_1::Vec3d<float>& v)
{
    return std::abs(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z) - kRadius);
}

TEST(MeshCreation, ABallOfPointsGivesAClosedMeshOnItsSurface)
{
    Tam::TriangleMesh mesh;
    Tam::MeshReport report;
    ASSERT_EQ(Tam::createMesh(spherePoints(15000, std::numbers::pi), {}, mesh, report), Tam::MeshResult::Ok);
    EXPECT_GT(report.triangles, 3000u);
    EXPECT_EQ(report.vertices, mesh.vertices.size());
    EXPECT_TRUE(report.closed()) << report.text();
    EXPECT_NE(report.text().find("closed"), std::string::npos);

    // Every vertex within the points' own error of the surface: 3 sigma of
    // the noise and a quarter of the point spacing for the facets between them.
    std::vector<double> d;
    for (const auto& v : mesh.vertices) d.push_back(distanceToSphere(v));
    std::sort(d.begin(), d.end());
    const double rms = std::sqrt(std::accumulate(d.begin(), d.end(), 0.0, [](double a, double b) { return a + b * b; }) /
                                 d.size());
    EXPECT_LT(rms, kNoise) << "spacing " << report.spacing;
    EXPECT_LT(d[d.size() * 99 / 100], 3.0 * kNoise + 0.25 * report.spacing);
}

TEST(MeshCreation, AnOpenBowlSaysWhereItIsOpen)
{
    Tam::TriangleMesh mesh;
    Tam::MeshReport report;
    // The lower half stays empty: the rim is the circle z = 0 of radius kRadius.
    ASSERT_EQ(Tam::createMesh(spherePoints(10000, std::numbers::pi / 2), {}, mesh, report), Tam::MeshResult::Ok);
    EXPECT_FALSE(report.closed());
    EXPECT_EQ(report.nonManifoldEdges, 0u);
    ASSERT_FALSE(report.boundaries.empty()) << report.text();
    const Tam::MeshBoundary& rim = report.boundaries.front();
    EXPECT_NEAR(rim.length, 2.0 * std::numbers::pi * kRadius, 0.25 * 2.0 * std::numbers::pi * kRadius);
    EXPECT_NEAR(rim.centre.z, 0.0, 0.02);
    EXPECT_NEAR(std::hypot(rim.centre.x, rim.centre.y), 0.0, 0.01);
    EXPECT_GT(rim.length, 5.0 * (report.boundaries.size() > 1 ? report.boundaries[1].length : 0.0))
        << "the rim is the opening that matters";
    EXPECT_NE(report.text().find("not closed"), std::string::npos) << report.text();
    // Nothing below the rim: the surface was cut where there are no points.
    for (const auto& v : mesh.vertices) ASSERT_GT(v.z, -0.01);
}

TEST(MeshCreation, TooFewOrCoincidentPointsGiveNoMesh)
{
    Tam::TriangleMesh mesh;
    Tam::MeshReport report;
    EXPECT_EQ(Tam::createMesh(spherePoints(Tam::kMinMeshPoints - 1, std::numbers::pi), {}, mesh, report),
              Tam::MeshResult::TooFewPoints);
    EXPECT_TRUE(mesh.triangles.empty());
    std::vector<Tam::MeshPoint> same(500);
    for (auto& p : same) p.position = {1, 2, 3};
    EXPECT_EQ(Tam::createMesh(same, {}, mesh, report), Tam::MeshResult::TooFewPoints);
}

TEST(MeshCreation, ThePlyFileReadsBackInOpen3dAndReplacesNothing)
{
    scratch_test::ScratchFolder folder("mesh-ply");
    Tam::TriangleMesh mesh;
    Tam::MeshReport report;
    ASSERT_EQ(Tam::createMesh(spherePoints(5000, std::numbers::pi), {}, mesh, report), Tam::MeshResult::Ok);
    const auto file = folder / "Mesh.1.ply";
    std::string error;
    ASSERT_TRUE(Tam::writeMeshPly(file, mesh, "made by a test", error)) << error;

    open3d::geometry::TriangleMesh read;
    ASSERT_TRUE(open3d::io::ReadTriangleMesh(file.string(), read));
    ASSERT_EQ(read.vertices_.size(), mesh.vertices.size());
    ASSERT_EQ(read.triangles_.size(), mesh.triangles.size());
    EXPECT_TRUE(read.HasVertexNormals());
    EXPECT_TRUE(read.HasVertexColors());
    for (std::size_t i = 0; i < mesh.vertices.size(); i += 97)
        EXPECT_EQ(read.vertices_[i].cast<float>(),
                  Eigen::Vector3f(mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z));
    EXPECT_EQ(read.triangles_[3], Eigen::Vector3i(int(mesh.triangles[3][0]), int(mesh.triangles[3][1]),
                                                  int(mesh.triangles[3][2])));
    EXPECT_TRUE(read.IsEdgeManifold(false)) << "every edge between two triangles: closed";
    // Normals point out of the ball.
    std::size_t outward = 0;
    for (std::size_t i = 0; i < read.vertices_.size(); ++i) outward += read.vertex_normals_[i].dot(read.vertices_[i]) > 0;
    EXPECT_GT(outward, read.vertices_.size() * 99 / 100);

    // A second write of that name is refused and leaves the file.
    const auto size = std::filesystem::file_size(file);
    Tam::TriangleMesh small;
    small.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    small.triangles = {{0, 1, 2}};
    EXPECT_FALSE(Tam::writeMeshPly(file, small, "", error));
    EXPECT_NE(error.find("not replaced"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_FALSE(Tam::writeMeshPly(folder / "no" / "Mesh.2.ply", small, "", error));
}

} // namespace
