// Two-dimensional lines against a reference line: modes, the change lists,
// the failures, and corrupt data that must stay inside the row and the list.
#include <gtest/gtest.h>

#include <chrono>

#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "tests/decode/stream_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

constexpr int32_t F = kChangeListFront;
constexpr int32_t E = kChangeListEnd;

struct LineCase {
    const char* name;
    int32_t width;
    std::vector<int32_t> reference;  // changes of the line above
    std::string bits;                // Group 4 codes of one row
    std::vector<uint8_t> row;
    std::vector<int32_t> list;       // the decoded line's changes, sentinels included
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Line2DTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(Line2DTest, DecodesTheRowAndItsChangeList) {
    const LineCase& c = GetParam();
    StreamHarness s(PackBits(c.bits), FORMAT_FAX_G4, c.width);
    ASSERT_EQ(s.Start(), FAX_OK);
    s.SetReference(c.reference);
    std::vector<uint8_t> row(c.row.size() + 1, 0xAA);  // one guard byte past the row
    ASSERT_EQ(DecodeRowsG4(&s.params, row.data(), static_cast<int32_t>(c.row.size()), s.state), FAX_OK);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.end() - 1), c.row);
    EXPECT_EQ(row.back(), 0xAA);
    // The decoded line is now the reference of the next.
    EXPECT_EQ(s.Reference(), c.list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Line2DTest,
    ::testing::Values(
        LineCase{"ThreeV0CopyTheLineAbove", 8, {2, 5}, "111", {0x38}, {F, 2, 5, E, E, E}},
        LineCase{"HorizontalThenV0", 16, {}, "001 1000 11 1", {0x18, 0x00}, {F, 3, 5, E, E, E}},
        LineCase{"VL1VR1V0", 16, {4, 8}, "010 011 1", {0x1F, 0x80}, {F, 3, 9, E, E, E}},
        LineCase{"PassWhileWhiteMovesA0Only", 16, {2, 5}, "0001 1", {0x00, 0x00}, {F, E, E, E}},
        LineCase{"AllWhiteOverAllWhiteIsOneV0", 16, {}, "1", {0x00, 0x00}, {F, E, E, E}},
        LineCase{"FirstPixelBlack", 8, {0, 8}, "1 1", {0xFF}, {F, 0, 8, E, E, E}},
        LineCase{"PassWhileBlackPaintsAndMerges", 16, {2, 4, 8, 12}, "1 0001 1 1", {0x3F, 0xF0},
                 {F, 2, 12, E, E, E}},
        LineCase{"HorizontalRunsAreCutAtTheWidth", 8, {}, "001 1000 0000100", {0x1F}, {F, 3, 8, E, E, E}},
        LineCase{"HorizontalWhileBlack", 16, {4, 8}, "010 001 11 0111 1 1", {0x19, 0x00},
                 {F, 3, 5, 7, 8, E, E, E}},
        LineCase{"VerticalPastTheWidthPaintsOnlyTheRow", 8, {0, 8}, "1 0000011", {0xFF}, {F, 0, 11, E, E, E}},
        // Codes that T.6 forbids, decoded our way on purpose: a zero-length
        // white run merges the black runs on either side into one (its two
        // changes are dropped), and a backward black run paints nothing but
        // stays in the list as its two changes.
        LineCase{"ZeroLengthRunMergesItsNeighbours", 16, {4, 8, 10, 12}, "1 1 000010 1 1", {0x0F, 0xF0},
                 {F, 4, 12, E, E, E}},
        LineCase{"BackwardRunIsKeptAsItsChanges", 16, {4, 8}, "0000011 0000010 1", {0x00, 0x00},
                 {F, 7, 5, E, E, E}},
        // Seven V0 codes, then an extension code from bit 7 over three bytes.
        LineCase{"ExtensionCodeEndsTheLineWithWhatWasDecoded", 16, {1, 2, 3, 4, 5, 6, 7, 9},
                 "1111111 0000001110", {0x54, 0x00}, {F, 1, 2, 3, 4, 5, 6, E, E, E}},
        LineCase{"SevenZerosEndAGroupFourRow", 16, {1, 2, 3, 4, 5, 6, 7, 9}, "1111111 0000000",
                 {0x54, 0x00}, {F, 1, 2, 3, 4, 5, 6, E, E, E}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Line2D, RowsGoOnInTheByteWhereTheLastOneEnded) {
    // Row 1: pass and V0 (5 bits). Row 2: VR3 across the byte boundary. Row 3: V0.
    StreamHarness s(PackBits("0001 1 0000011 1"), FORMAT_FAX_G4, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    s.SetReference({2, 5});
    std::vector<uint8_t> rows(2, 0);
    const uint8_t expectedBitState[] = {5, 4, 5};
    for (uint8_t bitState : expectedBitState) {
        ASSERT_EQ(DecodeRowsG4(&s.params, rows.data(), 2, s.state), FAX_OK);
        EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0}));
        EXPECT_EQ(s.state->bitState, bitState);
    }
}

struct FailureCase {
    const char* name;
    int32_t format;
    std::string bits;  // after the first EOL and tag (Group 3) or from the start (Group 4)
    int32_t result;
    uint8_t bitState;  // where the failure leaves the position
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Line2DFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Line2DFailureTest, FailsWithTheResult) {
    const FailureCase& c = GetParam();
    const std::string lead = c.format == FORMAT_FAX_G4 ? "" : std::string(kEol) + "0";
    StreamHarness s(PackBits(lead + c.bits), c.format, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    std::vector<uint8_t> row(2, 0);
    const int32_t result = c.format == FORMAT_FAX_G4
                               ? DecodeRowsG4(&s.params, row.data(), 2, s.state)
                               : DecodeRowsG3(&s.params, row.data(), 2, s.state);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(s.state->bitState, c.bitState);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Line2DFailureTest,
    ::testing::Values(
        // 13 bits of lead: EOL and tag.
        FailureCase{"EolInsideALine", FORMAT_FAX_G3_2D, "010 000000000001 1", FAX_ERR_EARLY_EOL, 4},
        FailureCase{"DataEndsInsideALine", FORMAT_FAX_G3_2D, "010", FAX_ERR_DATA_END, 0},
        // The data ends inside a pending mode code: the position keeps its prefix row.
        FailureCase{"DataEndsInsideAGroupFourRow", FORMAT_FAX_G4, "010", FAX_ERR_DATA_END, 12},
        // The position ends past the invalid code's 1 bit.
        FailureCase{"InvalidRunInHorizontalMode", FORMAT_FAX_G4, "001 000000001", FAX_ERR_BAD_CODE, 4},
        FailureCase{"EolInHorizontalMode", FORMAT_FAX_G3_2D, "001 000000000001 0000", FAX_ERR_EARLY_EOL, 4},
        FailureCase{"DataEndsInHorizontalMode", FORMAT_FAX_G4, "001 1000 000", FAX_ERR_DATA_END, 7},
        FailureCase{"DataEndsRightAfterTheTag", FORMAT_FAX_G3_2D, "", FAX_ERR_DATA_END, 15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Line2D, TagBitsSwitchBetweenOneAndTwoDimensionalLines) {
    // MR with K = 2: 1D line, 2D line copying it, 1D line.
    const std::string bits = std::string(kEol) + "1" + MhLineBits({3, 2, 3}) + kEol + "0" + "1 1 1" +
                             kEol + "1" + MhLineBits({0, 8}) + kEol + "1";
    StreamHarness s(PackBits(bits), FORMAT_FAX_G3_2D, 8);
    ASSERT_EQ(s.Start(), FAX_OK);
    std::vector<uint8_t> rows(3, 0);
    ASSERT_EQ(DecodeRowsG3(&s.params, rows.data(), 3, s.state), FAX_OK);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0x18, 0x18, 0xFF}));
}

TEST(Line2D, LineThatWouldOverflowItsListFailsWithoutWritingPastIt) {
    // Uncompressed mode does not stop at the width: a long run of "01" codes
    // records a new black pixel every two bits.
    std::vector<uint8_t> data = PackBits("0000001111 010101");
    data.insert(data.end(), 5000, 0x55);
    StreamHarness s(data, FORMAT_FAX_G4, 100);
    ASSERT_EQ(s.Start(), FAX_OK);
    std::vector<uint8_t> row(14, 0);
    EXPECT_EQ(DecodeRowsG4(&s.params, row.data(), 13, s.state), FAX_ERR_BAD_CODE);
    EXPECT_EQ(row[13], 0);  // nothing painted past the row
}

TEST(Line2D, VerticalCodesMovingA0BackwardsEndInBoundedTime) {
    // VL3 over a reference whose changes lie close together, again and again.
    std::string bits;
    for (int i = 0; i < 20000; ++i) bits += "0000010";
    StreamHarness s(PackBits(bits), FORMAT_FAX_G4, 100, 0, 65536);
    ASSERT_EQ(s.Start(), FAX_OK);
    s.SetReference({10, 20});
    std::vector<uint8_t> rows(13 * 50, 0);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = DecodeRowsG4(&s.params, rows.data(), 13 * 50, s.state);
    // Twenty thousand changes fit the change list: the data ends inside the line.
    EXPECT_EQ(result, FAX_ERR_DATA_END);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Line2D, ParamsFormWorksOnTheThreadsWorkingState) {
    StreamHarness s(PackBits("111"), FORMAT_FAX_G4, 8);
    ASSERT_EQ(s.Start(), FAX_OK);
    s.SetReference({2, 5});
    std::memcpy(&s.work(), s.state, sizeof(FaxDecodeState));
    uint8_t row = 0;
    EXPECT_EQ(DecodeLine2D(&s.params, &row, 8), FAX_OK);
    EXPECT_EQ(row, 0x38);
}

}  // namespace
}  // namespace rawfax::test
