// The record CRC: the standard check value of its variant, and chaining over
// any split (the ordered target checksum folds record after record).
#include "src/DataStructures/RecordCrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using Tamv6m2p4i30t0::recordCrc;

TEST(RecordCrc, CheckValueAndChaining)
{
    const char* check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check);
#if defined(__x86_64__)
    const bool instruction = __builtin_cpu_supports("sse4.2");
#else
    const bool instruction = false;
#endif
    // CRC-32C with the instruction, the file library's CRC-32 without.
    EXPECT_EQ(recordCrc(0, bytes, 9), instruction ? 0xE3069283u : 0xCBF43926u);
    EXPECT_EQ(recordCrc(0, bytes, 0), 0u);

    std::vector<std::uint8_t> data(240);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    const std::uint32_t whole = recordCrc(0, data.data(), data.size());
    for (std::size_t split : {1u, 7u, 8u, 80u, 112u, 113u, 239u})
        EXPECT_EQ(recordCrc(recordCrc(0, data.data(), split), data.data() + split, data.size() - split), whole) << split;
    data[100] ^= 1;
    EXPECT_NE(recordCrc(0, data.data(), data.size()), whole);
}
