// Run decoding through the run tables, and run painting.
#include <gtest/gtest.h>

#include "decode/run_decode.h"
#include "tests/decode/stream_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

// One coded run and what decoding it must give. The result holds either the run length in pixels
// or one of the FAX_ERR_RUN codes, as the decoder returns both through the same integer.
struct RunCase {
    const char* name;
    bool black;
    std::string bits;
    int32_t result;
    // The bit position within the current byte, so the bits used modulo 8: two 12-bit codes and a
    // 4-bit one use 28 bits and leave 4. When the data ends after a make-up code, the position
    // stays just past that code (5 for 11011).
    uint8_t bitState;  // after the call
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunDecodeTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunDecodeTest, DecodesOneRun) {
    const RunCase& c = GetParam();
    StreamHarness s(PackBits(c.bits), FORMAT_FAX_G3_1D, 8000);
    // Takes the place of Start(), so that the first bit the run decoder sees is the first bit of
    // the case.
    s.ResetWorkingState();
    const int32_t run = c.black ? DecodeBlackRun(&s.params) : DecodeWhiteRun(&s.params);
    EXPECT_EQ(run, c.result);
    EXPECT_EQ(s.work().bitState, c.bitState);
}

// The case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunDecodeTest,
    ::testing::Values(
        RunCase{"WhiteZero", false, "00110101 1", 0, 0},
        RunCase{"BlackTwoInTwoBits", true, "11 000000", 2, 2},
        RunCase{"WhiteMakeUpThenTerminating", false, "11011 0111 000", 66, 1},
        RunCase{"TwoExtendedMakeUpsAndATerminatingCode", true,
                "000000011111 000000011111 0011 000000", 5125, 4},
        RunCase{"LongestBlackCodeAcrossBytes", true, "0000001100101 0000110111 0", 1728, 7},
        // An invalid code leaves the position just past its 1 bit.
        RunCase{"EightZerosAndAOneAreInvalid", false, "000000001 0000000", FAX_ERR_RUN_INVALID, 1},
        RunCase{"TenZerosAndAOneAreInvalidForBlack", true, "00000000001 00000", FAX_ERR_RUN_INVALID, 3},
        RunCase{"EolWhereARunWasExpected", false, "000000000001 1010", FAX_ERR_RUN_EOL, 4},
        RunCase{"LongFillBeforeAnEol", true, std::string(40, '0') + "1 0000000", FAX_ERR_RUN_EOL, 1},
        RunCase{"DataEndsInsideACode", false, "0000 0000", FAX_ERR_RUN_DATA_END, 0},
        RunCase{"DataEndsAfterAMakeUpCode", false, "11011 000", FAX_ERR_RUN_DATA_END, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The codes add up to 1,000,001 * 2560 + 2 = 2,560,002,562, which is above INT32_MAX
// (2,147,483,647).
TEST(RunDecode, ManyMakeUpCodesSumWithoutOverflow) {
    // A million 2560 make-up codes before the white-2 code that ends the run:
    // the sum saturates instead of wrapping.
    std::string bits;
    // An even number of 12-bit codes fills whole bytes; an odd one would put padding bits between
    // the joined blocks.
    for (int i = 0; i < 1000; ++i) bits += "000000011111";
    std::vector<uint8_t> block = PackBits(bits);  // 1500 bytes, whole codes
    std::vector<uint8_t> data;
    for (int i = 0; i < 1000; ++i) data.insert(data.end(), block.begin(), block.end());
    std::vector<uint8_t> tail = PackBits("000000011111 0111 0000");
    data.insert(data.end(), tail.begin(), tail.end());
    // The 1,500,003 bytes are far more than the buffer holds, so this single run also spans
    // refills.
    StreamHarness s(data, FORMAT_FAX_G3_1D, 8000, 0, 65536);
    s.ResetWorkingState();
    EXPECT_EQ(DecodeWhiteRun(&s.params), INT32_MAX);
}

struct PaintCase {
    int32_t start;
    int32_t count;
    // Its length also sizes the buffer painted into, and its zero bits check that nothing outside
    // the run is set.
    std::vector<uint8_t> row;  // the row after painting
};

// Pixel 0 is the top bit of the first byte, so start 3, count 2 gives 0x18. A negative start
// paints nothing at all: the run is not clipped to its visible part.
TEST(PaintRun, SetsExactlyThePixelsOfTheRun) {
    const PaintCase cases[] = {
        {0, 0, {0x00, 0x00, 0x00}},   {0, -3, {0x00, 0x00, 0x00}},  {-1, 4, {0x00, 0x00, 0x00}},
        {0, 1, {0x80, 0x00, 0x00}},   {3, 2, {0x18, 0x00, 0x00}},   {5, 3, {0x07, 0x00, 0x00}},
        {5, 4, {0x07, 0x80, 0x00}},   {0, 8, {0xFF, 0x00, 0x00}},   {0, 16, {0xFF, 0xFF, 0x00}},
        {7, 10, {0x01, 0xFF, 0x80}},  {8, 16, {0x00, 0xFF, 0xFF}},  {2, 20, {0x3F, 0xFF, 0xFC}},
        // Long enough for the whole bytes to be filled in one go.
        {3, 45, {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {8, 40, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {1, 54, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00}},
    };
    for (const PaintCase& c : cases) {
        std::vector<uint8_t> row(c.row.size(), 0);
        PaintRun(row.data(), c.start, c.count);
        EXPECT_EQ(row, c.row) << "start " << c.start << " count " << c.count;
    }
}

// Pixels 2 to 4 are 0x38, and 0x81 | 0x38 = 0xB9: the bits on both sides of the run survive.
TEST(PaintRun, AddsToPixelsAlreadyBlack) {
    std::vector<uint8_t> row = {0x81, 0x00};
    PaintRun(row.data(), 2, 3);
    EXPECT_EQ(row, (std::vector<uint8_t>{0xB9, 0x00}));
}

}  // namespace
}  // namespace rawfax::test
