// The bit operations behind the EOL search and the run scanner.
#include <gtest/gtest.h>

#include "tables/bits.h"

namespace rawfax::test {
namespace {

TEST(Bits, LeadingZerosAtEveryPosition) {
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(bits::CountLeadingZeros32(uint32_t{1} << k), 31 - k) << k;
        // Lower bits do not change the count.
        EXPECT_EQ(bits::CountLeadingZeros32((uint32_t{1} << k) | ((uint32_t{1} << k) - 1)), 31 - k) << k;
    }
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(bits::CountLeadingZeros64(uint64_t{1} << k), 63 - k) << k;
        EXPECT_EQ(bits::CountLeadingZeros64(~uint64_t{0} >> (63 - k)), 63 - k) << k;
    }
}

TEST(Bits, LoadsTheFirstByteIntoTheTopBits) {
    const uint8_t bytes[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
    EXPECT_EQ(bits::LoadBigEndian64(bytes), 0x0123456789ABCDEFu);
    // Any address, not only an aligned one.
    EXPECT_EQ(bits::LoadBigEndian64(bytes + 1), 0x23456789ABCDEFFFu);
}

TEST(Bits, TrailingZerosAtEveryPosition) {
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(bits::CountTrailingZeros64(uint64_t{1} << k), k) << k;
        // Higher bits do not change the count.
        EXPECT_EQ(bits::CountTrailingZeros64(~uint64_t{0} << k), k) << k;
    }
}

TEST(Bits, LoadsTheFirstByteIntoTheLowBits) {
    const uint8_t bytes[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF};
    EXPECT_EQ(bits::LoadLittleEndian64(bytes), 0xEFCDAB8967452301u);
    EXPECT_EQ(bits::LoadLittleEndian64(bytes + 1), 0xFFEFCDAB89674523u);
}

TEST(Bits, StoresTheTopByteFirst) {
    uint8_t bytes[5] = {0, 0, 0, 0, 0x5A};
    bits::StoreBigEndian32(bytes, 0x89ABCDEFu);
    EXPECT_EQ(bytes[0], 0x89);
    EXPECT_EQ(bytes[1], 0xAB);
    EXPECT_EQ(bytes[2], 0xCD);
    EXPECT_EQ(bytes[3], 0xEF);
    EXPECT_EQ(bytes[4], 0x5A);
}

}  // namespace
}  // namespace rawfax::test
