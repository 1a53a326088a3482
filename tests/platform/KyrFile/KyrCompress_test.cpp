#include "KyrFile/KyrCompress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(KyrCompress, Crc32KnownValuesAndContinuation)
{
    const char* text = "123456789";
    EXPECT_EQ(KyrCompress::crc32(0, text, 9), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(KyrCompress::crc32(0, "", 0), 0u);
    EXPECT_EQ(KyrCompress::crc32(0x1234u, nullptr, 0), 0x1234u);
    // Continuing from a partial checksum equals the checksum of the whole.
    const std::uint32_t head = KyrCompress::crc32(0, text, 4);
    EXPECT_EQ(KyrCompress::crc32(head, text + 4, 5), 0xCBF43926u);
    // One changed byte changes the sum.
    EXPECT_NE(KyrCompress::crc32(0, "123456788", 9), 0xCBF43926u);
}
