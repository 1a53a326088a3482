// Reading the exported point cloud: binary and text bodies, the property
// types an exporter may choose, and files that must be refused.
#include "sim/scoring/PlyCloud.h"

#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// The stream closes when the function returns, so a reader called next sees the whole file. The
// body goes out by its string length, so zero bytes inside it are kept.
void write(const std::filesystem::path& file, const std::string& header, const std::string& body)
{
    // Binary mode keeps line ends as given; a text-mode stream on Windows would turn each "\n"
    // into "\r\n" and shift a binary body.
    std::ofstream out(file, std::ios::binary);
    out << header << body;
}

// The argument's type sets the width written: 8 bytes for a double, 4 for a float, 1 for a
// uint8_t. Bytes are in the host's order, so they match a little-endian header only on a
// little-endian host.
template <typename T>
void append(std::string& body, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    body.append(bytes, sizeof(T));
}

TEST(PlyCloud, BinaryWithNormalsAndColoursReadsBack)
{
    const auto dir = HostTest::scratchFolder("ply-binary");
    // The list property belongs to the face element, which has no entries, so it must not stop the
    // vertices from being read; a list inside the vertex element is refused further down.
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment exported\nelement vertex 2\n"
                               "property double x\nproperty double y\nproperty double z\n"
                               "property float nx\nproperty float ny\nproperty float nz\n"
                               "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                               "element face 0\nproperty list uchar int vertex_indices\nend_header\n";
    std::string body;
    // One vertex takes 3 * 8 + 3 * 4 + 3 = 39 bytes without padding, so the second starts at
    // offset 39, and a wrong property width would garble it.
    for (int i = 0; i < 2; ++i) {
        for (double v : {0.1 + i, -0.2, 1.25}) append(body, v);
        for (float v : {0.0f, 0.0f, -1.0f}) append(body, v);
        for (std::uint8_t v : {std::uint8_t(200 + i), std::uint8_t(10), std::uint8_t(255)}) append(body, v);
    }
    write(dir / "cloud.ply", header, body);
    const sim::PlyCloud cloud = sim::readPlyCloud(dir / "cloud.ply");
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.points[1], Eigen::Vector3d(1.1, -0.2, 1.25));
    ASSERT_EQ(cloud.rgb.size(), 2u);
    EXPECT_EQ(cloud.rgb[1], cv::Vec3b(201, 10, 255));
    ASSERT_EQ(cloud.normals.size(), 2u);
    EXPECT_EQ(cloud.normals[0], Eigen::Vector3d(0, 0, -1));
}

TEST(PlyCloud, TextBodyWithoutColoursReadsItsPoints)
{
    const auto dir = HostTest::scratchFolder("ply-ascii");
    // The header ends its lines with "\r\n" and the body with "\n". The extra label column has to
    // be stepped over: otherwise the 7 would be taken for the next vertex's x.
    write(dir / "cloud.ply", "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\n"
                             "property float z\r\nproperty int label\r\nend_header\r\n",
          "0 0 1 7\n0.5 0 1 7\n0 0.5 1 -3\n");
    const sim::PlyCloud cloud = sim::readPlyCloud(dir / "cloud.ply");
    ASSERT_EQ(cloud.points.size(), 3u);
    EXPECT_NEAR(cloud.points[2].y(), 0.5, 1e-7);
    EXPECT_TRUE(cloud.rgb.empty());
    EXPECT_TRUE(cloud.normals.empty());
}

TEST(PlyCloud, UnreadableFilesAreRefusedNamingTheFile)
{
    const auto dir = HostTest::scratchFolder("ply-bad");
    const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
    // The message is a part of the expected error text. In the "short" case 12 bytes fill vertex 0
    // and 5 are left over, hence vertex 1 is named. The count in "huge-count" fits 64 bits and
    // fails only at the body, while the one in "count-overflow" does not fit and fails in the
    // header.
    struct Case {
        const char* name;
        std::string header, body, message;
    } cases[] = {
        {"not-ply", "obj\n", "", "not a PLY file"},
        {"big-endian", "ply\nformat binary_big_endian 1.0\nelement vertex 0\n" + xyz + "end_header\n", "",
         "format 'binary_big_endian'"},
        {"no-z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n", "0 0\n",
         "no vertices with x, y, z"},
        {"list", "ply\nformat ascii 1.0\nelement vertex 1\n" + xyz + "property list uchar int n\nend_header\n", "",
         "a list property"},
        {"type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\nend_header\n", "", "unknown PLY type 'half'"},
        {"short", "ply\nformat binary_little_endian 1.0\nelement vertex 2\n" + xyz + "end_header\n",
         std::string(12 + 5, '\0'), "the body ends before vertex 1"},
        // Counts far beyond the file (found by fuzzing): nothing of that size is reserved.
        {"huge-count", "ply\nformat ascii 1.0\nelement vertex 2666666666666666\n" + xyz + "end_header\n", "0.5 2\n",
         "the body ends before vertex 0"},
        {"count-overflow", "ply\nformat ascii 1.0\nelement vertex 26666666666666666666666666\n" + xyz + "end_header\n",
         "0 0 0\n", "an element without a readable count"},
    };
    for (const Case& c : cases) {
        const auto file = dir / (std::string(c.name) + ".ply");
        write(file, c.header, c.body);
        try {
            sim::readPlyCloud(file);
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(sim::readPlyCloud(dir / "missing.ply"), std::runtime_error);
}

} // namespace
