// The host library's mesh creation: a triangle mesh of a point selection by
// screened Poisson surface reconstruction (Kazhdan and Hoppe 2013, Open3D's
// implementation), trimmed to where the points are, and the report of where
// the mesh is not closed.
//
// Method: the points' normals are estimated from their 30 nearest neighbours
// and turned to agree with the points' own normals where the scans carry
// them, else oriented consistently over the neighbourhood graph. The octree
// depth follows the point spacing s (the median distance of a point to its
// nearest neighbour): the finest cell is about 2 s, depth 5 to 11. Poisson
// closes the surface everywhere; the parts away from the points are cut off:
// every vertex farther than max(6 s, one finest cell) from its nearest point
// (random sampling leaves gaps of several spacings that are no holes)
// (and, when asked, the vertices of the lowest density share). What remains
// is edge-manifold (triangles on edges shared by more than two are dropped).
//
// Units: metres; positions in the coordinates the points are given in.
// Threads: the caller's; Open3D's reconstruction runs on all cores.
// Errors: createMesh answers a code (MeshResult) and leaves `mesh` empty.
#pragma once

#include "Tam3d/MeshModel.h"
#include "VekBase/Vec.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {

struct MeshPoint {
    Vek_1_1::Vec3d<double> position;
    Vek_1_1::Vec3d<double> normal;  // (0, 0, 0): not known
    std::array<std::uint8_t, 3> colour{200, 200, 200};
};

struct MeshSettings {
    int depth = 0;            // the Poisson octree depth; 0 chooses it from the point spacing
    double trimQuantile = 0.0;   // the share of the lowest-density vertices cut off (holes in a closed surface)
    double trimSpacings = 6.0;   // vertices farther than this many spacings from a point are cut off
};

// One open boundary of the mesh: a chain of edges with a triangle on one side only.
struct MeshBoundary {
    std::size_t edges = 0;
    double length = 0.0;             // metres
    Vek_1_1::Vec3d<double> centre;   // mean of its vertices
    Vek_1_1::Vec3d<double> min, max; // the box around it
};

struct MeshReport {
    std::size_t points = 0;
    double spacing = 0.0;  // median nearest-neighbour distance of the points
    int depth = 0;
    std::size_t vertices = 0, triangles = 0;
    std::size_t boundaryEdges = 0;     // edges with one triangle
    std::size_t nonManifoldEdges = 0;  // edges with more than two (0 after the clean-up)
    std::vector<MeshBoundary> boundaries;  // longest first
    double seconds = 0.0;         // the whole creation
    double normalSeconds = 0.0;   // of it: normals
    double surfaceSeconds = 0.0;  // the reconstruction

    bool closed() const { return boundaryEdges == 0 && nonManifoldEdges == 0 && triangles > 0; }
    // "closed" or where it is open, for the user.
    std::string text() const;
};

enum class MeshResult : int { Ok = 0, TooFewPoints = 27, NoSurface = 26 };

// The mesh of at least kMinMeshPoints points.
inline constexpr std::size_t kMinMeshPoints = 100;
MeshResult createMesh(const std::vector<MeshPoint>& points, const MeshSettings& settings, TriangleMesh& mesh,
                      MeshReport& report);

// The open boundaries and non-manifold edges of a mesh (fills those fields of `report`).
void findBoundaries(const TriangleMesh& mesh, MeshReport& report);

// Writes the mesh as a binary little-endian PLY (vertex x y z, nx ny nz,
// red green blue; faces as vertex index lists) with the comment line
// `comment`. Written beside its place and moved there once complete; an
// existing file is never replaced (false then, and on a failed write, with
// the reason in `error`).
bool writeMeshPly(const std::filesystem::path& file, const TriangleMesh& mesh, const std::string& comment,
                  std::string& error);

} // namespace Tamv6m2p4i30t0
