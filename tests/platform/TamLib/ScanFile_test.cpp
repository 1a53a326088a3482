// The scan data file's records and checksum, read and checked in parts: the
// checksum is zlib's CRC-32 of the records as one stream (what files written
// before the parts hold), for record counts below, at and across the parts'
// boundaries; a damaged or cut file is refused.
#include "platform/TamLib/standin/ScanFile.h"

#include "TamLib/IOMessages.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

using namespace Tamv6m2p4i30t0;

namespace {

std::vector<ScanPoint> randomPoints(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coordinate(-2.f, 2.f);
    std::vector<ScanPoint> points(n);
    for (ScanPoint& p : points) {
        p.x = coordinate(rng);
        p.y = coordinate(rng);
        p.z = coordinate(rng);
        p.normal = static_cast<std::uint16_t>(rng());
        p.r = static_cast<std::uint8_t>(rng());
        p.flags = ScanPoint::kColorValid;
    }
    return points;
}

std::uint32_t storedChecksum(const std::string& file)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[file.size() - 4 + i])) << (8 * i);
    return v;
}

} // namespace

TEST(ScanFile, TheChecksumIsTheOnePassCrcOfTheRecordsWhateverTheirCount)
{
    const scratch_test::ScratchFolder dir("kyr-scan-file-crc");
    // One part is 128 KB of records: counts around it, and many parts with a short last one.
    const std::size_t perPart = (std::size_t{1} << 17) / sizeof(ScanPoint);
    for (const std::size_t n : {std::size_t{1}, std::size_t{7}, perPart - 1, perPart, perPart + 1, 3 * perPart,
                                40 * perPart + 13}) {
        SCOPED_TRACE(n);
        const std::vector<ScanPoint> points = randomPoints(n, static_cast<std::uint32_t>(n));
        std::ostringstream out;
        ASSERT_TRUE(ScanFile::writeData(out, static_cast<int>(n), 1, points));
        const std::string bytes = out.str();
        const uLong oneStream = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(points.data()),
                                      static_cast<uInt>(n * sizeof(ScanPoint)));
        EXPECT_EQ(storedChecksum(bytes), static_cast<std::uint32_t>(oneStream));

        const auto file = dir / "frame.scan";
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        int rows = 0, cols = 0;
        std::vector<ScanPoint> back;
        ASSERT_EQ(ScanFile::readData(file, rows, cols, back, -1), IOMessages::Ok);
        ASSERT_EQ(back.size(), n);
        EXPECT_EQ(std::memcmp(back.data(), points.data(), n * sizeof(ScanPoint)), 0);

        // A flipped bit in the last record is found.
        std::string damaged = bytes;
        damaged[damaged.size() - 4 - sizeof(ScanPoint) + 2] ^= 0x10;
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        EXPECT_EQ(ScanFile::readData(file, rows, cols, back, -1), IOMessages::StreamBad);

        // A file cut short in its records or in its checksum is truncated; the first points of a whole file
        // read without the checksum.
        for (const std::size_t cut : {std::size_t{1}, std::size_t{4}, 4 + sizeof(ScanPoint) / 2}) {
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - cut));
            EXPECT_EQ(ScanFile::readData(file, rows, cols, back, -1), IOMessages::Truncated) << cut;
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::int64_t first = static_cast<std::int64_t>(n + 1) / 2;
        ASSERT_EQ(ScanFile::readData(file, rows, cols, back, first), IOMessages::Ok);
        ASSERT_EQ(back.size(), static_cast<std::size_t>(first));
        EXPECT_EQ(rows, first);
        EXPECT_EQ(std::memcmp(back.data(), points.data(), back.size() * sizeof(ScanPoint)), 0);
    }
}
