// Uncompressed mode inside two-dimensional lines.
#include <gtest/gtest.h>

#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/uncompressed.h"
#include "tests/decode/stream_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

constexpr int32_t F = kChangeListFront;
constexpr int32_t E = kChangeListEnd;
const std::string kEnter = "0000001111";  // extension code 111
// Horizontal mode with a white run of 10 and a black run of 0: a0 = 10, white.
// The empty black run is recorded as the pair 10, 10.
const std::string kToTen = "001 00111 0000110111";

struct UncompressedCase {
    const char* name;
    std::string bits;  // one Group 4 row of width 16 over a white line
    std::vector<uint8_t> row;
    std::vector<int32_t> list;
};
void PrintTo(const UncompressedCase& c, std::ostream* os) { *os << c.name; }

class UncompressedTest : public ::testing::TestWithParam<UncompressedCase> {};

TEST_P(UncompressedTest, DecodesTheRow) {
    const UncompressedCase& c = GetParam();
    StreamHarness s(PackBits(c.bits), FORMAT_FAX_G4, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    std::vector<uint8_t> row(2, 0);
    ASSERT_EQ(DecodeRowsG4(&s.params, row.data(), 2, s.state), FAX_OK);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(s.Reference(), c.list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UncompressedTest,
    ::testing::Values(
        // "1" at a0 = 10 paints pixel 10; a second "1" lengthens the same run.
        UncompressedCase{"BlackPixelsLengthenTheLastRun", kToTen + kEnter + "1 1" + "0000001 0" + "1",
                         {0x00, 0x30}, {F, 10, 12, E, E, E}},
        UncompressedCase{"WhiteThenBlack", kToTen + kEnter + "01" + "0000001 0" + "1", {0x00, 0x10},
                         {F, 10, 10, 11, 12, E, E, E}},
        UncompressedCase{"FiveWhitePaintNothing", kToTen + kEnter + "000001 1" + "0000001 0",
                         {0x00, 0x01}, {F, 10, 10, 15, 16, E, E, E}},
        // Entered at the start of a line, uncompressed mode begins at pixel 0.
        UncompressedCase{"EnteredAtTheStartOfALine", kEnter + "1 01" + "0000001 0" + "1", {0xA0, 0x00},
                         {F, 0, 1, 2, 3, E, E, E}},
        // The exit's colour bit 1 makes the next run black: V0 paints to b1 = width.
        UncompressedCase{"ExitIntoBlack", kToTen + kEnter + "0000001 1" + "1", {0x00, 0x3F},
                         {F, 10, 16, E, E, E}},
        UncompressedCase{"ExitAfterFourWhitePixels", kEnter + "00000000001 1" + "1", {0x0F, 0xFF},
                         {F, 4, 16, E, E, E}},
        // Eleven zeros begin an EOL: the line is complete with what it holds.
        UncompressedCase{"ElevenZerosEndTheLine", kEnter + "1 00000000000", {0x80, 0x00}, {F, 0, 1, E, E, E}},
        UncompressedCase{"ExitCodeBegunAtBitSeven", kEnter + "1111111111111" + "0000001 0" + "1",
                         {0xFF, 0xF8}, {F, 0, 13, E, E, E}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Uncompressed, CodesRunThroughThePendingRows) {
    // Eleven zeros begun at bit position 6 end in the third byte.
    StreamHarness s(PackBits("000000 00000000000 1111111"), FORMAT_FAX_G4, 16);
    s.ResetWorkingState();
    s.work().bitState = 0;
    // Consume six bits as if codes had.
    for (int i = 0; i < 6; ++i) ReadBit(&s.params);
    EXPECT_EQ(ReadUncompressedCode(&s.params), 14);
    EXPECT_EQ(s.work().bitState, 1);
    EXPECT_EQ(ReadUncompressedCode(&s.params), 2);
}

// Also once a0 has reached the width: the line's data ended before its
// exit code, so the line is not complete.
TEST(Uncompressed, DataEndingInsideItFailsTheLine) {
    const std::string toTheWidth = kEnter + "000001" + "000001" + "000001" + "1";
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        {kToTen + kEnter + "1", {0x00, 0x20}},  // what was decoded stays
        {toTheWidth, {0x00, 0x01}},
    };
    for (const auto& [bits, decoded] : cases) {
        StreamHarness s(PackBits(bits), FORMAT_FAX_G4, 16);
        ASSERT_EQ(s.Start(), FAX_OK);
        std::vector<uint8_t> row(2, 0);
        EXPECT_EQ(DecodeRowsG4(&s.params, row.data(), 2, s.state), FAX_ERR_DATA_END) << bits;
        EXPECT_EQ(row, decoded) << bits;
    }
}

TEST(Uncompressed, ElevenZerosInAGroup3LineKeepTheNextLine) {
    // MR: a 2D line ending in uncompressed mode with an EOL, then a 1D line.
    const std::string bits = std::string(kEol) + "0" + kEnter + "1 01" + "00000000000" + "1" + "1" +
                             MhLineBits({0, 16}) + kEol + "1";
    StreamHarness s(PackBits(bits), FORMAT_FAX_G3_2D, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    std::vector<uint8_t> rows(4, 0);
    ASSERT_EQ(DecodeRowsG3(&s.params, rows.data(), 4, s.state), FAX_OK);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0xA0, 0x00, 0xFF, 0xFF}));
}

TEST(Uncompressed, PixelsPastTheWidthAreNotPainted) {
    // Width 4: "1" codes far past the width stay out of the row.
    StreamHarness s(PackBits(kEnter + "000001 1 1 1 0000001 0"), FORMAT_FAX_G4, 4);
    ASSERT_EQ(s.Start(), FAX_OK);
    uint8_t row[2] = {0, 0};
    EXPECT_EQ(DecodeRowsG4(&s.params, row, 1, s.state), FAX_OK);
    EXPECT_EQ(row[0], 0x00);
    EXPECT_EQ(row[1], 0x00);
}

}  // namespace
}  // namespace rawfax::test
