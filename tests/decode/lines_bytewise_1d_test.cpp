// Group 3 rows: one-dimensional lines, their recovery rules, and the row loop.
#include <gtest/gtest.h>

#include "decode/lines_bytewise_1d.h"
#include "tests/decode/stream_harness.h"
#include "tests/support/load_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

// Rows as strings of '.' (white) and '#' (black), for readable expectations.
std::vector<std::string> RowsAsText(const Image& image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < image.width; ++x) {
            // The leftmost pixel is the high bit of its byte. For x = 10 this reads byte 1 of the
            // row and the mask is 0x80 >> 2 = 0x20.
            const uint8_t byte = image.pixels[static_cast<size_t>(y) * image.bytesPerRow() + x / 8];
            row += (byte & (0x80 >> (x % 8))) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// The number of strings in rows becomes the height of the load, and each string must be exactly
// width characters long or the comparison fails.
struct MhCase {
    const char* name;
    std::string bits;  // the whole stream
    int32_t width;
    std::vector<std::string> rows;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages.
void PrintTo(const MhCase& c, std::ostream* os) { *os << c.name; }

class MhLinesTest : public ::testing::TestWithParam<MhCase> {};

TEST_P(MhLinesTest, DecodesToTheRows) {
    const MhCase& c = GetParam();
    RawLoad how;
    how.width = c.width;
    how.height = static_cast<int32_t>(c.rows.size());
    const LoadOutcome out = LoadRaw(PackBits(c.bits), how);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(RowsAsText(out.image), c.rows);
    // Bits past the width in a row's last byte stay 0.
    if (c.width % 8 != 0) {
        // With width 13 a row takes two bytes and the last one holds 5 pixels, so the mask 0xFF >>
        // 5 = 0x07 picks out the three padding bits.
        for (int32_t y = 0; y < out.image.height; ++y)
            EXPECT_EQ(out.image.pixels[(y + 1) * out.image.bytesPerRow() - 1] & (0xFF >> (c.width % 8)), 0);
    }
}

// Being a std::string, it can start a + chain with literals and other strings.
const std::string kE = kEol;

// Run lists alternate white and black and begin with white, so a line that starts black needs a
// leading 0. In the cut case, {10, 10, 4, 4} at width 16 gives 10 white pixels and only 6 of the
// 10 black ones; the two runs of 4 are skipped up to the EOL, and the next line decodes normally.
// A short or broken line keeps the runs decoded so far and is white from there on: {3, 2} paints
// pixels 3 and 4 only. The run of 2000 needs make-up codes, since terminating codes stop at 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, MhLinesTest,
    ::testing::Values(
        MhCase{"LineStartingBlack", kE + MhLineBits({0, 5, 11}) + kE, 16, {"#####..........."}},
        MhCase{"RunsPastTheWidthAreCutAndTheRestSkipped",
               kE + MhLineBits({10, 10, 4, 4}) + kE + MhLineBits({1, 2, 13}) + kE, 16,
               {"..........######", ".##............."}},
        MhCase{"ShortLineEndsAtItsEol", kE + MhLineBits({3, 2}) + kE + MhLineBits({0, 16}) + kE, 16,
               {"...##...........", "################"}},
        MhCase{"FillBeforeEolsIsAbsorbed",
               kE + MhLineBits({4, 4, 8}) + "0000000" + kE + "00000000 00000000" + kE + MhLineBits({16}) + kE,
               16, {"....####........", "................"}},
        MhCase{"InvalidCodeEndsTheLineAndDecodingResumesAfterTheNextEol",
               kE + MhLineBits({2, 3}) + "000000001" + MhLineBits({4}) + kE + MhLineBits({1, 1, 14}) + kE, 16,
               {"..###...........", ".#.............."}},
        // The invalid code begins at bit 6 and ends in the third byte, right before the EOL.
        MhCase{"InvalidCodeOverThreeBytesStillFindsTheEolAfterIt",
               kE + MhLineBits({2, 3, 3}) + "00000000001" + kE + MhLineBits({1, 1, 14}) + kE, 16,
               {"..###...........", ".#.............."}},
        MhCase{"TouchingBlackRunsAcrossAWhiteRunOfZero", kE + MhLineBits({2, 3, 0, 4, 7}) + kE, 16,
               {"..#######......."}},
        MhCase{"WidthNotAMultipleOfEight", kE + MhLineBits({0, 13}) + kE + MhLineBits({12, 1}) + kE, 13,
               {"#############", "............#"}},
        MhCase{"LongRunsWithMakeUpCodes", kE + MhLineBits({0, 2000, 40}) + kE, 2040,
               {std::string(2000, '#') + std::string(40, '.')}},
        MhCase{"EmptyLinesBetweenEolsAreWhite", kE + kE + MhLineBits({0, 3, 1}) + kE, 4, {"....", "###."}}),
    [](const auto& info) { return std::string(info.param.name); });

// The third line has only its first white run, so it never reaches the width and comes out blank
// like the two rows after it. Running out of data is still FAX_OK at this level.
TEST(MhLines, DataEndingInsideALineBlanksTheRestAndSucceeds) {
    // Two lines, then the data stops inside the third.
    const std::string bits = kE + MhLineBits({1, 7}) + kE + MhLineBits({2, 6}) + kE + WhiteRunBits(3);
    RawLoad how;
    how.width = 8;
    how.height = 5;
    const LoadOutcome out = LoadRaw(PackBits(bits), how);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(RowsAsText(out.image),
              (std::vector<std::string>{".#######", "..######", "........", "........", "........"}));
}

// What counts is reaching the width: 4 + 4 = 8 completes the second row, so it is kept although
// the data ends there. Only the third row is blank.
TEST(MhLines, LineCompleteWithoutItsEolStillCounts) {
    // The last line's runs reach the width but its EOL is missing.
    const std::string bits = kE + MhLineBits({1, 7}) + kE + MhLineBits({4, 4});
    RawLoad how;
    how.width = 8;
    how.height = 3;
    const LoadOutcome out = LoadRaw(PackBits(bits), how);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(RowsAsText(out.image), (std::vector<std::string>{".#######", "....####", "........"}));
}

TEST(MhLines, StreamOfTenOfAHundredRowsDeliversTheRestBlank) {
    std::vector<std::vector<int>> lines(10, {3, 5});
    RawLoad how;
    how.width = 8;
    how.height = 100;
    const LoadOutcome out = LoadRaw(PackBits(MhStreamBits(lines)), how);
    EXPECT_EQ(out.result, FAX_OK);
    // The height must be right before the loop below indexes 100 bytes.
    ASSERT_EQ(out.image.height, 100);
    // Width 8 makes each row one byte, so y indexes the pixels directly. Three white and five
    // black pixels are 00011111, or 0x1F.
    for (int32_t y = 0; y < 100; ++y) EXPECT_EQ(out.image.pixels[y], y < 10 ? 0x1F : 0x00) << "row " << y;
}

TEST(MhLines, LsbFirstStreamsDecodeTheSame) {
    const std::vector<uint8_t> msb = PackBits(MhStreamBits({{1, 3, 4}, {0, 2, 6}}));
    RawLoad how;
    how.width = 8;
    how.height = 2;
    const LoadOutcome plain = LoadRaw(msb, how);
    // Only the flag changes between the two loads; reversing the bits of each byte and setting the
    // flag must cancel out.
    how.flags = RAWFAX_LSB_FIRST;
    const LoadOutcome reversed = LoadRaw(ReverseEachByte(msb), how);
    EXPECT_EQ(plain.result, FAX_OK);
    EXPECT_EQ(reversed.result, FAX_OK);
    EXPECT_EQ(plain.image, reversed.image);
    // Fixed values guard against both loads being wrong in the same way: {1, 3, 4} is 01110000 and
    // {0, 2, 6} is 11000000.
    EXPECT_EQ(plain.image.pixels, (std::vector<uint8_t>{0x70, 0xC0}));
}

TEST(MhLines, ReadBudgetEndingInsideALineEndsTheData) {
    const std::vector<uint8_t> data = PackBits(MhStreamBits({{0, 8}, {0, 8}, {0, 8}}));
    StreamHarness s(data, FORMAT_FAX_G3_1D, 8);
    s.record().readBudget = 5;  // the first EOL, the first line, its EOL and part of the next
    ASSERT_EQ(s.Start(), FAX_OK);
    uint8_t row = 0xAA;
    EXPECT_EQ(DecodeRowsG3(&s.params, &row, 1, s.state), FAX_OK);
    EXPECT_EQ(row, 0xFF);
    // Called directly, the row decoder reports the end of the data; LoadRaw turns the same
    // situation into blank rows and FAX_OK.
    EXPECT_EQ(DecodeRowsG3(&s.params, &row, 1, s.state), FAX_ERR_DATA_END);
}

TEST(MhLines, DecodesSeveralRowsInOneCall) {
    StreamHarness s(PackBits(MhStreamBits({{0, 8}, {4, 4}, {8}})), FORMAT_FAX_G3_1D, 8);
    ASSERT_EQ(s.Start(), FAX_OK);
    // The fill pattern differs from every expected row, so a row left unwritten would show, the
    // all-white one included.
    std::vector<uint8_t> rows(3, 0x55);
    // The third argument counts bytes, not rows; at width 8 the two are equal.
    EXPECT_EQ(DecodeRowsG3(&s.params, rows.data(), 3, s.state), FAX_OK);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0xFF, 0x0F, 0x00}));
    EXPECT_EQ(DecodeRowsG3(&s.params, rows.data(), 0, s.state), FAX_OK);  // nothing to decode
}

TEST(MhLines, OneDimensionalLineOfATwoDimensionalStreamRecordsItsRuns) {
    // EOL, tag 1, a line with touching black runs, EOL, tag 1.
    const std::string bits = kE + "1" + MhLineBits({2, 3, 0, 4, 3, 2, 2}) + kE + "1";
    StreamHarness s(PackBits(bits), FORMAT_FAX_G3_2D, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    // Start has already consumed the first EOL and its tag, and a tag of 1 announces a
    // one-dimensional line.
    EXPECT_EQ(s.state->nextLine2D, 0);
    std::vector<uint8_t> row(2, 0);
    ASSERT_EQ(DecodeRowsG3(&s.params, row.data(), 2, s.state), FAX_OK);
    EXPECT_EQ(row, (std::vector<uint8_t>{0x3F, 0x8C}));
    // The runs end at 2, 5, 5, 9, 12, 14 and 16. The white run of 0 joins the black runs around
    // it, so both changes at 5 vanish, and the final white run adds no change at the width. One
    // front and three end sentinels enclose the list.
    EXPECT_EQ(s.Reference(), (std::vector<int32_t>{kChangeListFront, 2, 9, 12, 14, kChangeListEnd,
                                                   kChangeListEnd, kChangeListEnd}));
    EXPECT_EQ(s.state->nextLine2D, 0);
}

TEST(MhLines, AllWhiteLineRecordsTheWhiteList) {
    const std::string bits = kE + "1" + MhLineBits({16}) + kE + "0";
    StreamHarness s(PackBits(bits), FORMAT_FAX_G3_2D, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    // A stale reference is planted so that the check below proves the white line replaced it.
    s.SetReference({1, 2});
    std::vector<uint8_t> row(2, 0);
    ASSERT_EQ(DecodeRowsG3(&s.params, row.data(), 2, s.state), FAX_OK);
    EXPECT_EQ(s.Reference(), (std::vector<int32_t>{kChangeListFront, kChangeListEnd, kChangeListEnd,
                                                   kChangeListEnd}));
    EXPECT_EQ(s.state->nextLine2D, 1);  // the next tag bit was 0
}

}  // namespace
}  // namespace rawfax::test
