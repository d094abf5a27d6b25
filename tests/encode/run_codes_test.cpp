// The run-code tables and how a run is split into make-up and terminating
// codes.
#include <gtest/gtest.h>

#include "encode/code_tables.h"
#include "encode/run_codes.h"
#include "tables/code_lists.h"
#include "tests/encode/encode_harness.h"

namespace rawfax::test {
namespace {

using tables::Colour;

std::string Terminating(Colour c, int run) { return tables::RunCodeBits(c, run); }
// Turns a make-up run into its index in the code list. Runs below 1792 follow the 64 terminating
// codes: 64 gives 63 + 1 = 64 and 1728 gives 63 + 27 = 90. The extended runs go on from there:
// 1792 gives 91 and 2560 gives 91 + 12 = 103. The run must be a multiple of 64, since the division
// drops a remainder.
std::string MakeUp(Colour c, int run) {
    return tables::RunCodeBits(c, run < 1792 ? 63 + run / 64 : 91 + (run - 1792) / 64);
}

// Walks from bit length - 1 down to bit 0, so leading zeros, which are part of a code, stay in the
// string.
std::string CodeBits(const CodeEntry& e) {
    std::string bits;
    for (int i = e.length - 1; i >= 0; --i) bits.push_back(((e.code >> i) & 1) ? '1' : '0');
    return bits;
}

TEST(RunCodeTables, HoldEveryListedCodeInTheirLayout) {
    for (Colour colour : {Colour::White, Colour::Black}) {
        const RunCodeTable& table = colour == Colour::White ? WhiteCodeTable : BlackCodeTable;
        for (int i = 0; i < tables::kRunCodeCount; ++i) {
            EXPECT_EQ(CodeBits(table[i]), tables::RunCodeBits(colour, i)) << i;
            EXPECT_EQ(table[i].runLength, tables::RunValue(i)) << i;
        }
        // Entry 104 is the end-of-line code; its runLength of -3 is a marker that no real run can
        // equal.
        EXPECT_EQ(CodeBits(table[104]), "000000000001");
        EXPECT_EQ(table[104].runLength, -3);
    }
    // The extended make-up codes are the same in both tables.
    for (int i = 91; i <= 103; ++i) EXPECT_EQ(CodeBits(WhiteCodeTable[i]), CodeBits(BlackCodeTable[i]));
    EXPECT_EQ(CodeBits(WhiteCodeTable[103]), "000000011111");
}

TEST(ModeCodeTable, HoldsPassHorizontalAndTheSevenVerticalCodes) {
    EXPECT_EQ(CodeBits(ModeCodeTable[kModePassIndex]), "0001");
    EXPECT_EQ(CodeBits(ModeCodeTable[kModeHorizontalIndex]), "001");
    const char* vertical[] = {"0000011", "000011", "011", "1", "010", "000010", "0000010"};
    // Indexing by V0 plus d also pins the layout: the seven vertical codes must lie side by side,
    // from -3 to 3.
    for (int d = -3; d <= 3; ++d) EXPECT_EQ(CodeBits(ModeCodeTable[kModeV0Index + d]), vertical[d + 3]) << d;
}

// Takes a new writer for each call, so the returned bits belong to this run alone.
std::string PutRunBits(int32_t run, const RunCodeTable& table) {
    WriterSetup s(1024);
    PutRun(&s.params, run, table);
    return s.PendingBits();
}

TEST(PutRun, SplitsRunsIntoMakeUpAndOneTerminatingCode) {
    struct Case {
        int32_t run;
        std::vector<int> makeUps;  // the make-up runs, in order
        int terminating;
    };
    // A terminating code closes each run, even when nothing is left: 64 is make-up 64, then
    // terminating 0. Above 2623 the 2560 code repeats: 5200 is 2560 + 2560 + 64 + 16.
    const Case cases[] = {
        {0, {}, 0},          {1, {}, 1},          {63, {}, 63},       {64, {64}, 0},
        {65, {64}, 1},       {127, {64}, 63},     {1728, {1728}, 0},  {1791, {1728}, 63},
        {1800, {1792}, 8},   {2559, {2496}, 63},  {2560, {2560}, 0},  {2623, {2560}, 63},
        {2624, {2560, 64}, 0}, {5200, {2560, 2560, 64}, 16}, {5184, {2560, 2560, 64}, 0},
    };
    for (Colour colour : {Colour::White, Colour::Black})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (colour == Colour::White ? "white " : "black ") << c.run);
            std::string expected;
            for (int m : c.makeUps) expected += MakeUp(colour, m);
            expected += Terminating(colour, c.terminating);
            const std::string got =
                PutRunBits(c.run, colour == Colour::White ? WhiteCodeTable : BlackCodeTable);
            EXPECT_EQ(got, expected);
        }
}

}  // namespace
}  // namespace rawfax::test
