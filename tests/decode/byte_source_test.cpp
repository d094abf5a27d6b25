// The byte source, the single-bit read, the EOL search and the stream start.
#include <gtest/gtest.h>

#include "decode/byte_source.h"
#include "host/kernel_control.h"
#include "tests/decode/stream_harness.h"

namespace rawfax::test {
namespace {

using host::KernelService;

// The budget, not the file, ends the stream here: 0xEF is still there but is not handed out, and a
// fetch after the end gives -1 again.
TEST(ByteSource, StopsAtTheReadBudgetAndStaysEnded) {
    StreamHarness t({0xAB, 0xCD, 0xEF}, FORMAT_FAX_G3_1D, 8);
    t.ResetWorkingState();
    t.record().readBudget = 2;
    EXPECT_EQ(FetchByte(&t.params), 0xAB);
    EXPECT_EQ(FetchByte(&t.params), 0xCD);
    EXPECT_EQ(t.record().readBudget, 0);
    EXPECT_EQ(FetchByte(&t.params), -1);
    EXPECT_EQ(FetchByte(&t.params), -1);
}

// The file holds 100 bytes, so only the budget of 10 can explain a read of 10. The log must show
// one read, and taking one byte of the ten leaves a byteCount of 9.
TEST(ByteSource, AsksForNoMoreThanTheBudget) {
    StreamHarness s(std::vector<uint8_t>(100, 0x55), FORMAT_FAX_G3_1D, 8, 0, 4096);
    s.ResetWorkingState();
    s.record().readBudget = 10;
    host::KernelControlStartLog();
    EXPECT_EQ(FetchByte(&s.params), 0x55);
    const auto log = host::KernelControlTakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].service, KernelService::Read);
    EXPECT_EQ(log[0].argument, 10);
    EXPECT_EQ(s.params.byteCount, 9);
}

TEST(ByteSource, FailedReadIsTheEndOfTheData) {
    StreamHarness s({1, 2, 3}, FORMAT_FAX_G3_1D, 8);
    s.ResetWorkingState();
    host::KernelControlFailReadAfter(0);
    EXPECT_EQ(FetchByte(&s.params), -1);
    EXPECT_EQ(s.params.byteCount, 0);
    EXPECT_EQ(s.record().readBudget, -1);  // nothing was counted as read
    // Lifts the injected failure, which would otherwise carry over into later tests.
    host::KernelControlReset();
}

// The bytes 0x01 and 0x80 are each other's mirror image, so a table that is ignored or swapped
// shows up in both fetches.
TEST(ByteSource, TranslatesThroughTheStreamsBitOrder) {
    for (const uint8_t* order : {tables::IdentityTable, tables::BitReverseTable}) {
        StreamHarness s({0x01, 0x80}, FORMAT_FAX_G3_1D, 8);
        s.ResetWorkingState(order);
        EXPECT_EQ(FetchByte(&s.params), order[0x01]);
        EXPECT_EQ(FetchByte(&s.params), order[0x80]);
    }
    // The loop compares against the tables themselves; this pins one entry to a fixed value, bit 0
    // moved to bit 7.
    EXPECT_EQ(tables::BitReverseTable[0x01], 0x80);
}

TEST(ReadBit, ReadsMostSignificantFirstAndEndsWithTheData) {
    StreamHarness s({0xA5}, FORMAT_FAX_G3_1D, 8);
    s.ResetWorkingState();
    std::string bits;
    for (int i = 0; i < 8; ++i) bits += ReadBit(&s.params) ? '1' : '0';
    EXPECT_EQ(bits, "10100101");
    // The position wraps to 0 after the eighth bit, which makes the next read ask for a new byte.
    EXPECT_EQ(s.work().bitState, 0);
    // No byte is left: the used-up byte is never read again, however often asked.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBit(&s.params), FAX_ERR_DATA_END);
        EXPECT_EQ(s.work().currentByte, 0xA5);
        EXPECT_EQ(s.work().bitState, 0);
    }
}

// One search: the data as a bit string, the zeros the caller says it has already read, and the
// expected position. When found is false, bitState is not compared.
struct EolCase {
    const char* name;
    const char* bits;
    int32_t zerosRead;
    bool found;
    uint8_t bitState;  // after the search
    int32_t bytesLeft; // of the data, after the search
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const EolCase& c, std::ostream* os) { *os << c.name; }

class FindEolTest : public ::testing::TestWithParam<EolCase> {};

TEST_P(FindEolTest, StopsJustAfterTheEol) {
    const EolCase& c = GetParam();
    StreamHarness s(PackBits(c.bits), FORMAT_FAX_G3_1D, 8);
    s.ResetWorkingState();
    s.work().bitState = 0;
    // A marker that is not part of the data: a search that runs out must put this value back, not
    // leave the last byte it fetched.
    s.work().currentByte = 0x5A;
    FindEOL(&s.params, c.zerosRead);
    if (c.found) {
        EXPECT_EQ(s.work().bitState, c.bitState);
    } else {
        // Out of data: the position is where the search began.
        EXPECT_EQ(s.work().bitState, 0);
        EXPECT_EQ(s.work().currentByte, 0x5A);
    }
    // Checked for both outcomes: a failed search restores the bit position but not the bytes it
    // has consumed.
    EXPECT_EQ(s.params.byteCount, c.bytesLeft);
}

// The expected bitState is the number of bits up to the end of the EOL, modulo 8. FillBeforeIt has
// 7 + 12 = 19 bits, so 3. CallerReadSevenZeros adds the caller's 7 zeros to the 4 in the data to
// reach the 11 an EOL needs, and ends after 5 bits. In each found case the EOL ends in the last
// byte, so no bytes are left.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEolTest,
    ::testing::Values(
        EolCase{"Plain", "000000000001 0101", 0, true, 4, 0},
        EolCase{"FillBeforeIt", "0000000 000000000001 1 0000", 0, true, 3, 0},
        EolCase{"ManyFillBytes", "00000000 00000000 00000000 00000000 0001 1111", 0, true, 4, 0},
        EolCase{"EndsTheByte", "0000 000000000001", 0, true, 0, 0},
        EolCase{"ShortZerosDoNotCount", "0000001 000000000001 000", 0, true, 3, 0},
        EolCase{"CallerReadSevenZeros", "00001 111", 7, true, 5, 0},
        EolCase{"CallerCountIsForgottenAfterAOne", "1 000000000001 000", 7, true, 5, 0},
        EolCase{"NoEolInTheData", "0000000 1 0000000", 0, false, 0, 0},
        EolCase{"TenZerosAndAOneAreNoEol", "00000000001 00000", 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartDecodeStream, EmptyStreamStillStarts) {
    StreamHarness s({}, FORMAT_FAX_G3_2D, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    ASSERT_NE(s.state, nullptr);
    EXPECT_EQ(s.state->bytesPerRow, 2);
    EXPECT_EQ(s.state->lineWidth, 16);
    // The tag bit is read from the cleared byte: the first line is two-dimensional.
    EXPECT_EQ(s.state->nextLine2D, 1);
    EXPECT_NE(s.state->referenceList, nullptr);
    EXPECT_NE(s.state->currentList, nullptr);
}

// The search for the first EOL consumes all three bytes, yet the start still reports success; the
// lack of data shows only at the next fetch.
TEST(StartDecodeStream, WithoutAnEolUsesUpTheData) {
    StreamHarness s({0xAB, 0xCD, 0xEF}, FORMAT_FAX_G3_1D, 8);
    ASSERT_EQ(s.Start(), FAX_OK);
    EXPECT_EQ(s.params.byteCount, 0);
    EXPECT_EQ(FetchByte(&s.params), -1);
}

TEST(StartDecodeStream, SkipsEverythingUpToTheFirstEolAndReadsTheTag) {
    // Junk, then an EOL and the tag bit 1 (a one-dimensional first line).
    StreamHarness s(PackBits("1011 0110 000000000001 1 0111"), FORMAT_FAX_G3_2D, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    EXPECT_EQ(s.state->nextLine2D, 0);
    // 8 junk bits, 12 for the EOL and 1 for the tag make 21, and 21 modulo 8 is 5.
    EXPECT_EQ(s.state->bitState, 5);
    const std::vector<int32_t> white = {kChangeListFront, kChangeListEnd, kChangeListEnd,
                                        kChangeListEnd};
    EXPECT_EQ(s.Reference(), white);
}

// The data is an EOL on purpose: a search would have stopped after its 12 bits and left bitState
// at 4, not 0.
TEST(StartDecodeStream, GroupFourReadsNothing) {
    StreamHarness s(PackBits("000000000001"), FORMAT_FAX_G4, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    EXPECT_EQ(s.state->bitState, 0);
    EXPECT_EQ(s.params.byteCount, 0);  // no byte was fetched
}

TEST(StartDecodeStream, RestartKeepsTheGeometryAndResetsThePosition) {
    StreamHarness s(PackBits("000000000001 0 11"), FORMAT_FAX_G3_2D, 16);
    ASSERT_EQ(s.Start(), FAX_OK);
    FaxDecodeState* first = s.state;
    ChangeList* reference = s.state->referenceList;
    // Gives the reference line changes of its own, so that the restart has something to replace
    // with the white line.
    s.SetReference({3, 7});
    // Another stream ran on this thread in between.
    std::memset(s.record().codecArea, 0xEE, sizeof s.record().codecArea);
    // Rewinds the file and drops the buffered count together, so the second start reads the same
    // EOL and tag from the beginning.
    KernelSeek(s.record().file, 0, 0);
    s.params.byteCount = 0;
    ASSERT_EQ(s.Start(), FAX_OK);
    EXPECT_EQ(s.state, first);
    EXPECT_EQ(s.state->referenceList, reference);
    EXPECT_EQ(s.state->lineWidth, 16);
    EXPECT_EQ(s.state->bitOrderTable, tables::IdentityTable);
    // The tag bit after the EOL is 0, which marks a two-dimensional line.
    EXPECT_EQ(s.state->nextLine2D, 1);
    EXPECT_EQ(s.Reference().size(), 4u);  // the white line again
}

// With 0 allocations allowed the very first one fails. The result is FAX_FAILURE, unlike the
// FAX_ERR_NO_MEMORY of a failed list, and the live block count must be unchanged.
TEST(StartDecodeStream, NoMemoryForTheStateObjectLeavesThePointerNull) {
    StreamHarness s({}, FORMAT_FAX_G3_1D, 16);
    const int64_t live = host::KernelControlLiveBlocks();
    host::KernelControlFailAllocAfter(0);
    EXPECT_EQ(s.Start(), FAX_FAILURE);
    host::KernelControlReset();
    EXPECT_EQ(s.state, nullptr);
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

TEST(StartDecodeStream, NoMemoryForAListHandsBackWhatItGot) {
    // With 1 success only the state object is allocated and the first list fails; with 2 the
    // second list fails.
    for (int successes : {1, 2}) {
        StreamHarness s({}, FORMAT_FAX_G4, 16);
        const int64_t live = host::KernelControlLiveBlocks();
        host::KernelControlFailAllocAfter(successes);
        EXPECT_EQ(s.Start(), FAX_ERR_NO_MEMORY);
        host::KernelControlReset();
        ASSERT_NE(s.state, nullptr);
        // The failed start frees nothing itself: the blocks it got stay reachable through the
        // state, and the caller must release them with FreeDecodeStream, which has to cope with a
        // list that was not allocated.
        EXPECT_EQ(host::KernelControlLiveBlocks(), live + successes);
        FreeDecodeStream(s.state);
        s.state = nullptr;
        EXPECT_EQ(host::KernelControlLiveBlocks(), live);
    }
}

}  // namespace
}  // namespace rawfax::test
