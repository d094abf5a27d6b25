// Stream start and end: the state a stream starts with, the end-of-data
// sequences, the last write and the count of bytes written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "encode/bit_writer.h"
#include "encode/encode_stream.h"
#include "encode/run_scan.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tables/bit_order.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"
#include "tests/support/bits.h"

namespace rawfax::test {
namespace {

// Failed allocations and write limits are set through shared controls, so they are cleared around
// each test.
class EncodeStreamTest : public ::testing::Test {
protected:
    void SetUp() override { host::KernelControlReset(); }
    void TearDown() override { host::KernelControlReset(); }
};

TEST_F(EncodeStreamTest, StartsEmptyWithAWhiteReferenceAndTheKCycleAtItsStart) {
    struct Case {
        int32_t format;
        bool twoDimensional;
        uint16_t kFactor;
        uint16_t rowsUntil1D;
    };
    // Where two-dimensional rows are possible, rowsUntil1D starts at kFactor - 1, here 4 - 1 = 3.
    // Group 4 is expected to start with the same pair, while the one-dimensional format has both
    // at 0.
    const Case cases[] = {{FORMAT_FAX_G3_1D, false, 0, 0},
                          {FORMAT_FAX_G3_2D, true, 4, 3},
                          {FORMAT_FAX_G4, true, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        for (int32_t bitOrder : {1, 2}) {
            WriterSetup s(64, bitOrder);
            // Leave junk in the working area to see that the start sets it all.
            std::memset(&s.work(), 0x5A, sizeof(FaxEncodeState));
            const FaxScheme scheme = SchemeForFormat(c.format);
            s.params.scheme = scheme.scheme;
            s.params.t4Options = scheme.t4Options;
            // This width is not a multiple of 8, so it shows the rounding: 1730 / 8 is 216.25,
            // which takes 217 bytes.
            s.params.codedWidth = 1730;
            FaxEncodeState* state = nullptr;
            ASSERT_EQ(StartEncodeStream(&s.params, &state), FAX_OK);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(state->bitBuffer, 0);
            EXPECT_EQ(state->freeBits, 8);
            EXPECT_EQ(state->bytesPerRow, 217);
            EXPECT_EQ(state->lineWidth, 1730);
            // The first row has no coded row before it to refer to, so it is not marked as
            // two-dimensional.
            EXPECT_EQ(state->nextLine2D, 0);
            EXPECT_EQ(state->bitOrderTable, tables::BitOrderTableFor(bitOrder));
            EXPECT_EQ(state->whiteRunTable, ZeroRunTable.data());
            EXPECT_EQ(state->blackRunTable, OneRunTable.data());
            EXPECT_EQ(state->kFactor, c.kFactor);
            EXPECT_EQ(state->rowsUntil1D, c.rowsUntil1D);
            EXPECT_EQ(state->writeFailed, 0);
            // Only the two-dimensional formats have a reference line. All its bytes are 0, which
            // is white, since zero bits are looked up in the white run table.
            if (c.twoDimensional) {
                ASSERT_NE(state->referenceLine, nullptr);
                EXPECT_EQ(std::count(state->referenceLine, state->referenceLine + 217, 0), 217);
            } else {
                EXPECT_EQ(state->referenceLine, nullptr);
            }
            KernelFree(state);
        }
    }
}

TEST_F(EncodeStreamTest, FailedAllocationLeavesTheHandleEmpty) {
    WriterSetup s(64);
    s.params.codedWidth = 1728;
    // Counted after the setup, so that the comparison at the end covers only what the failed start
    // allocated.
    const int64_t live = host::KernelControlLiveBlocks();
    // With 0 allocations allowed to succeed, the first one made by the start fails.
    host::KernelControlFailAllocAfter(0);
    FaxEncodeState* state = nullptr;
    EXPECT_EQ(StartEncodeStream(&s.params, &state), FAX_FAILURE);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

TEST_F(EncodeStreamTest, ZeroRowStreamsAreTheEndOfDataSequenceAlone) {
    struct Case {
        const char* what;
        int32_t format;
        uint8_t modeFlags;
        int32_t bitOrder;
        std::vector<uint8_t> bytes;
    };
    // From an empty byte the alignment writes four zeros, and 0000 with 000000000001 makes 00 01.
    // Each EOL ends on a byte boundary, so the next begins in the same position and the pair
    // repeats six times.
    const std::vector<uint8_t> alignedRtc = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    // The EOFB is two EOLs, 24 bits or 00 10 01; reversing each byte gives 00 08 80. In aligned MR
    // an EOL with its tag is 13 bits, so the first takes 4 + 13 = 17 bits and leaves 7 free. Each
    // later one then needs (7 + 4) mod 8 = 3 zeros, 16 bits in all. That makes 17 + 5 * 16 = 97
    // bits, or 13 bytes with a single bit in the last.
    const Case cases[] = {
        {"Group 4: EOFB", FORMAT_FAX_G4, kModeGroup4, 1, {0x00, 0x10, 0x01}},
        {"Group 4 bit-reversed", FORMAT_FAX_G4, kModeGroup4, 2, {0x00, 0x08, 0x80}},
        {"MH, aligned EOLs: six times 00 01", FORMAT_FAX_G3_1D, kModeAlignedEol, 1, alignedRtc},
        {"MH, unaligned: 72 bits of RTC", FORMAT_FAX_G3_1D, 0, 1,
         PackBits("000000000001 000000000001 000000000001 000000000001 000000000001 000000000001")},
        {"MR, aligned: tag 1 after each EOL, the last alone in 0x80", FORMAT_FAX_G3_2D,
         kModeAlignedEol, 1,
         PackBits("0000 0000000000011 000 0000000000011 000 0000000000011 000 0000000000011 000 "
                  "0000000000011 000 0000000000011")},
        {"MR, unaligned", FORMAT_FAX_G3_2D, 0, 1,
         PackBits("0000000000011 0000000000011 0000000000011 0000000000011 0000000000011 "
                  "0000000000011")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriterSetup s(64, c.bitOrder, c.modeFlags);
        const FaxScheme scheme = SchemeForFormat(c.format);
        s.params.scheme = scheme.scheme;
        s.params.t4Options = scheme.t4Options;
        s.params.codedWidth = 1728;
        FaxEncodeState* state = nullptr;
        ASSERT_EQ(StartEncodeStream(&s.params, &state), FAX_OK);
        // The finish must also complete a partly filled last byte: unaligned MR is 6 * 13 = 78
        // bits, which go out as 10 bytes.
        EXPECT_EQ(FinishEncodeStream(&s.params, state), FAX_OK);
        KernelFree(state);
        EXPECT_EQ(s.FileBytes(), c.bytes);
        EXPECT_EQ(s.record().bytesWritten, static_cast<int32_t>(c.bytes.size()));
        const uint8_t* cursor = s.params.cursor;  // a copy: the parameters are byte-packed
        // The write of the remaining bytes puts the cursor back to the start of the buffer.
        EXPECT_EQ(cursor, s.record().buffer);
    }
}

TEST_F(EncodeStreamTest, GroupFourFillComesBeforeTheEofb) {
    // One all-white row codes as a single V0: 1, then seven fill bits, then EOFB.
    const StreamOutcome out = EncodeStream(WhiteImage(1728, 1), FORMAT_FAX_G4);
    ASSERT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>({0x80, 0x00, 0x10, 0x01}));
    EXPECT_EQ(out.bytesWritten, 4);
}

TEST_F(EncodeStreamTest, AnExactlyFullBufferIsWrittenWholeAtTheEnd) {
    // A Group 4 stream of four bytes in a buffer of four: nothing is written
    // until the finish, which writes the whole buffer once.
    WriterSetup s(4, 1, kModeGroup4);
    s.params.scheme = SCHEME_GROUP4;
    s.params.codedWidth = 1728;
    FaxEncodeState* state = nullptr;
    ASSERT_EQ(StartEncodeStream(&s.params, &state), FAX_OK);
    // One byte of row data; the EOFB's three bytes then fill the buffer.
    LoadEncodeState(s.record(), *state, EncodeStateFields::All);
    // PutBits works on the state inside the thread record, while start and finish use the caller's
    // copy. The state is therefore loaded before the call and stored after it; without the store
    // the finish would work from the state as it was before this byte.
    PutBits(&s.params, 0xC3, 8);
    StoreEncodeState(s.record(), *state, EncodeStateFields::All);
    // Started only now, so the log holds the calls of the finish and nothing from the setup.
    host::KernelControlStartLog();
    EXPECT_EQ(FinishEncodeStream(&s.params, state), FAX_OK);
    const auto log = host::KernelControlTakeLog();
    KernelFree(state);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].service, host::KernelService::Write);
    EXPECT_EQ(log[0].argument, 4);
    // Writing the full buffer at the end leaves byteCount at 4, so after a finish this field does
    // not tell whether bytes are still waiting.
    EXPECT_EQ(s.params.byteCount, 4);
    EXPECT_EQ(s.record().bytesWritten, 4);
    EXPECT_EQ(s.FileBytes(), std::vector<uint8_t>({0xC3, 0x00, 0x10, 0x01}));
}

TEST_F(EncodeStreamTest, BytesWrittenCountsFullBuffersAndTheRest) {
    const Image image = NoiseImage(1728, 30, 3);
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
        SCOPED_TRACE(format);
        // One buffer of 1 << 20 bytes takes the whole stream and is the yardstick for the
        // 1024-byte one, which has to be written out along the way.
        const StreamOutcome big = EncodeStream(image, format, 1, 1 << 20);
        const StreamOutcome small = EncodeStream(image, format, 1, 1024);
        ASSERT_EQ(big.result, FAX_OK);
        ASSERT_EQ(small.result, FAX_OK);
        // Makes sure the comparison means something: past 3000 bytes, the small buffer has been
        // written out at least twice before the final write.
        EXPECT_GT(big.bytes.size(), 3000u);
        EXPECT_EQ(small.bytes, big.bytes) << "the buffer size must not change the stream";
        EXPECT_EQ(small.bytesWritten, static_cast<int32_t>(small.bytes.size()));
        EXPECT_EQ(big.bytesWritten, static_cast<int32_t>(big.bytes.size()));
    }
}

TEST_F(EncodeStreamTest, AFailedFinalWriteIsReported) {
    WriterSetup s(64, 1, kModeAlignedEol);
    s.params.codedWidth = 1728;
    FaxEncodeState* state = nullptr;
    ASSERT_EQ(StartEncodeStream(&s.params, &state), FAX_OK);
    // The stream is the end sequence alone, 12 bytes in a buffer of 64, so nothing is written
    // before the finish. Its single write then gets only 5 bytes through.
    host::KernelControlLimitWrites(5, false);
    EXPECT_EQ(FinishEncodeStream(&s.params, state), FAX_ERR_WRITE);
    // The flag reaches the caller's state as well as the return value. The state still has to be
    // freed after the error.
    EXPECT_EQ(state->writeFailed, 1);
    KernelFree(state);
}

}  // namespace
}  // namespace rawfax::test
