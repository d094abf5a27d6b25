// The run tables (resources 5 and 6): row numbering, the colour of every
// row, and every entry against the two code lists.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tables/code_lists.h"
#include "tests/tables/table_support.h"

namespace rawfax::test {
namespace {

using tables::Colour;

// Checks a table-driven decoder's state machine at two depths: some tests compare chosen rows with
// fixed numbers, and the last rebuilds the whole machine from the code words. The fixture holds
// the calling thread's tables, and Run() wraps them as a pair looked up by row and byte. Action 0
// means the byte ran out inside a string and next is the row to continue in; with another action,
// next tells a bit position. Rows 0 to 7 start white at that bit, rows 8 to 15 start black at bit
// row - 8. The tests share nothing but these read-only tables, so their order does not matter.
constexpr int kRows = 230;
constexpr int kWhite = 0;
constexpr int kBlack = 1;

class RunTables : public HeldTables {};

// Rows reached from the given start rows through pending entries.
std::set<int> RowsReachedFrom(const TablePair& t, int firstStart, int lastStart) {
    // A worklist search. The start rows go into the result too, and targets of kRows or more are
    // dropped, because looking one up would read past the end of the tables.
    std::set<int> seen;
    std::vector<int> todo;
    for (int r = firstStart; r <= lastStart; ++r) todo.push_back(r);
    while (!todo.empty()) {
        const int row = todo.back();
        todo.pop_back();
        // A row is pushed once for each byte that leads to it, so it can wait in the list many
        // times. Only its first visit is expanded, which also ends the search when rows lead to
        // themselves, as row 137 does on byte 0.
        if (!seen.insert(row).second) continue;
        for (int byte = 0; byte < 256; ++byte)
            if (t.Action(row, byte) == 0 && t.Next(row, byte) < kRows) todo.push_back(t.Next(row, byte));
    }
    return seen;
}

TEST_F(RunTables, RowsOfEachColourMeetOnlyThatColoursActions) {
    const TablePair t = Run();
    const std::set<int> white = RowsReachedFrom(t, 0, 7);
    const std::set<int> black = RowsReachedFrom(t, 8, 15);
    for (int row : white) EXPECT_EQ(black.count(row), 0u) << "row " << row << " is reached from both colours";
    // The sum counts distinct rows only because the loop above found no row in both sets. An
    // overlap could otherwise hide a row that is never reached.
    EXPECT_EQ(white.size() + black.size(), static_cast<size_t>(kRows)) << "some rows are never reached";

    struct ColourCase {
        const char* name;
        const std::set<int>& rows;
        // Each colour owns 104 consecutive actions: white 2 to 105, black 106 to 209. The next
        // value, 210, is the EOL that both colours share.
        int firstCode;
    };
    for (const ColourCase& c : {ColourCase{"white", white, 2}, ColourCase{"black", black, 106}}) {
        for (int row : c.rows) {
            for (int byte = 0; byte < 256; ++byte) {
                const int a = t.Action(row, byte), n = t.Next(row, byte);
                SCOPED_TRACE(testing::Message() << c.name << " row " << row << ", byte " << byte);
                if (a == 0) {
                    // A pending entry never leads back to a start row, since those stand for an
                    // empty string and the bits read so far would be lost.
                    EXPECT_GE(n, 16);
                    EXPECT_LT(n, kRows);
                } else if (a == 1) {
                    // Invalid strings name the colour in their next value.
                    EXPECT_EQ(n / 8, c.firstCode == 2 ? kWhite : kBlack);
                } else if (a == 210) {
                    // After an EOL or a code, next is just the bit where reading resumes, without
                    // a colour. Only invalid strings add 8 for black.
                    EXPECT_LT(n, 8);
                } else {
                    EXPECT_GE(a, c.firstCode);
                    EXPECT_LT(a, c.firstCode + 104);
                    EXPECT_LT(n, 8);
                }
            }
        }
    }
}

// Rows first met from the start rows, in the numbering the tables use.
TEST_F(RunTables, PendingRowsMetFromTheStartRows) {
    const TablePair t = Run();
    struct StartRowCase {
        int startRow;
        int firstTarget;
        int lastTarget;
    };
    // From white start row k the pending strings have 8 - k bits.
    constexpr StartRowCase kWhiteStarts[] = {{0, 16, 25},  {1, 26, 51},  {2, 52, 70},   {3, 71, 84},
                                             {4, 85, 94},  {5, 95, 102}, {6, 103, 106}, {7, 107, 108}};
    // The targets must fill each range without gaps. From row 7 one bit is left, and 0 and 1 are
    // both pending: rows 107 and 108. From row 4 there are 16 strings of four bits; six are
    // complete white codes, which leaves the ten rows 85 to 94.
    for (const StartRowCase& c : kWhiteStarts) {
        std::set<int> targets;
        for (int byte = 0; byte < 256; ++byte)
            if (t.Action(c.startRow, byte) == 0) targets.insert(t.Next(c.startRow, byte));
        std::set<int> expected;
        for (int r = c.firstTarget; r <= c.lastTarget; ++r) expected.insert(r);
        EXPECT_EQ(targets, expected) << "white start row " << c.startRow;
    }
    // The black start rows in the same pattern: 109 to 136, row by row.
    int lastSeen = 108;
    std::set<int> black;
    for (int startRow = 8; startRow < 16; ++startRow) {
        std::set<int> targets;
        for (int byte = 0; byte < 256; ++byte)
            if (t.Action(startRow, byte) == 0) targets.insert(t.Next(startRow, byte));
        // Fatal, because the next lines dereference the first and last element of the set.
        ASSERT_FALSE(targets.empty());
        EXPECT_EQ(*targets.begin(), lastSeen + 1) << "black start row " << startRow;
        // The values are distinct, so a span equal to the count means that no number is skipped.
        // Together with the check on the first target, this chains the eight ranges end to end.
        EXPECT_EQ(*targets.rbegin() - *targets.begin() + 1, static_cast<int>(targets.size()));
        lastSeen = *targets.rbegin();
        black.insert(targets.begin(), targets.end());
    }
    EXPECT_EQ(*black.begin(), 109);
    EXPECT_EQ(lastSeen, 136);
    // Longer pending strings are met only from pending rows.
    for (int startRow = 0; startRow < 16; ++startRow) {
        for (int byte = 0; byte < 256; ++byte) {
            if (t.Action(startRow, byte) == 0) {
                EXPECT_LT(t.Next(startRow, byte), 137);
            }
        }
    }
}

// The rows of pending zeros: n zeros of one colour, 11 standing for 11 or more.
TEST_F(RunTables, ZeroRows) {
    const TablePair t = Run();
    struct ZeroRow {
        int row;
        int colour;
        int zeros;
    };
    constexpr ZeroRow kZeroRows[] = {{16, kWhite, 8},  {148, kWhite, 9}, {143, kWhite, 10}, {137, kWhite, 11},
                                     {109, kBlack, 8}, {216, kBlack, 9}, {194, kBlack, 10}, {151, kBlack, 11}};
    // Gives the row for a count of zeros, with counts above 11 folded into 11. Row 16 holds 8
    // zeros; a zero byte makes 16, which is looked up as 11 and gives row 137.
    auto rowOf = [&](int colour, int zeros) {
        for (const ZeroRow& z : kZeroRows)
            if (z.colour == colour && z.zeros == std::min(zeros, 11)) return z.row;
        return -1;
    };
    for (const ZeroRow& z : kZeroRows) {
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << "row " << z.row << ", byte " << byte);
            if (byte == 0) {
                EXPECT_EQ(t.Action(z.row, byte), 0);
                EXPECT_EQ(t.Next(z.row, byte), rowOf(z.colour, z.zeros + 8));
                continue;
            }
            // Byte 0 was dealt with above, so a 1 bit exists and the scan stops within the byte.
            int firstOne = 0;
            while (BitAt(static_cast<uint8_t>(byte), firstOne) == 0) ++firstOne;
            // Zeros from the row and from the byte count together. In row 148, which holds 9, byte
            // 0x20 has two more before its 1: that makes 11, an EOL, and reading resumes at bit 3.
            if (z.zeros + firstOne >= 11) {
                EXPECT_EQ(t.Action(z.row, byte), 210);
                EXPECT_EQ(t.Next(z.row, byte), (firstOne + 1) % 8);
            } else {
                EXPECT_EQ(t.Action(z.row, byte), 1);
                // Here next points at the 1 bit itself, not at the bit after it. Row 194 holds 10
                // black zeros, so byte 0x80 gives 8 * 1 + 0 = 8.
                EXPECT_EQ(t.Next(z.row, byte), 8 * z.colour + firstOne);
            }
        }
    }
}

// What a colour's bits mean once one more bit has been read.
enum class Meaning { Code, Eol, Invalid, Zeros, Prefix, Nothing };

// Keeps a separate index for each colour, so that a string is judged only against the codes of the
// colour being read. The numbers added are the actions the tables store.
struct RunCodeIndex {
    CodeIndex codes[2];
    RunCodeIndex() {
        for (int i = 0; i < tables::kRunCodeCount; ++i) {
            codes[kWhite].Add(BitsOf(tables::RunCodeBits(Colour::White, i)), 2 + i);
            codes[kBlack].Add(BitsOf(tables::RunCodeBits(Colour::Black, i)), 106 + i);
        }
    }
    // The order of the tests matters. A complete code wins first; zeros come before prefixes
    // because a short run of zeros can also begin a code, and the caller must see it as fill to
    // cap it. A value of 1 means zeros followed by a single 1: length 12 or more is an EOL, 9 to
    // 11 is invalid, and a shorter one is left to the prefix test. The action is -1 unless the
    // result is Code.
    Meaning Classify(int colour, const Bits& bits, int* action) const {
        *action = codes[colour].ActionOf(bits);
        if (*action >= 0) return Meaning::Code;
        if (bits.AllZeros()) return Meaning::Zeros;
        if (bits.value == 1 && bits.length >= 12) return Meaning::Eol;
        if (bits.value == 1 && bits.length >= 9) return Meaning::Invalid;
        if (codes[colour].IsPrefix(bits)) return Meaning::Prefix;
        return Meaning::Nothing;
    }
};

// Every row holds one colour's pending string; the rows are numbered in the
// order the strings are first met, filling rows and bytes in ascending
// order; and every entry says what the string and the byte's bits make.
TEST_F(RunTables, EveryEntryFollowsFromTheCodeLists) {
    const TablePair t = Run();
    const RunCodeIndex index;
    struct RowString {
        bool known = false;
        int colour = 0;
        Bits pending;
    };
    std::vector<RowString> rows(kRows);
    // Start rows are known from the outset with an empty string; every other row must be
    // introduced by an entry.
    for (int r = 0; r < 16; ++r) rows[r] = {true, r / 8, Bits{}};
    int nextFree = 16;

    for (int r = 0; r < kRows; ++r) {
        // Rows are visited in ascending order, so a lower row must already have supplied this
        // one's string. Without it there is nothing to extend with the byte's bits.
        ASSERT_TRUE(rows[r].known) << "row " << r << " is used before any entry leads to it";
        const int colour = rows[r].colour;
        const int firstBit = r < 16 ? r % 8 : 0;
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(testing::Message() << "row " << r << " (" << (colour ? "black " : "white ")
                                            << rows[r].pending.Text() << "), byte " << byte);
            Bits bits = rows[r].pending;
            Meaning meaning = Meaning::Prefix;
            int action = -1, bit = firstBit;
            // Replays the byte one bit at a time, as a bitwise decoder would. On a break, bit is
            // the position of the last bit used; if the byte runs out, the string is still
            // pending.
            for (; bit < 8; ++bit) {
                bits.Append(BitAt(static_cast<uint8_t>(byte), bit));
                meaning = index.Classify(colour, bits, &action);
                // Folds long fill into 11 zeros before the next bit is added. A 1 that follows
                // then gives length 12, an EOL, however long the fill was, and all such fill
                // compares equal to a single row's string. Cutting the length is enough because
                // the value is 0.
                if (meaning == Meaning::Zeros && bits.length > 11) bits.length = 11;
                if (meaning != Meaning::Zeros && meaning != Meaning::Prefix) break;
            }
            const int a = t.Action(r, byte), n = t.Next(r, byte);
            switch (meaning) {
                case Meaning::Code:
                    ASSERT_EQ(a, action);
                    // The modulo turns a code ending on bit 7 into bit 0 of the following byte.
                    // Byte 0xD8 from row 0 matches 11011, which ends at bit 4, so next is 5.
                    ASSERT_EQ(n, (bit + 1) % 8);
                    break;
                case Meaning::Eol:
                    ASSERT_EQ(a, 210);
                    ASSERT_EQ(n, (bit + 1) % 8);
                    break;
                case Meaning::Invalid:
                    ASSERT_EQ(a, 1);
                    ASSERT_EQ(n, 8 * colour + bit);
                    break;
                case Meaning::Nothing:
                    FAIL() << bits.Text() << " is no code, prefix, EOL, fill or invalid string";
                case Meaning::Zeros:
                case Meaning::Prefix:
                    ASSERT_EQ(a, 0);
                    // Fatal, since n indexes rows just below.
                    ASSERT_LT(n, kRows);
                    // The first entry to reach a row defines its string, and its number must be
                    // the lowest one unused. Later entries must agree in both colour and bits; the
                    // colour matters because white and black can have the same bits pending, such
                    // as the eight zeros of rows 16 and 109.
                    if (!rows[n].known) {
                        ASSERT_EQ(n, nextFree) << "rows are not numbered in the order first met";
                        rows[n] = {true, colour, bits};
                        ++nextFree;
                    } else {
                        ASSERT_EQ(rows[n].colour, colour);
                        ASSERT_EQ(rows[n].pending, bits) << "row " << n << " holds "
                                                         << rows[n].pending.Text();
                    }
                    break;
            }
        }
    }
    EXPECT_EQ(nextFree, kRows);

    // Rows from 137 on hold the longer strings: 9 to 12 bits of long codes,
    // or fill.
    for (int r = 137; r < kRows; ++r) {
        // A start row leaves at most 8 bits, so a longer string needs a pending row plus a whole
        // byte, at least 1 + 8 = 9. The code index takes codes of up to 13 bits, so a proper
        // prefix has at most 12.
        EXPECT_GE(rows[r].pending.length, 9) << "row " << r;
        EXPECT_LE(rows[r].pending.length, 12) << "row " << r;
    }
    // Rows 16 to 136 hold the strings met from the start rows: 8 bits at
    // most, white before black.
    for (int r = 16; r < 137; ++r) {
        EXPECT_LE(rows[r].pending.length, 8) << "row " << r;
        EXPECT_EQ(rows[r].colour, r < 109 ? kWhite : kBlack) << "row " << r;
    }
}

}  // namespace
}  // namespace rawfax::test
