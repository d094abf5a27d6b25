// The warning names all the damage: the rows whose codes run past the width
// (a lost EOL merges two lines), and every run of rows passed over at their
// EOLs, not only the first damaged row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Where the EOLs of an MSB-first MH stream end: the bit after each one's 1.
std::vector<size_t> EolEnds(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> ends;
    int zeros = 0;
    for (size_t i = 0; i < bytes.size() * 8; ++i) {
        const bool one = (bytes[i / 8] >> (7 - i % 8)) & 1;
        if (!one) {
            ++zeros;
            continue;
        }
        if (zeros >= 11) ends.push_back(i + 1);
        zeros = 0;
    }
    return ends;
}

class DamageReport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dir.Run("decode --page 1 " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(dir.File("page.pbm"))).exitCode,
                  0);
        ASSERT_EQ(dir.Run("encode --format g3 " + Q(dir.File("page.pbm")) + " " + Q(dir.File("page.g3"))).exitCode, 0);
        stream = ReadFileBytes(dir.File("page.g3"));
        eols = EolEnds(stream);
        ASSERT_GT(eols.size(), 400u);
    }
    ToolDir dir;
    std::vector<uint8_t> stream;
    std::vector<size_t> eols;
};

// The EOL before row 100 is lost, fill and all: rows 99 and 100 are one
// line that codes twice the width. Both rows are named, split apart so
// that the rows below them stay in place.
TEST_F(DamageReport, ALostEolIsNamedWithItsRow) {
    std::string bits;
    for (size_t i = 0; i < stream.size() * 8; ++i) bits += ((stream[i / 8] >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
    size_t start = eols[100] - 1;  // the EOL's 1 (the first EOL leads row 0)
    while (start > 0 && bits[start - 1] == '0') --start;
    bits.erase(start, eols[100] - start);
    std::vector<uint8_t> lost((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') lost[i / 8] = static_cast<uint8_t>(lost[i / 8] | (0x80u >> (i % 8)));
    const std::string in = dir.Put("lost.g3", lost);
    const Outcome run = dir.Run("decode --format g3 --width 1728 " + Q(in) + " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // The page keeps its 400 rows: the line whose EOL was lost is split
    // into the two it holds, both damaged.
    EXPECT_NE(run.err.find(": warning: 2 of 400 rows are damaged: rows 99–100 (the first, row 99: its codes run past "
                           "the width)"),
              std::string::npos)
        << run.err;
    const Outcome strict = dir.Run("decode --strict --format g3 --width 1728 " + Q(in) + " " + Q(dir.File("s.pbm")));
    EXPECT_EQ(strict.exitCode, 1);
}

// Bytes turned over at two places, each passed over at the EOLs after it:
// both runs of damaged rows are named.
TEST_F(DamageReport, EveryRunOfDamagedRowsIsNamed) {
    std::vector<uint8_t> flipped = stream;
    for (const size_t row : {120u, 300u}) {
        const size_t at = eols[row] / 8 + 2;
        for (size_t i = 0; i < 3; ++i) flipped[at + i] = static_cast<uint8_t>(~flipped[at + i]);
    }
    const std::string in = dir.Put("flipped.g3", flipped);
    const Outcome run = dir.Run("decode --format g3 --width 1728 --height 400 " + Q(in) + " " + Q(dir.File("o.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // The damage at 120 merges lines, so the rows after it come one row up:
    // none of them is where it belongs, and none is called clean.
    EXPECT_NE(run.err.find(" rows are damaged: rows 120\u2013399 ("), std::string::npos) << run.err;
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// A stream of the other bit order, described wrong: nearly every row is
// damaged, the warning says which bit order decodes it, and --strict
// refuses it.
TEST(DamageReportOrder, TheOtherBitOrderIsNamed) {
    ToolDir dir;
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(dir.File("page.pbm"))).exitCode, 0);
    ASSERT_EQ(dir.Run("encode --format g3 --lsb-first " + Q(dir.File("page.pbm")) + " " + Q(dir.File("lsb.g3"))).exitCode,
              0);
    for (const char* command : {"convert --input-format g3 ", "decode --format g3 "}) {
        SCOPED_TRACE(command);
        const std::string out = dir.File(std::string(command)[0] == 'c' ? "o.tif" : "o.pbm");
        const Outcome run = dir.Run(std::string(command) + Q(dir.File("lsb.g3")) + " " + Q(out));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(": warning: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("with the first pixel in the least significant bit, the whole stream decodes cleanly "
                               "(400 rows, 1728 pixels wide)"),
                  std::string::npos)
            << run.err;
        const Outcome strict = dir.Run(std::string(command) + "--strict " + Q(dir.File("lsb.g3")) + " " + Q(out + "2"));
        EXPECT_EQ(strict.exitCode, 1) << strict.err;
    }
}

}  // namespace
}  // namespace rawfax::test
