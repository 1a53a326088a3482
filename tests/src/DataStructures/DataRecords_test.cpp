// Golden bytes of the four persisted records.
#include "src/DataStructures/Base64.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/LineFeature.h"
#include "src/DataStructures/LineTarget.h"
#include "src/DataStructures/Target.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tamv6m2p4i30t0;

namespace {

// Each byte gives two lowercase digits, high half first, in memory order. A double 1.0 in
// little-endian storage thus reads 000000000000f03f, with its sign and exponent at the end.
std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0xF];
    }
    return s;
}

template <class Package>
std::string hex(const Package& p)
{
    return hex(p.bytes.data(), p.bytes.size());
}

// Sixteen consecutive values, so a swapped or shifted byte changes the text. counting(0x01) reads
// as uuidA, and counting(0x21) runs from 21 to 30 and reads as uuidB.
Uuid counting(std::uint8_t first)
{
    Uuid::Bytes b;
    for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return Uuid(b);
}

const std::string zeros4 = "00000000", zeros8 = zeros4 + zeros4;
const std::string uuidA = "0102030405060708090a0b0c0d0e0f10", uuidB = "2122232425262728292a2b2c2d2e2f30";
// Little-endian doubles and floats.
const std::string d1 = "000000000000f03f", d2 = "0000000000000040", dm2 = "00000000000000c0", dHalf = "000000000000e03f",
                  d4 = "0000000000001040", d8 = "0000000000002040", d16 = "0000000000003040";
const std::string f1 = "0000803f", fHalf = "0000003f", f2 = "00000040";

// Every reserved byte set: readers must ignore them.
template <class Package>
Package withReserved(Package p, std::initializer_list<std::pair<std::size_t, std::size_t>> ranges)
{
    // The ranges are half open byte offsets: {24, 32} sets bytes 24 to 31. The package came in by
    // value, so the caller's golden record stays unchanged for the later comparison.
    for (auto [from, to] : ranges)
        for (std::size_t i = from; i < to; ++i) p.bytes[i] = 0xAB;
    return p;
}

template <class Package>
std::size_t itemLength(const Package& p)
{
    // Room for the longest record here, whose 112 bytes become 150 characters. The expected
    // lengths are those of Base64 without padding: 80 bytes give 107 characters, where padding
    // would make it 108.
    char text[200];
    std::size_t written = 0;
    EXPECT_TRUE(base64Encode(p.bytes.data(), p.bytes.size(), text, sizeof text, written));
    return written;
}

} // namespace

TEST(DataRecords, FeatureRecord)
{
    Feature f;
    f.init();
    f.frame(counting(0x01));
    f.target(counting(0x21));
    f.position({1, 2});
    f.positionLin({0.5, -2});
    f.position3D({4, 8, 16});
    f.flags(0x11);
    f.cam(3);
    FeatureDataPackage p;
    f.getData(p);
    // The camera number shares the flags word from bit 20 up: 0x11 with camera 3 is 0x300011,
    // stored as 11 00 30 00.
    EXPECT_EQ(hex(p), zeros8 + uuidA + zeros8 + uuidB + d1 + d2 + dHalf + dm2 + d4 + d8 + d16 + "11003000" + zeros4);
    EXPECT_EQ(itemLength(p), 150u);

    Feature back;
    back.init();
    // These are the three runs of zeros in the golden text: before each uuid and after the flags.
    // The second getData must write them as zeros again, so the 0xAB bytes may neither be kept nor
    // reach a field.
    back.setData(withReserved(p, {{0, 8}, {24, 32}, {108, 112}}));
    FeatureDataPackage again;
    EXPECT_EQ(hex(back.getData(again)), hex(p));
    EXPECT_EQ(back.cam(), 3u);
}

TEST(DataRecords, TargetRecord)
{
    Target t;
    t.init();
    t.id(counting(0x01));
    t.position({1, 2, -2});
    t.color({1.0f, 0.5f, 2.0f});
    t.accuracy(0.5);
    t.flags(0x41);
    TargetDataPackage p;
    t.getData(p);
    // The three floats end at byte 60, and four zero bytes follow so that the accuracy starts at
    // byte 64.
    EXPECT_EQ(hex(p), zeros8 + uuidA + d1 + d2 + dm2 + f1 + fHalf + f2 + zeros4 + dHalf + "41000000" + zeros4);
    EXPECT_EQ(itemLength(p), 107u);

    Target back;
    back.init();
    back.setData(withReserved(p, {{0, 8}, {60, 64}, {76, 80}}));
    TargetDataPackage again;
    EXPECT_EQ(hex(back.getData(again)), hex(p));
}

TEST(DataRecords, LineFeatureRecord)
{
    LineFeature f;
    f.init();
    LineFeatureDataPackage fresh;
    // 64 hex digits are the first 32 bytes, the four doubles of the segment. Nothing has been set
    // yet, so the zeros must come from init().
    EXPECT_EQ(hex(f.getData(fresh)).substr(0, 64), std::string(64, '0'));  // segment of a new feature

    f.segment({1, 2, 4, 8});
    f.detectionMask(5);
    f.frameId(counting(0x01));
    f.targetId(7);
    f.flags(0x10);
    LineFeatureDataPackage p;
    f.getData(p);
    EXPECT_EQ(hex(p), d1 + d2 + d4 + d8 + "05000000" + zeros4 + zeros8 + uuidA + "07000000" + "10000000");
    EXPECT_EQ(itemLength(p), 96u);

    LineFeature back;
    back.init();
    // Bytes 36 to 47 lie between the detection mask and the frame id.
    back.setData(withReserved(p, {{36, 48}}));
    LineFeatureDataPackage again;
    EXPECT_EQ(hex(back.getData(again)), hex(p));
}

TEST(DataRecords, LineTargetRecord)
{
    LineTarget t;
    t.init();
    t.endpoints({1, 2, 4, 8, 16, 0.5});
    t.id(9);
    t.flags(0x23);
    t.trackCount(12);
    LineTargetDataPackage p;
    t.getData(p);
    // Six doubles and three 32-bit numbers fill all 60 bytes, so this record has no reserved range
    // to overwrite before it is read back.
    EXPECT_EQ(hex(p), d1 + d2 + d4 + d8 + d16 + dHalf + "09000000" + "23000000" + "0c000000");
    EXPECT_EQ(itemLength(p), 80u);

    LineTarget back;
    back.init();
    back.setData(p);
    EXPECT_EQ(back.trackCount(), 12u);
    EXPECT_EQ(back.endpoints()[5], 0.5);
}
