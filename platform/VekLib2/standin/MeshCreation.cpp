/*
 * Turns a coloured point cloud into a triangle mesh with Open3D's Poisson reconstruction, finds
 * where the mesh is open and writes it as binary PLY. The median point spacing is measured first,
 * because the normal search radius, the reconstruction depth and the trimming distance all follow
 * from it. Normals must be oriented before the surface is built, and the surface is trimmed before
 * it is copied into the plain TriangleMesh. The boundary search and the PLY writer work on that
 * plain mesh and need no Open3D types. No state is kept here between calls, but createMesh lowers
 * Open3D's process-wide log level.
 */
#include "VekLib2/MeshCreation.h"

#include "Parallel/ParallelRanges.h"

#include <open3d/geometry/KDTreeFlann.h>
#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/utility/Logging.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <unordered_map>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Vec3d;

namespace {

// Upper limit of neighbours in the plane fit of one normal; the search radius in orientNormals may
// give fewer.
constexpr int kNormalNeighbours = 30;
constexpr int kOrientNeighbours = 15;
// Larger clouds are sampled, so the number of nearest-neighbour queries stays bounded whatever the
// size of the selection.
constexpr std::size_t kSpacingSamples = 20000;

// The median distance of a point to its nearest neighbour, from a sample.
double medianSpacing(const open3d::geometry::PointCloud& cloud, const open3d::geometry::KDTreeFlann& tree)
{
    const std::size_t n = cloud.points_.size();
    std::vector<std::size_t> sample(n);
    std::iota(sample.begin(), sample.end(), 0);
    if (n > kSpacingSamples) {
        // The fixed seed makes the spacing, and with it the depth and the trimming, repeat from
        // run to run for the same points in the same order.
        std::mt19937 random(1);
        std::shuffle(sample.begin(), sample.end(), random);
        sample.resize(kSpacingSamples);
    }
    std::vector<double> nearest;
    std::vector<int> indices;
    std::vector<double> squared;
    // Two neighbours are asked for because the nearest one to a point of the cloud is the point
    // itself, at distance 0. Where another point has the same position the second distance is 0 as
    // well; such samples are left out so that duplicates do not pull the median down.
    for (std::size_t i : sample)
        if (tree.SearchKNN(cloud.points_[i], 2, indices, squared) == 2 && squared[1] > 0.0)
            nearest.push_back(std::sqrt(squared[1]));
    // Reached when no sampled point has a neighbour at another position; createMesh takes 0 as too
    // few points.
    if (nearest.empty()) return 0.0;
    // A partial sort is enough for one rank. With an even count this is the upper of the two
    // middle values: of four distances, the third smallest.
    std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
    return nearest[nearest.size() / 2];
}

// The depth whose finest cell is about two spacings over the reconstruction's cube (1.1 times the extent).
int depthFor(const open3d::geometry::PointCloud& cloud, double spacing)
{
    // For example, a 10 m extent gives a cube of 11 m; with 10 mm spacing 11 / 0.02 = 550, whose
    // log2 of 9.1 rounds to depth 9, a finest cell of 11 / 512 = 21 mm.
    const double extent = (cloud.GetMaxBound() - cloud.GetMinBound()).maxCoeff() * 1.1;
    // The negated comparisons also catch NaN, which would otherwise reach the logarithm and the
    // conversion to an integer.
    if (!(spacing > 0.0) || !(extent > 0.0)) return 8;
    // Each further level halves the cell and raises memory and time steeply, hence the upper
    // limit; the lower one keeps some shape for very sparse clouds.
    return std::clamp(static_cast<int>(std::lround(std::log2(extent / (2.0 * spacing)))), 5, 11);
}

// Gives every point an estimated normal. Poisson reconstruction takes inside and outside from the
// normals' signs, so neighbouring normals that point opposite ways would fold or tear the surface.
void orientNormals(open3d::geometry::PointCloud& cloud, const std::vector<MeshPoint>& points, double spacing)
{
    std::size_t known = 0;
    for (const MeshPoint& p : points)
        if (p.normal.x != 0.0 || p.normal.y != 0.0 || p.normal.z != 0.0) ++known;
    // A zero normal stands for a point without one. The stored normals are used when more than
    // half of the points have them: 501 of 1000 are enough, 500 are not.
    const bool stored = known * 2 > points.size();
    if (stored) {
        // Open3D turns the estimates towards the normals the cloud holds already.
        cloud.normals_.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            cloud.normals_[i] = {points[i].normal.x, points[i].normal.y, points[i].normal.z};
    }
    // The stored normals must be in the cloud before this call, since they serve as its sign
    // reference. The radius of 8 spacings keeps distant points out of the plane fit where the
    // cloud is sparse; the last argument picks Open3D's fast, non-iterative eigenvector
    // computation.
    cloud.EstimateNormals(open3d::geometry::KDTreeSearchParamHybrid(8.0 * spacing, kNormalNeighbours), true);
    // Without a reference the signs are spread from point to point over a neighbourhood graph.
    // This makes them agree with each other, and takes much longer than the estimate itself on
    // large clouds.
    if (!stored) cloud.OrientNormalsConsistentTangentPlane(kOrientNeighbours);
}

// Cuts off the surface away from the points: vertices far from every point and of the lowest density.
void trim(open3d::geometry::TriangleMesh& mesh, const std::vector<double>& density,
          const open3d::geometry::KDTreeFlann& tree, double limit, double quantile)
{
    // A copy, because the selection below reorders it while density must keep its order by vertex
    // index for the mask.
    std::vector<double> sorted = density;
    // Stays at minus infinity when the quantile is 0 or there are no densities, so that the
    // density test then cuts nothing.
    double lowest = -std::numeric_limits<double>::infinity();
    if (!sorted.empty() && quantile > 0.0) {
        // With 1000 densities and a quantile of 0.01, k is 10 and the vertices below the eleventh
        // smallest value go, ten of them if the values differ. The minimum keeps k inside the
        // array for a quantile of 1.
        const std::size_t k = std::min(sorted.size() - 1, static_cast<std::size_t>(quantile * sorted.size()));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
        lowest = sorted[k];
    }
    // Bytes and not vector<bool>: the ranges below write at the same time, and packed bits of
    // neighbouring vertices would share a memory location.
    std::vector<char> far(mesh.vertices_.size(), 0);
    parallel::forEachRange(
        mesh.vertices_.size(),
        [&](std::size_t begin, std::size_t end) {
            // The search buffers belong to one range, since SearchKNN writes into them; sharing
            // them between ranges would mix up the results.
            std::vector<int> index(1);
            std::vector<double> squared(1);
            // A vertex for which the search finds nothing counts as far. The distances are
            // squared, so the limit is squared as well.
            for (std::size_t i = begin; i < end; ++i)
                far[i] = tree.SearchKNN(mesh.vertices_[i], 1, index, squared) < 1 || squared[0] > limit * limit;
        },
        1024);
    std::vector<bool> cut(mesh.vertices_.size(), false);
    for (std::size_t i = 0; i < cut.size(); ++i) cut[i] = far[i] || (i < density.size() && density[i] < lowest);
    // Removing a vertex takes its triangles with it, and the next two steps drop further
    // triangles. Unreferenced vertices are therefore removed last; earlier, the vertices freed by
    // those steps would stay in the mesh.
    mesh.RemoveVerticesByMask(cut);
    mesh.RemoveDegenerateTriangles();
    mesh.RemoveNonManifoldEdges();
    mesh.RemoveUnreferencedVertices();
}

// One key for an undirected edge: the smaller index goes into the high 32 bits, so (7, 3) and (3,
// 7) both give 3 in the high half and 7 in the low half. findBoundaries splits the key the same
// way.
std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b)
{
    if (a > b) std::swap(a, b);
    return (std::uint64_t(a) << 32) | b;
}

Vec3d<double> toVec(const Vek_1_1::Vec3d<float>& v) { return {v.x, v.y, v.z}; }

} // namespace

std::string MeshReport::text() const
{
    std::ostringstream out;
    out << vertices << " vertices, " << triangles << " triangles";
    if (closed()) {
        out << ", closed (every edge between two triangles)";
        return out.str();
    }
    if (triangles == 0) return out.str() + ", no surface";
    out << ", not closed: " << boundaries.size() << " open boundar" << (boundaries.size() == 1 ? "y" : "ies") << " ("
        << boundaryEdges << " edges)";
    if (nonManifoldEdges) out << ", " << nonManifoldEdges << " edges with more than two triangles";
    // findBoundaries sorts by falling length, so these are the longest boundaries; the rest are
    // shown as an ellipsis.
    const std::size_t shown = std::min<std::size_t>(boundaries.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const MeshBoundary& b = boundaries[i];
        char line[200];
        std::snprintf(line, sizeof line, "; %zu edges, %.3f m long, around (%.3f, %.3f, %.3f)", b.edges, b.length,
                      b.centre.x, b.centre.y, b.centre.z);
        out << line;
    }
    if (boundaries.size() > shown) out << "; ...";
    return out.str();
}

// Counts how many triangles use each edge: one means open, two an inner edge, more a non-manifold
// edge. A single triangle thus gives one boundary of three edges. The triangle indices must be
// valid for mesh.vertices, which is read without a check.
void findBoundaries(const TriangleMesh& mesh, MeshReport& report)
{
    std::unordered_map<std::uint64_t, int> uses;
    uses.reserve(mesh.triangles.size() * 3);
    for (const auto& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) ++uses[edgeKey(t[k], t[(k + 1) % 3])];
    // Boundary edges joined into chains through their vertices (union-find).
    std::unordered_map<std::uint32_t, std::uint32_t> parent;
    // Shortens the path while walking to the root. A vertex must be entered in parent beforehand,
    // as the map's operator would otherwise create an entry pointing to vertex 0.
    const auto find = [&](std::uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    std::vector<std::uint64_t> open;
    report.boundaryEdges = report.nonManifoldEdges = 0;
    for (const auto& [key, count] : uses) {
        if (count > 2) ++report.nonManifoldEdges;
        if (count != 1) continue;
        ++report.boundaryEdges;
        open.push_back(key);
        const auto a = static_cast<std::uint32_t>(key >> 32), b = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        // Leaves an existing entry alone; overwriting it would cut the vertex off from the chain
        // it has already joined.
        parent.try_emplace(a, a);
        parent.try_emplace(b, b);
        parent[find(a)] = find(b);
    }
    std::map<std::uint32_t, MeshBoundary> chains;
    std::map<std::uint32_t, std::size_t> vertexCount;
    // A second pass, because the root of a chain is final only after all open edges have been
    // joined; grouping in the first loop would split chains. Boundaries that touch in one vertex
    // come out as one.
    for (const std::uint64_t key : open) {
        const auto a = static_cast<std::uint32_t>(key >> 32), b = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        MeshBoundary& chain = chains[find(a)];
        const Vec3d<double> pa = toVec(mesh.vertices[a]), pb = toVec(mesh.vertices[b]);
        const Vec3d<double> d = pb - pa;
        // The box starts at the chain's first vertex, so that the default values of min and max do
        // not enter it.
        if (chain.edges == 0) chain.min = chain.max = pa;
        ++chain.edges;
        chain.length += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        for (const Vec3d<double>& p : {pa, pb}) {
            chain.min = {std::min(chain.min.x, p.x), std::min(chain.min.y, p.y), std::min(chain.min.z, p.z)};
            chain.max = {std::max(chain.max.x, p.x), std::max(chain.max.y, p.y), std::max(chain.max.z, p.z)};
        }
        // Each vertex of a chain ends two of its edges: the mean over edge ends is the vertices' mean.
        chain.centre = chain.centre + pa + pb;
        // Counts edge ends, matching the two positions added to centre: a three-edged hole sums
        // six positions and is divided by 6. A chain has at least one edge, so the divisor is not
        // 0.
        vertexCount[find(a)] += 2;
    }
    report.boundaries.clear();
    for (auto& [root, chain] : chains) {
        const double n = static_cast<double>(vertexCount[root]);
        chain.centre = {chain.centre.x / n, chain.centre.y / n, chain.centre.z / n};
        report.boundaries.push_back(chain);
    }
    std::sort(report.boundaries.begin(), report.boundaries.end(),
              [](const MeshBoundary& a, const MeshBoundary& b) { return a.length > b.length; });
}

// Both outputs are reset first. On any result but Ok the mesh is empty, while the report keeps
// what was measured up to that point.
MeshResult createMesh(const std::vector<MeshPoint>& points, const MeshSettings& settings, TriangleMesh& mesh,
                      MeshReport& report)
{
    const auto start = std::chrono::steady_clock::now();
    mesh = TriangleMesh();
    report = MeshReport();
    report.points = points.size();
    if (points.size() < kMinMeshPoints) return MeshResult::TooFewPoints;
    open3d::utility::SetVerbosityLevel(open3d::utility::VerbosityLevel::Error);

    open3d::geometry::PointCloud cloud;
    cloud.points_.reserve(points.size());
    cloud.colors_.reserve(points.size());
    for (const MeshPoint& p : points) {
        cloud.points_.emplace_back(p.position.x, p.position.y, p.position.z);
        cloud.colors_.emplace_back(p.colour[0] / 255.0, p.colour[1] / 255.0, p.colour[2] / 255.0);
    }
    // The later steps change the cloud's normals but not its positions, so this one tree serves
    // both the spacing and the trimming.
    const open3d::geometry::KDTreeFlann tree(cloud);
    report.spacing = medianSpacing(cloud, tree);
    // Many points at one single position pass the count above but have no spacing, and end here.
    if (!(report.spacing > 0.0)) return MeshResult::TooFewPoints;
    const auto normalsStart = std::chrono::steady_clock::now();
    orientNormals(cloud, points, report.spacing);
    const auto surfaceStart = std::chrono::steady_clock::now();
    report.normalSeconds = std::chrono::duration<double>(surfaceStart - normalsStart).count();
    // A positive depth in the settings overrides the derived one and is not clamped to its range
    // of 5 to 11.
    report.depth = settings.depth > 0 ? settings.depth : depthFor(cloud, report.spacing);

    // One thread: the surface reconstruction's own parallel splatting races
    // and now and then crashes the process (Open3D issue 6828, PoissonRecon
    // issue 298); a mesh is worth the wait, a crash loses the user's session.
    auto [surface, density] = open3d::geometry::TriangleMesh::CreateFromPointCloudPoisson(
        cloud, static_cast<std::size_t>(report.depth), 0.0f, 1.1f, false, 1);
    report.surfaceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - surfaceStart).count();
    if (!surface || surface->triangles_.empty()) return MeshResult::NoSurface;
    // Edge of the finest cell. The factor 1.1 must equal the scale given to the reconstruction
    // above and the one in depthFor.
    const double cell = (cloud.GetMaxBound() - cloud.GetMinBound()).maxCoeff() * 1.1 / std::pow(2.0, report.depth);
    // Surface detail is no finer than a cell, so vertices can lie about that far from the points.
    // At a low depth a limit from the spacing alone would cut good surface, hence the larger of
    // the two.
    trim(*surface, density, tree, std::max(settings.trimSpacings * report.spacing, cell), settings.trimQuantile);
    // Checked again, because trimming can remove every triangle.
    if (surface->triangles_.empty()) return MeshResult::NoSurface;

    mesh.vertices.reserve(surface->vertices_.size());
    mesh.colours.reserve(surface->vertices_.size());
    for (std::size_t i = 0; i < surface->vertices_.size(); ++i) {
        const Eigen::Vector3d& v = surface->vertices_[i];
        mesh.vertices.push_back({static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())});
        const Eigen::Vector3d c = surface->HasVertexColors() ? surface->vertex_colors_[i] : Eigen::Vector3d(0.8, 0.8, 0.8);
        // Clamped before the conversion, since a value outside 0 to 1 would not fit the byte;
        // adding 0.5 rounds, so 0.5 becomes 128.
        mesh.colours.push_back({static_cast<std::uint8_t>(std::clamp(c.x(), 0.0, 1.0) * 255.0 + 0.5),
                                static_cast<std::uint8_t>(std::clamp(c.y(), 0.0, 1.0) * 255.0 + 0.5),
                                static_cast<std::uint8_t>(std::clamp(c.z(), 0.0, 1.0) * 255.0 + 0.5)});
    }
    mesh.triangles.reserve(surface->triangles_.size());
    for (const Eigen::Vector3i& t : surface->triangles_)
        mesh.triangles.push_back(
            {static_cast<std::uint32_t>(t.x()), static_cast<std::uint32_t>(t.y()), static_cast<std::uint32_t>(t.z())});
    report.vertices = mesh.vertices.size();
    report.triangles = mesh.triangles.size();
    findBoundaries(mesh, report);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return MeshResult::Ok;
}

namespace {

// Writes the value's bytes as they lie in memory, so the PLY's little-endian format relies on a
// little-endian machine, and T must have exactly the size of the property declared in the header.
template <class T>
void put(std::ostream& out, T value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Area-weighted vertex normals of the triangles (unit; zero for a vertex of no triangle).
std::vector<Vec3d<double>> vertexNormals(const TriangleMesh& mesh)
{
    std::vector<Vec3d<double>> normals(mesh.vertices.size(), Vec3d<double>{0, 0, 0});
    for (const auto& t : mesh.triangles) {
        if (t[0] >= mesh.vertices.size() || t[1] >= mesh.vertices.size() || t[2] >= mesh.vertices.size()) continue;
        const Vec3d<double> a = toVec(mesh.vertices[t[0]]), b = toVec(mesh.vertices[t[1]]),
                            c = toVec(mesh.vertices[t[2]]);
        const Vec3d<double> u = b - a, v = c - a;
        // The cross product is twice as long as the triangle's area. Summing it unnormalised gives
        // the weighting: a triangle with legs of 2 counts four times as much as one with legs of
        // 1.
        const Vec3d<double> n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        for (int k = 0; k < 3; ++k) normals[t[k]] = normals[t[k]] + n;
    }
    for (Vec3d<double>& n : normals) {
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0.0) n = {n.x / length, n.y / length, n.z / length};
    }
    return normals;
}

} // namespace

// Writes to a neighbouring ".part" file and gives it the final name when it is complete, so a
// half-written mesh does not appear under that name.
bool writeMeshPly(const std::filesystem::path& file, const TriangleMesh& mesh, const std::string& comment,
                  std::string& error)
{
    std::error_code ec;
    // Spares the writing when the name is already taken; a file that appears later is caught by
    // the link below.
    if (std::filesystem::exists(file, ec)) {
        error = file.string() + ": a file of that name exists (it is not replaced)";
        return false;
    }
    const std::filesystem::path partial = file.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = partial.string() + ": cannot be written";
            return false;
        }
        // The property order and types here must match the writes below: 27 bytes for a vertex
        // (six floats, three colour bytes) and 13 for a triangle (a count byte, three 32-bit
        // indices).
        out << "ply\nformat binary_little_endian 1.0\n";
        // The comment must be a single line, as a line break in it would start a new header line.
        if (!comment.empty()) out << "comment " << comment << '\n';
        out << "element vertex " << mesh.vertices.size() << '\n'
            << "property float x\nproperty float y\nproperty float z\n"
            << "property float nx\nproperty float ny\nproperty float nz\n"
            << "property uchar red\nproperty uchar green\nproperty uchar blue\n"
            << "element face " << mesh.triangles.size() << '\n'
            << "property list uchar int vertex_indices\nend_header\n";
        const std::vector<Vec3d<double>> normals = vertexNormals(mesh);
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const auto& v = mesh.vertices[i];
            put(out, v.x), put(out, v.y), put(out, v.z);
            put(out, static_cast<float>(normals[i].x)), put(out, static_cast<float>(normals[i].y)),
                put(out, static_cast<float>(normals[i].z));
            const std::array<std::uint8_t, 3> c = i < mesh.colours.size() ? mesh.colours[i]
                                                                           : std::array<std::uint8_t, 3>{200, 200, 200};
            put(out, c[0]), put(out, c[1]), put(out, c[2]);
        }
        for (const auto& t : mesh.triangles) {
            put(out, std::uint8_t{3});
            for (int k = 0; k < 3; ++k) put(out, static_cast<std::int32_t>(t[k]));
        }
        // Buffered data may fail to reach the disk only now, so this check is needed before the
        // file gets its name. The stream is closed before the removal because Windows does not
        // delete a file that is open this way.
        if (!out.flush()) {
            error = partial.string() + ": writing failed";
            out.close();
            std::filesystem::remove(partial, ec);
            return false;
        }
    }
    // No replacement of a file that appeared meanwhile: a hard link fails when the name is taken.
    std::filesystem::create_hard_link(partial, file, ec);
    // A separate code, so that the removal does not overwrite the link's result in ec. After a
    // successful link the data stays reachable under the final name.
    std::error_code removed;
    std::filesystem::remove(partial, removed);
    if (ec) {
        error = file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace Tamv6m2p4i30t0
