// The run code lists that the tables and the encoder are built from, and the
// bit-order and mask tables.
#include <gtest/gtest.h>

#include <string>

#include "tables/bit_order.h"
#include "tables/code_lists.h"

namespace rawfax::test {
namespace {

using tables::Colour;

// One code word by its place in the list: indexes 0 to 63 are the terminating codes, whose run
// equals the index, and 64 to 103 the make-up codes.
struct KnownCode {
    Colour colour;
    int index;
    const char* bits;
};

// Code words taken from the T.4 tables, a few from each part of each list.
constexpr KnownCode kKnownCodes[] = {
    {Colour::White, 0, "00110101"},      {Colour::White, 1, "000111"},
    {Colour::White, 2, "0111"},          {Colour::White, 3, "1000"},
    {Colour::White, 63, "00110100"},     {Colour::White, 64, "11011"},
    {Colour::White, 90, "010011011"},    {Colour::Black, 0, "0000110111"},
    {Colour::Black, 1, "010"},           {Colour::Black, 2, "11"},
    {Colour::Black, 3, "10"},            {Colour::Black, 63, "000001100111"},
    {Colour::Black, 64, "0000001111"},   {Colour::Black, 90, "0000001100101"},
    {Colour::White, 91, "00000001000"},  {Colour::Black, 91, "00000001000"},
    {Colour::White, 103, "000000011111"}, {Colour::Black, 103, "000000011111"},
};

TEST(CodeLists, KnownCodeWords) {
    for (const KnownCode& k : kKnownCodes)
        EXPECT_STREQ(tables::RunCodeBits(k.colour, k.index), k.bits)
            << (k.colour == Colour::White ? "white " : "black ") << k.index;
}

TEST(CodeLists, RunValues) {
    struct Case {
        int index;
        int run;
    };
    // The edges of each part of the list: 63 to 64 goes from terminating to make-up codes, and 90
    // to 91 from 1728 to 1792, where both colours share their codes.
    constexpr Case kCases[] = {{0, 0},     {63, 63},    {64, 64},     {65, 128},
                               {90, 1728}, {91, 1792},  {92, 1856},   {103, 2560}};
    for (const Case& c : kCases) EXPECT_EQ(tables::RunValue(c.index), c.run) << "index " << c.index;
}

// Each colour's codes are prefix-free, and together with the strings of 8 to
// 10 zeros and a 1, the EOL and zero fill they cover every bit string: the
// codes' weights 2^-length add up to 1 - 2^-8.
TEST(CodeLists, EachColourIsPrefixFreeAndCompleteButForEolAndInvalidStrings) {
    for (Colour colour : {Colour::White, Colour::Black}) {
        SCOPED_TRACE(colour == Colour::White ? "white" : "black");
        uint64_t weight = 0;  // in units of 2^-16
        for (int i = 0; i < tables::kRunCodeCount; ++i) {
            const std::string code = tables::RunCodeBits(colour, i);
            ASSERT_FALSE(code.empty());
            // The length limits also keep the shift for the weight below within range.
            ASSERT_LE(code.size(), 13u);
            EXPECT_EQ(code.find_first_not_of("01"), std::string::npos) << code;
            // find gives npos when there is no 1 at all, so a code of zeros only fails here too.
            EXPECT_LT(code.find('1'), 8u) << code << " starts with 8 zeros";
            // A code of n bits begins 2^(16 - n) of the 16-bit strings: black "11" counts for
            // 16384 of 65536.
            weight += uint64_t{1} << (16 - code.size());
            for (int j = 0; j < tables::kRunCodeCount; ++j) {
                if (i == j) continue;
                const std::string other = tables::RunCodeBits(colour, j);
                // Compares only the first code.size() characters of the other code, so a shorter
                // one can't match. The loops visit each pair in both orders, which tests either
                // code as the beginning of the other.
                EXPECT_NE(other.compare(0, code.size(), code), 0)
                    << code << " (" << i << ") begins " << other << " (" << j << ")";
            }
        }
        // 65536 - 256 = 65280. The 256 strings left over are those that begin with 8 zeros. As no
        // code overlaps another, reaching this sum means that no other string is left without a
        // code.
        EXPECT_EQ(weight, (uint64_t{1} << 16) - (uint64_t{1} << 8));
    }
}

TEST(BitOrder, BlockIsReverseThenIdentity) {
    ASSERT_EQ(tables::kBitOrderBlock.size(), 512u);
    // Compares addresses, not contents: both tables must lie within the one block, the identity
    // half right after the reverse half.
    EXPECT_EQ(tables::BitReverseTable, tables::kBitOrderBlock.data());
    EXPECT_EQ(tables::IdentityTable, tables::kBitOrderBlock.data() + 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(tables::IdentityTable[i], i);
        // Rebuilds the reversal bit by bit, the lowest bit going to 0x80. For example 0x35,
        // 00110101, becomes 10101100, which is 0xAC.
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit)) reversed |= static_cast<uint8_t>(0x80 >> bit);
        EXPECT_EQ(tables::BitReverseTable[i], reversed) << "byte " << i;
    }
    EXPECT_EQ(tables::BitReverseTable[0x01], 0x80);
    EXPECT_EQ(tables::BitReverseTable[0x02], 0x40);
    EXPECT_EQ(tables::BitReverseTable[0x35], 0xAC);
}

// Any value but 1 selects the reversing table, negative and extreme ones included, so a caller's
// odd value still gets a table.
TEST(BitOrder, OnlyBitOrder1KeepsBytesAsStored) {
    EXPECT_EQ(tables::BitOrderTableFor(1), tables::IdentityTable);
    for (int32_t other : {0, 2, -1, 8, INT32_MIN, INT32_MAX})
        EXPECT_EQ(tables::BitOrderTableFor(other), tables::BitReverseTable) << other;
}

// Bit 0 is the most significant bit of a byte, the same numbering that the decoders' bit positions
// use.
TEST(MaskTables, AsStated) {
    constexpr uint8_t kBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tables::BitMaskTable[i], kBitMask[i]) << i;
}

}  // namespace
}  // namespace rawfax::test
