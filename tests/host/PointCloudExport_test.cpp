// "KyrCmd:ExportCloud" run from the host program on a processed sequence:
// the host's exporter writes the scans folder's point cloud as one binary
// PLY in model coordinates, never replaces a file that is not an earlier
// export, and reports every failure.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include "src/Base/SharedHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using HostTest::readFile;
using HostTest::runHost;
using HostTest::SavedProject;

// One point, either read from the file or computed from the frames. Colours are held as int, so
// they compare and convert as numbers rather than characters.
struct Vertex {
    float x, y, z, nx, ny, nz;
    int red, green, blue;
};

// Orders by x, then y, then z. Normals and colours take no part, so vertices at one position may
// end up in either order.
bool byPosition(const Vertex& a, const Vertex& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); }

// The header lines and the vertices of a PLY file of the exporter's layout.
struct PlyRead {
    std::vector<std::string> header;
    std::vector<Vertex> vertices;
    // Bytes found after the last vertex; zero means the file ends where its header says it should.
    std::size_t trailingBytes = 0;
};

// Parses the header for the vertex count, then reads that many fixed-size records. A missing file
// gives an empty result rather than an error, so callers have to check the header and the vertex
// count.
PlyRead readPly(const std::filesystem::path& file)
{
    PlyRead ply;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::size_t count = 0;
    while (std::getline(in, line) && line != "end_header") {
        ply.header.push_back(line);
        if (line.rfind("element vertex ", 0) == 0) count = std::stoul(line.substr(15));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // A record is six 4-byte floats (24 bytes) and three colour bytes, 27 in all. It is read
        // as raw bytes because Vertex has another size in memory.
        char raw[27];
        // A file cut short ends the loop early, leaving fewer vertices than the header promised.
        if (!in.read(raw, sizeof raw)) break;
        Vertex v;
        float f[6];
        std::memcpy(f, raw, sizeof f);
        // Plain char may be signed: without the cast a colour byte of 200 could read as -56.
        v = {f[0], f[1], f[2], f[3], f[4], f[5], static_cast<unsigned char>(raw[24]),
             static_cast<unsigned char>(raw[25]), static_cast<unsigned char>(raw[26])};
        ply.vertices.push_back(v);
    }
    while (in.get() != std::char_traits<char>::eof()) ++ply.trailingBytes;
    return ply;
}

// What the frames hold, placed by their poses and the sequence's place in
// the project before it was processed, as the file should give it.
std::vector<Vertex> expectedCloud(const Vek_1_1::Mat4d<double>& placement)
{
    std::vector<Vertex> points;
    for (std::uint32_t i = 0; i < SavedProject::kFrames; ++i) {
        // The frame's pose is applied first, then the sequence's placement in the project.
        const auto toModel = placement * SavedProject::pose(i);
        // A normal is a direction and must not be moved. Subtracting the transformed origin
        // cancels the translation: with a pure shift of (5, 0, 0), the normal (1, 0, 0) gives (6,
        // 0, 0) - (5, 0, 0) = (1, 0, 0).
        const auto turn = [&](const Vek_1_1::Vec3d<double>& n) { return toModel.transform(n) - toModel.transform({0, 0, 0}); };
        for (int r = 0; r < SavedProject::rowsOf(i); ++r)
            for (int c = 0; c < SavedProject::kCols; ++c) {
                const Tam::ScanPoint p = SavedProject::record(r, c, i);
                const auto at = toModel.transform({p.x, p.y, p.z});
                const auto n = turn(unpackNormal16(p.normal));
                const bool colour = p.flags & Tam::ScanPoint::kColorValid;
                // Grey stands in for points without a valid colour. A reflectance of 800 gives 50;
                // 4096 gives 256, which is capped at 255 to fit the file's one byte.
                const int grey = std::min(255, p.reflectance() / 16);
                points.push_back({float(at.x), float(at.y), float(at.z), float(n.x), float(n.y), float(n.z),
                                  colour ? p.r : grey, colour ? p.g : grey, colour ? p.b : grey});
            }
    }
    return points;
}

// Shared set-up for the export tests. saveProject has to run before exportTo and expectedCloud,
// since it sets the project folder and the placement they work with.
class PointCloudExport : public ::testing::Test {
protected:
    void SetUp() override { dir = HostTest::scratchFolder("cloud-export"); }

    // Writes a project with or without a point cloud, each kind in its own folder, so both can
    // exist in one test. It returns void because the ASSERT macros need that.
    void saveProject(bool pointCloud)
    {
        project = dir / (pointCloud ? "processed" : "saved");
        SavedProject saved(project, pointCloud);
        ASSERT_EQ(saved.saved, SavedProject::kFrames);
        ASSERT_EQ(saved.written, 0);
        ASSERT_EQ(bool(saved.cloud), pointCloud);
        // Kept in the fixture because the SavedProject object ends with this function, while the
        // expected points are computed later.
        placement = saved.placement;
    }

    HostTest::Result exportTo(const std::filesystem::path& file)
    {
        std::vector<std::string> args{"--project", project.string(), "--log", (dir / "host.log").string()};
        // An empty path leaves the option out altogether, which is how the case without a file
        // name is produced.
        if (!file.empty()) args.insert(args.end(), {"--export-cloud", file.string()});
        args.insert(args.end(), {"--run", "KyrCmd:ExportCloud"});
        return runHost(args, dir);
    }

    std::filesystem::path dir, project;
    Vek_1_1::Mat4d<double> placement;
};

TEST_F(PointCloudExport, TheSequenceReadsBackInModelCoordinatesBeforeAndAfterItsPointCloud)
{
    struct Case {
        bool pointCloud;
        int scans;         // a point cloud stands for its frames
        bool withNormals;  // the point cloud's visitor run carries no normals
    };
    for (const Case c : {Case{true, 1, false}, Case{false, 3, true}}) {
        SCOPED_TRACE(c.pointCloud ? "point cloud" : "frame scans");
        saveProject(c.pointCloud);
        const auto file = dir / (c.pointCloud ? "cloud.ply" : "frames.ply");
        const auto result = exportTo(file);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(readFile(dir / "host.log").find("Command KyrCmd:ExportCloud: result 0"), std::string::npos);

        const PlyRead ply = readPly(file);
        std::vector<Vertex> expected = expectedCloud(placement);
        // The whole header is compared, order included, because readPly decodes the records by
        // this fixed layout and not by the property lines.
        const std::vector<std::string> header = {
            "ply", "format binary_little_endian 1.0", "comment kyr_host point-cloud export",
            "comment model coordinates in metres", "element vertex " + std::to_string(expected.size()),
            "property float x", "property float y", "property float z", "property float nx", "property float ny",
            "property float nz", "property uchar red", "property uchar green", "property uchar blue"};
        EXPECT_EQ(ply.header, header);
        // Has to stop the test on a mismatch: the loop below indexes both lists with the same i.
        ASSERT_EQ(ply.vertices.size(), expected.size());
        EXPECT_EQ(ply.trailingBytes, 0u);
        EXPECT_NE(result.out.find("Exported " + std::to_string(expected.size()) + " points of " +
                                  std::to_string(c.scans) + " scans"),
                  std::string::npos)
            << result.out;

        // The order of points in the file is not part of the check, so both lists are sorted
        // before they are paired up.
        std::vector<Vertex> got = ply.vertices;
        std::sort(got.begin(), got.end(), byPosition);
        std::sort(expected.begin(), expected.end(), byPosition);
        // Only the worst deviation is kept, so a bad export gives one failure with a telling
        // number instead of one per point.
        double worstPosition = 0, worstNormal = 0;
        int wrongColours = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Vertex& g = got[i];
            const Vertex& e = expected[i];
            worstPosition = std::max({worstPosition, std::fabs(double(g.x) - e.x), std::fabs(double(g.y) - e.y),
                                      std::fabs(double(g.z) - e.z)});
            worstNormal = std::max({worstNormal, std::fabs(double(g.nx) - e.nx), std::fabs(double(g.ny) - e.ny),
                                    std::fabs(double(g.nz) - e.nz)});
            // The comparison yields a bool, which adds 1 for each vertex with any channel off.
            wrongColours += std::tie(g.red, g.green, g.blue) != std::tie(e.red, e.green, e.blue);
        }
        // Positions pass through float records (1e-6 m is far below their step
        // here); normals are unit vectors of the packed code, turned with the scan.
        EXPECT_LT(worstPosition, 1e-6);
        if (c.withNormals) {
            EXPECT_LT(worstNormal, 1e-6);
        }
        EXPECT_EQ(wrongColours, 0);
    }
}

TEST_F(PointCloudExport, AnEarlierExportIsReplacedAnythingElseIsLeftAlone)
{
    saveProject(true);
    const auto earlier = dir / "again.ply";
    ASSERT_EQ(exportTo(earlier).exitCode, 0);
    // The first 200 bytes end inside the property lines. The exporter's comment lines, which end
    // at byte 108, are still whole, but end_header and all vertices are gone.
    HostTest::writeFile(earlier, readFile(earlier).substr(0, 200)); // a cut-short earlier export
    const auto second = exportTo(earlier);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(readPly(earlier).vertices.size(), expectedCloud(placement).size());

    const auto unrelated = dir / "notes.ply";
    // A well-formed PLY without the exporter's comment lines, so neither the .ply name nor the
    // leading "ply" may be enough for the file to be replaced.
    HostTest::writeFile(unrelated, "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n");
    const auto other = dir / "other.txt";
    HostTest::writeFile(other, "someone else's file\n");
    const auto link = dir / "link.ply";
    // The link has a .ply name but leads to a text file; writing through it would destroy that
    // file, and replacing it would lose the link. Both are checked after the loop.
    std::filesystem::create_symlink(other, link);
    std::filesystem::create_directories(dir / "folder.ply");
    struct Case {
        const char* what;
        std::filesystem::path file;
        const char* message;
    };
    // Each refusal must end the run with code 1, give its own reason and name the failed command.
    // The cases share one project and folder, so the checks after the loop cover the effects of
    // all of them together.
    for (const Case& c : {
             Case{"a PLY file of someone else", unrelated, "left as it is"},
             Case{"a link to another file", link, "left as it is"},
             Case{"a folder", dir / "folder.ply", "left as it is"},
             Case{"an unknown format", dir / "cloud.xyz", "unknown format"},
             Case{"a missing folder", dir / "missing" / "cloud.ply", "cannot write"},
             Case{"no file name at all", {}, "no file name"},
         }) {
        const auto result = exportTo(c.file);
        EXPECT_EQ(result.exitCode, 1) << c.what << "\n" << result.out << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << "\n" << result.err;
        EXPECT_NE(result.err.find("'KyrCmd:ExportCloud' failed"), std::string::npos) << c.what << "\n" << result.err;
    }
    EXPECT_EQ(readFile(unrelated), "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n");
    EXPECT_EQ(readFile(other), "someone else's file\n");
    // is_symlink looks at the link itself, so this fails if a regular file has taken its place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(dir / "cloud.xyz"));
    // Nothing half-written is left beside the files.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".writing-"), std::string::npos) << entry.path();
}

} // namespace
