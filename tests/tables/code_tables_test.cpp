// The mode tables (resources 1 and 2) and the uncompressed-mode tables
// (resources 3 and 4) against their code lists: every row, every byte.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "tests/tables/table_support.h"

namespace rawfax::test {
namespace {

// The two-dimensional mode codes and extension codes, with their actions.
constexpr CodeWord kModeCodes[] = {
    {"0001", 1},       {"001", 2},        {"0000010", 3},    {"000010", 4},
    {"010", 5},        {"1", 6},          {"011", 7},        {"000011", 8},
    {"0000011", 9},    {"0000001111", 10}, {"00000010", 11}, {"000000110", 11},
    {"0000001110", 11}, {"0000000", 12},
};

// The uncompressed-mode code words, with their codes.
constexpr CodeWord kUncompressedCodes[] = {
    {"1", 2},          {"01", 3},          {"001", 4},          {"0001", 5},
    {"00001", 6},      {"000001", 7},      {"0000001", 8},      {"00000001", 9},
    {"000000001", 10}, {"0000000001", 11}, {"00000000001", 12}, {"00000000000", 14},
};

// A table row for a code that a byte's end has cut: `bits` are the ones read so far. Rows 0 to 7
// instead mean that a new code starts at that bit of the byte.
struct PendingRow {
    int row;
    const char* bits;
};

// Every proper beginning of a mode code has a row here. Row 19, for instance, holds the nine bits
// shared by "0000001111" and "0000001110". A new code in the list may need new rows.
constexpr PendingRow kModePendingRows[] = {
    {8, "00000011"}, {9, "0000001"}, {10, "000000"}, {11, "000001"},
    {12, "00000"},   {13, "00001"},  {14, "0000"},   {15, "000"},
    {16, "00"},      {17, "01"},     {18, "0"},      {19, "000000111"},
};

// All the codes here are zeros closed by a 1, or eleven zeros, so the pending rows are simply the
// strings of 1 to 10 zeros.
constexpr PendingRow kUncompressedPendingRows[] = {
    {8, "00000000"}, {9, "0000000"}, {10, "000000"}, {11, "00000"},     {12, "0000"},
    {13, "000"},     {14, "00"},     {15, "0"},      {16, "0000000000"}, {17, "000000000"},
};

// One table pair's expectations. The codes and the pending rows must belong to the same pair,
// since Tables() chooses by `codes` alone.
struct CodeTableCase {
    const char* name;
    const CodeWord* codes;
    size_t codeCount;
    const PendingRow* pending;
    size_t pendingCount;
};

// GoogleTest finds this by its argument's type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const CodeTableCase& c, std::ostream* os) { *os << c.name; }

class CodeTables : public HeldTables, public testing::WithParamInterface<CodeTableCase> {
protected:
    // Tells the cases apart by the address of the code array, so a further case would get the
    // uncompressed tables unless this is extended.
    TablePair Tables() const {
        return GetParam().codes == kModeCodes ? Mode() : Uncompressed();
    }
    CodeIndex Index() const {
        CodeIndex index;
        for (size_t i = 0; i < GetParam().codeCount; ++i)
            index.Add(BitsOf(GetParam().codes[i].bits), GetParam().codes[i].action);
        return index;
    }
};

// Reads bits from `pos` on, after `pending`, until they form a code. The
// code's action, and the bit position just after it (absolute).
struct Decoded {
    // -1 when ReadCode found no code.
    int action;
    size_t end;
};

// The reference decoder: it adds one bit at a time and looks the string up in the code list,
// without touching the tables under test. The first match is the answer, as no code begins
// another.
Decoded ReadCode(const CodeIndex& index, Bits pending, const std::vector<uint8_t>& bytes, size_t pos) {
    Bits bits = pending;
    while (pos < bytes.size() * 8) {
        bits.Append(StreamBit(bytes, pos++));
        const int action = index.ActionOf(bits);
        if (action >= 0) return {action, pos};
        // Once no code begins with these bits, reading more can't produce one.
        if (!index.IsPrefix(bits)) {
            ADD_FAILURE() << bits.Text() << " is neither a code nor the beginning of one";
            return {-1, pos};
        }
    }
    ADD_FAILURE() << "no code within the bytes";
    return {-1, pos};
}

TEST_P(CodeTables, EachPendingRowIsReachedByItsPrefix) {
    const TablePair t = Tables();
    for (size_t i = 0; i < GetParam().pendingCount; ++i) {
        const PendingRow& p = GetParam().pending[i];
        const Bits prefix = BitsOf(p.bits);
        // The prefix placed to end with a byte, after every possible filler.
        const int start = (8 - prefix.length % 8) % 8;
        // "01" starts at bit 6 and is tried after 64 fillers; a prefix of 8 bits starts at bit 0
        // and gets one empty filler.
        for (uint32_t filler = 0; filler < (1u << start); ++filler) {
            std::vector<uint8_t> bytes((start + prefix.length + 7) / 8, 0);
            size_t pos = 0;
            // The filler goes into the bits before `start`. The walk begins at row `start`, so
            // none of these values may change where it ends.
            for (int k = start - 1; k >= 0; --k, ++pos)
                if ((filler >> k) & 1) bytes[pos / 8] |= static_cast<uint8_t>(0x80u >> (pos % 8));
            for (char c : std::string(p.bits)) {
                if (c == '1') bytes[pos / 8] |= static_cast<uint8_t>(0x80u >> (pos % 8));
                ++pos;
            }
            const WalkEnd end = Walk(t, start, bytes.data(), static_cast<int>(bytes.size()));
            SCOPED_TRACE(testing::Message() << p.bits << " from bit " << start << ", filler " << filler);
            // Action 0 means that the bytes ran out before a code was complete; `next` is then the
            // pending row, not a bit position.
            EXPECT_EQ(end.action, 0);
            EXPECT_EQ(end.next, p.row);
            EXPECT_EQ(end.bytesUsed, static_cast<int>(bytes.size()));
        }
    }
}

// Compares the table walk with ReadCode from every row and for every value of the first byte.
TEST_P(CodeTables, EveryEntryDecodesItsCodeList) {
    const TablePair t = Tables();
    const CodeIndex index = Index();
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(12345);
    struct Start {
        int row;
        Bits pending;
        int firstBit;
    };
    std::vector<Start> starts;
    // In rows 0 to 7 the row number is also the first unread bit, and nothing is pending.
    for (int row = 0; row < 8; ++row) starts.push_back({row, Bits{}, row});
    // A pending row goes on at bit 0 of the next byte, its earlier bits being held in the row
    // itself.
    for (size_t i = 0; i < GetParam().pendingCount; ++i)
        starts.push_back({GetParam().pending[i].row, BitsOf(GetParam().pending[i].bits), 0});

    for (const Start& s : starts) {
        for (int byte = 0; byte < 256; ++byte) {
            for (int trial = 0; trial < 4; ++trial) {
                // Three bytes are enough: the longest code has 11 bits and, begun at bit 7, ends
                // after bit 18 of 24.
                std::vector<uint8_t> bytes = RandomBytes(random, 3);
                bytes[0] = static_cast<uint8_t>(byte);
                const Decoded want = ReadCode(index, s.pending, bytes, static_cast<size_t>(s.firstBit));
                const WalkEnd got = Walk(t, s.row, bytes.data(), static_cast<int>(bytes.size()));
                SCOPED_TRACE(testing::Message() << "row " << s.row << ", bytes " << int(bytes[0]) << " "
                                                << int(bytes[1]) << " " << int(bytes[2]));
                ASSERT_FALSE(got.strayRow);
                ASSERT_EQ(got.action, want.action);
                // A code that ends exactly with a byte must not take the next one: end 8 gives 1
                // byte used and `next` 0, end 9 gives 2 bytes and `next` 1.
                ASSERT_EQ(got.bytesUsed, static_cast<int>((want.end - 1) / 8 + 1));
                ASSERT_EQ(got.next, want.end % 8);
            }
        }
    }
}

// Each code at each bit position leaves the reader just after it.
TEST_P(CodeTables, EachCodeAtEachBitPosition) {
    const TablePair t = Tables();
    std::mt19937 random(777);
    for (size_t i = 0; i < GetParam().codeCount; ++i) {
        const std::string code = GetParam().codes[i].bits;
        for (int start = 0; start < 8; ++start) {
            std::vector<uint8_t> bytes = RandomBytes(random, 4);
            for (size_t k = 0; k < code.size(); ++k) {
                const size_t pos = start + k;
                const uint8_t mask = static_cast<uint8_t>(0x80u >> (pos % 8));
                // Zeros must be written as well as ones, since the bytes start out random. The
                // random bits left around the code show that neighbours don't affect it.
                bytes[pos / 8] = static_cast<uint8_t>(code[k] == '1' ? bytes[pos / 8] | mask : bytes[pos / 8] & ~mask);
            }
            // "010" at bit 7 ends at 10, so 2 bytes are used and the next code starts at bit 2.
            const size_t end = start + code.size();
            const WalkEnd got = Walk(t, start, bytes.data(), static_cast<int>(bytes.size()));
            SCOPED_TRACE(testing::Message() << code << " at bit " << start);
            EXPECT_EQ(got.action, GetParam().codes[i].action);
            EXPECT_EQ(got.bytesUsed, static_cast<int>((end - 1) / 8 + 1));
            EXPECT_EQ(got.next, end % 8);
        }
    }
}

// Runs each test above once per table pair. The case's name becomes part of the test name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tables, CodeTables,
    testing::Values(CodeTableCase{"Mode", kModeCodes, std::size(kModeCodes), kModePendingRows,
                                  std::size(kModePendingRows)},
                    CodeTableCase{"Uncompressed", kUncompressedCodes, std::size(kUncompressedCodes),
                                  kUncompressedPendingRows, std::size(kUncompressedPendingRows)}),
    [](const testing::TestParamInfo<CodeTableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rawfax::test
