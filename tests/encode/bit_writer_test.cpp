// The bit writer: byte assembly, EOL alignment, bit order and the lazy
// whole-buffer writes.
#include <gtest/gtest.h>

#include "encode/bit_writer.h"
#include "host/kernel_control.h"
#include "rawfax/rawfax.h"
#include "tests/encode/encode_harness.h"
#include "tests/support/bits.h"

namespace rawfax::test {
namespace {

using host::KernelControlLimitWrites;
using host::KernelControlReset;

// Resets the kernel controls before and after a test, so that a write limit or a running log set
// by one test cannot change what the next one sees.
class BitWriterTest : public ::testing::Test {
protected:
    void SetUp() override { KernelControlReset(); }
    void TearDown() override { KernelControlReset(); }
};

TEST_F(BitWriterTest, EolIntoAnEmptyByteEmitsZeroAndKeepsFourBits) {
    WriterSetup s(64);
    // The twelve bits are 0000 0000 0001. The first eight complete a byte and go out as 0x00; the
    // other four stay behind, so 8 - 4 = 4 bits are free.
    PutBits(&s.params, 1, 12);
    EXPECT_EQ(s.BufferedBytes(), std::vector<uint8_t>({0x00}));
    EXPECT_EQ(s.work().freeBits, 4);
    EXPECT_EQ(s.work().bitBuffer, 0x10);  // 0001 in the top four bits
}

TEST_F(BitWriterTest, EightBitsEmitOneByteAtOnce) {
    WriterSetup s(64);
    PutBits(&s.params, 0xA5, 8);
    EXPECT_EQ(s.BufferedBytes(), std::vector<uint8_t>({0xA5}));
    // A completed byte goes out within the same call, so freeBits returns to 8 and does not rest
    // at 0. An empty byte is always 8 free bits with bitBuffer 0.
    EXPECT_EQ(s.work().freeBits, 8);
    EXPECT_EQ(s.work().bitBuffer, 0);
}

TEST_F(BitWriterTest, CodesAreJoinedAcrossBytesFirstBitFirst) {
    struct Code {
        uint32_t value;
        int32_t count;
    };
    // Only the low `count` bits of a value count; higher bits are ignored.
    const std::vector<Code> codes = {{0x35, 8}, {0x7, 3}, {0xF0F, 5}, {0, 0}, {0x1F, 12},
                                     {1, 1},    {0x37, 10}, {0x3, 2}};
    WriterSetup s(64);
    for (const Code& c : codes) PutBits(&s.params, c.value, c.count);
    // The groups match the codes in order; 0xF0F with count 5 keeps only 01111, and the code with
    // count 0 adds nothing. The total is 8 + 3 + 5 + 0 + 12 + 1 + 10 + 2 = 41 bits, which is five
    // whole bytes in the buffer and one bit still pending.
    const std::string expected = "00110101" "111" "01111" "000000011111" "1" "0000110111" "11";
    EXPECT_EQ(s.PendingBits(), expected);
    EXPECT_GE(s.work().freeBits, 1);
    EXPECT_LE(s.work().freeBits, 8);
}

TEST_F(BitWriterTest, EmitByteCompletesTheByteWithZeros) {
    WriterSetup s(64);
    PutBits(&s.params, 0x5, 3);  // 101
    EmitByte(&s.params);
    EmitByte(&s.params);  // an empty byte goes out as 0
    // 101 followed by five zeros is 0xA0. The second call shows that EmitByte puts out a byte even
    // when no bit is pending.
    EXPECT_EQ(s.BufferedBytes(), std::vector<uint8_t>({0xA0, 0x00}));
    EXPECT_EQ(s.work().freeBits, 8);
}

TEST_F(BitWriterTest, AlignForEolLeavesFourFreeBits) {
    struct Case {
        int32_t freeBitsBefore;
        int32_t zerosWritten;
    };
    // A 12-bit EOL ends on a byte boundary when it starts with four bits free: four bits finish
    // the byte and eight fill the next. The zeros needed are therefore (freeBits + 4) mod 8. With
    // 1 bit free that is 5: one zero ends the byte and four more go into the next. With 4 free it
    // is 0.
    const Case cases[] = {{1, 5}, {2, 6}, {3, 7}, {4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBitsBefore);
        WriterSetup s(64, 1, kModeAlignedEol);
        // Fill the byte with ones so that the zeros written show.
        PutBits(&s.params, 0xFF, 8 - c.freeBitsBefore);
        AlignForEOL(&s.params);
        PutBits(&s.params, 1, 12);
        const std::string bits = BitString(s.BufferedBytes());
        const int32_t used = 8 - c.freeBitsBefore;
        EXPECT_EQ(bits, std::string(used, '1') + std::string(c.zerosWritten, '0') + "000000000001");
        EXPECT_EQ(bits.size() % 8, 0u) << "the EOL must end on a byte boundary";
        // Eight free bits mean that no part of the EOL is still pending, so the buffered bytes
        // compared above hold all of it.
        EXPECT_EQ(s.work().freeBits, 8);
    }
}

TEST_F(BitWriterTest, AlignForEolWritesNothingWithoutTheFlag) {
    // Up to seven bits never complete a byte, so any byte in the buffer could only come from the
    // alignment.
    for (int32_t used = 0; used < 8; ++used) {
        WriterSetup s(64, 1, 0);
        PutBits(&s.params, 0, used);
        AlignForEOL(&s.params);
        EXPECT_EQ(s.work().freeBits, 8 - used);
        EXPECT_TRUE(s.BufferedBytes().empty());
    }
}

TEST_F(BitWriterTest, BitReversedStreamPutsTheFirstCodeBitLast) {
    WriterSetup s(64, 2);
    PutBits(&s.params, 1, 1);  // a code whose first bit is 1, at the start of a byte
    PutBits(&s.params, 0x35, 8);
    EmitByte(&s.params);
    // The nine bits pack to 0x9A 0x80, the second byte being filled up by EmitByte. With each byte
    // reversed they become 0x59 0x01, so the first code bit lands in bit 0. Reversal works on
    // whole bytes and leaves their order alone.
    const std::vector<uint8_t> asAssembled = PackBits("1 00110101");
    EXPECT_EQ(s.BufferedBytes(), ReverseEachByte(asAssembled));
    EXPECT_EQ(s.BufferedBytes()[0] & 1, 1);
}

TEST_F(BitWriterTest, AFullBufferIsWrittenWhenTheNextByteArrives) {
    WriterSetup s(4);
    for (uint32_t b = 1; b <= 4; ++b) PutBits(&s.params, b, 8);
    EXPECT_EQ(s.params.byteCount, 4);
    EXPECT_TRUE(s.FileBytes().empty()) << "a byte that fills the buffer stays there";
    EXPECT_EQ(s.record().bytesWritten, 0);

    // The fifth byte finds no room, so the four waiting bytes are written first and it then
    // becomes the first byte of the emptied buffer.
    PutBits(&s.params, 5, 8);
    EXPECT_EQ(s.FileBytes(), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(s.record().bytesWritten, 4);
    EXPECT_EQ(s.params.byteCount, 1);
    EXPECT_EQ(s.BufferedBytes(), std::vector<uint8_t>({5}));
    const uint8_t* cursor = s.params.cursor;  // a copy: the parameters are byte-packed
    EXPECT_EQ(cursor, s.record().buffer + 1);
}

TEST_F(BitWriterTest, WriteFailureSticksAndLaterWritesAreSkipped) {
    struct Case {
        const char* what;
        int64_t limit;
        bool hardFailure;
    };
    const Case cases[] = {{"short write", 2, false}, {"failed write", 2, true},
                          {"no room at all", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lifts the limit of the previous case before a new output file is opened.
        KernelControlReset();
        WriterSetup s(4);
        KernelControlLimitWrites(c.limit, c.hardFailure);
        // Four bytes fill the buffer and the fifth forces the write that hits the limit.
        for (uint32_t b = 0; b < 5; ++b) PutBits(&s.params, b, 8);
        EXPECT_EQ(s.work().writeFailed, 1);
        // The count grows by the whole buffer even though the file took only `limit` bytes, so
        // writeFailed, not bytesWritten, tells whether the data arrived.
        EXPECT_EQ(s.record().bytesWritten, 4);
        host::KernelControlStartLog();
        // Twelve bytes are three buffers' worth, enough for further writes to fall due if the flag
        // were ignored.
        for (uint32_t b = 0; b < 12; ++b) PutBits(&s.params, b, 8);
        EXPECT_TRUE(host::KernelControlTakeLog().empty()) << "no write after a failed one";
        EXPECT_EQ(s.record().bytesWritten, 4);
        EXPECT_EQ(s.FileBytes().size(), static_cast<size_t>(c.limit));
    }
}

}  // namespace
}  // namespace rawfax::test
