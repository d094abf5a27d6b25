// The line encoders: one-dimensional rows, two-dimensional modes, the Group 3
// row framing with its K = 4 cycle, and Group 4 rows.
#include <gtest/gtest.h>

#include "encode/encode_stream.h"
#include "encode/rows_changes.h"
#include "encode/rows_scanning_1d.h"
#include "encode/rows_scanning_2d.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tables/code_lists.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"
#include "tests/support/bits.h"

namespace rawfax::test {
namespace {

// Expected coded bits, built from code names.
class Expected {
public:
    // With the default of true every Eol() ends on a byte boundary, which is how the Group 3
    // streams here are framed. Eofb() pads whatever this is set to.
    explicit Expected(bool alignedEols = true) : aligned_(alignedEols) {}
    Expected& Eol() {
        // Zeros are added until the 12 bits of the EOL will end a byte. On an empty string (0 +
        // 12) % 8 is 4, so four zeros go in and the EOL ends at bit 16.
        if (aligned_)
            while ((bits_.size() + 12) % 8 != 0) bits_ += '0';
        bits_ += "000000000001";
        return *this;
    }
    Expected& Tag(int bit) { return Bits(bit != 0 ? "1" : "0"); }
    Expected& Bits(const std::string& b) {
        bits_ += b;
        return *this;
    }
    Expected& White(int run) { return Run(tables::Colour::White, run); }
    Expected& Black(int run) { return Run(tables::Colour::Black, run); }
    Expected& Pass() { return Bits("0001"); }
    Expected& Horizontal() { return Bits("001"); }
    // d = b1 - a1.
    Expected& Vertical(int d) {
        // Indexed by d + 3, so d must lie in -3..3. With d = -3 the change a1 is three pixels
        // right of b1 and the first entry, VR3, is taken; d = 0 takes the single bit of V0.
        static const char* codes[] = {"0000011", "000011", "011", "1", "010", "000010", "0000010"};
        return Bits(codes[d + 3]);
    }
    // A tag bit after an EOL shifts the next one: from a byte boundary an untagged EOL needs four
    // zeros of fill, but after a tag (1 + 12) % 8 is 5 and it needs three. Eol() works this out
    // each time, so the tag must be added after it and not before.
    Expected& Rtc(bool tagged) {
        for (int i = 0; i < 6; ++i) {
            Eol();
            if (tagged) Tag(1);
        }
        return *this;
    }
    // The fill comes before the EOFB here, and the 24 bits of the code then end the stream on a
    // byte boundary. Bits that already fill whole bytes get no fill.
    Expected& Eofb() {
        while (bits_.size() % 8 != 0) bits_ += '0';
        bits_ += "000000000001000000000001";
        return *this;
    }
    const std::string& bits() const { return bits_; }
    std::vector<uint8_t> Bytes() const { return PackBits(bits_); }

private:
    // Splits a run into make-up codes and one terminating code. 5200 passes the loop twice (5200,
    // 2640, 80), then takes the make-up code for 64 and ends with the terminating code for 16.
    Expected& Run(tables::Colour colour, int run) {
        // The limit is 2560 + 64. A run of 2560 to 2623 needs just one more make-up code, and the
        // step below picks the same index 103 for it: 91 + (2560 - 1792) / 64.
        while (run >= 2624) {
            bits_ += tables::RunCodeBits(colour, 103);
            run -= 2560;
        }
        if (run >= 64) {
            // Codes 0 to 63 are the terminating ones, so make-up 64 is at 64 and 1728 at 63 + 27 =
            // 90. The codes from 1792 on carry on at 91, in the same steps of 64.
            const int index = run < 1792 ? 63 + run / 64 : 91 + (run - 1792) / 64;
            bits_ += tables::RunCodeBits(colour, index);
            run -= tables::RunValue(index);
        }
        // The terminating code is due even when nothing is left: White(1728) is index 90 followed
        // by the code for white 0. Without it a reader would go on adding to the run.
        bits_ += tables::RunCodeBits(colour, run);
        return *this;
    }
    bool aligned_;
    std::string bits_;
};

// Draws an image from text, 1 for black, with spaces ignored so that rows can be grouped as one
// likes. The pixel count of each row must equal the width.
Image ImageFromRows(int32_t width, const std::vector<std::string>& rows) {
    Image image = WhiteImage(width, static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        int32_t x = 0;
        for (char c : rows[y]) {
            if (c == ' ') continue;
            SetPixel(image, x++, static_cast<int32_t>(y), c == '1');
        }
        // EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns an image.
        EXPECT_EQ(x, width) << "row " << y;
    }
    return image;
}

class LineEncoderTest : public ::testing::Test {
protected:
    // The reset takes no object, so its state is shared between tests. Resetting before and after
    // keeps one test's settings out of the next, whichever order they run in.
    void SetUp() override { host::KernelControlReset(); }
    void TearDown() override { host::KernelControlReset(); }
};

// Compares whole streams, RTC included. Each row must start with a white run, so a black first
// pixel costs a white 0, and the runs must add up to the width: 10100 gives 0, 1, 1, 1, 2, which
// is 5, with no code for the three padding bits.
TEST_F(LineEncoderTest, OneDimensionalRowsAreFramedByAlignedEols) {
    struct Case {
        const char* what;
        Image image;
        Expected expected;
    };
    Case cases[] = {
        {"all-white row of 1728: make-up 1728, then terminating 0", WhiteImage(1728, 1),
         Expected().Eol().White(1728).Rtc(false)},
        {"pixel 0 black: a white run of 0 first", ImageFromRows(16, {"11111111 00000000"}),
         Expected().Eol().White(0).Black(8).White(8).Rtc(false)},
        {"narrower than a byte", ImageFromRows(5, {"10100", "00001", "11111"}),
         Expected().Eol().White(0).Black(1).White(1).Black(1).White(2)
                   .Eol().White(4).Black(1)
                   .Eol().White(0).Black(5).Rtc(false)},
        {"all black, wider than the largest make-up code", BlackImage(5200, 1),
         Expected().Eol().White(0).Black(5200).Rtc(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamOutcome out = EncodeStream(c.image, FORMAT_FAX_G3_1D);
        ASSERT_EQ(out.result, FAX_OK);
        EXPECT_EQ(BitString(out.bytes), BitString(c.expected.Bytes()));
    }
}

// Calls the two-dimensional coder on its own, with no EOL, tag or end code, so that the expected
// bits are just the modes of one row against a chosen reference.
TEST_F(LineEncoderTest, TwoDimensionalModesFollowTheReferenceRow) {
    struct Case {
        const char* what;
        int32_t width;
        std::string row;
        std::string reference;
        Expected expected;
    };
    // In the pass case the reference run covers 2 to 4 and a1 is 10, so b2 = 5 lies left of a1 and
    // a0 moves to 5. Now b1 is the width, 16, too far from 10 for a vertical code, so horizontal
    // mode codes white 10 - 5 = 5 and black 2. From 12 on both rows are white to the end: V0.
    Case cases[] = {
        {"identical rows: V0 at each change and at the end", 16, "0011 1000 0111 0000",
         "0011 1000 0111 0000", Expected().Vertical(0).Vertical(0).Vertical(0).Vertical(0).Vertical(0)},
        {"white against white: one V0", 16, "0000 0000 0000 0000", "0000 0000 0000 0000",
         Expected().Vertical(0)},
        {"starts black against white: horizontal, white 0 first", 8, "1110 0000", "0000 0000",
         Expected().Horizontal().White(0).Black(3).Vertical(0)},
        {"reference run left of a1 at the line start: pass", 16, "0000 0000 0011 0000",
         "0011 1000 0000 0000", Expected().Pass().Horizontal().White(5).Black(2).Vertical(0)},
        {"VR3", 8, "0000 0001", "0000 1111", Expected().Vertical(-3).Vertical(0)},
        {"VL3", 8, "0111 1111", "0000 1111", Expected().Vertical(3).Vertical(0)},
        {"VR1 and VL2", 12, "0000 0111 1000", "0000 1111 1110",
         Expected().Vertical(-1).Vertical(2).Vertical(0)},
        {"all black against white", 8, "1111 1111", "0000 0000",
         Expected().Horizontal().White(0).Black(8)},
        {"all black, 3 wide: VL3 from the start", 3, "111", "000", Expected().Vertical(3).Vertical(0)},
        {"horizontal from a black a0: black run first", 24, "0001 1111 1111 1111 1111 0000",
         "0001 1111 0000 0000 0000 0000", Expected().Vertical(0).Horizontal().Black(17).White(4)},
        {"long runs in horizontal mode", 3000, std::string(2700, '0') + std::string(300, '1'),
         std::string(3000, '0'), Expected().Horizontal().White(2700).Black(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference is stored below the coded row, the reverse of its place in a real image.
        // The coder gets two separate pointers, so their order in memory does not matter.
        const Image rows = ImageFromRows(c.width, {c.row, c.reference});
        WriterSetup s(1024);
        const uint8_t* row = rows.pixels.data();
        const uint8_t* reference = row + rows.bytesPerRow();
        EXPECT_EQ(EncodeLine2D(&s.params, row, reference, c.width), FAX_OK);
        // No finishing call has been made, so the bits are read from the writer and compared
        // without any padding to a byte.
        EXPECT_EQ(s.PendingBits(), c.expected.bits());
    }
}

TEST_F(LineEncoderTest, KFactorFourTagsEveryFourthRowOneDimensional) {
    // Nine white rows: tag 1 and a 1D row, then tag 0 and V0 three times.
    Expected expected;
    // Rows 0, 4 and 8 are one-dimensional. Nine rows make the last one start a third cycle, so a
    // cycle that began again only once would show.
    for (int y = 0; y < 9; ++y) {
        expected.Eol();
        if (y % 4 == 0)
            expected.Tag(1).White(1728);
        else
            expected.Tag(0).Vertical(0);
    }
    expected.Rtc(true);
    const StreamOutcome out = EncodeStream(WhiteImage(1728, 9), FORMAT_FAX_G3_2D);
    ASSERT_EQ(out.result, FAX_OK);
    EXPECT_EQ(BitString(out.bytes), BitString(expected.Bytes()));
    // The sixth EOL ends a byte, so its tag 1 is the top bit of a new byte and the other seven
    // bits are fill.
    EXPECT_EQ(out.bytes.back(), 0x80) << "the last tag bit stands alone";
}

// The tag bits of an aligned two-dimensional stream: the bit after each EOL
// (11 or more zeros, then a 1, which no run of codes can contain).
std::string TagBits(const std::vector<uint8_t>& bytes) {
    const std::string bits = BitString(bytes);
    std::string tags;
    int zeros = 0;
    // The count of zeros takes in the fill before an EOL, hence the test for 11 or more, not
    // exactly 11. At the 1, i + 1 bits have been read, which must be whole bytes.
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '0') {
            ++zeros;
            continue;
        }
        if (zeros >= 11) {
            EXPECT_EQ((i + 1) % 8, 0u) << "an EOL that does not end a byte";
            if (i + 1 < bits.size()) tags.push_back(bits[i + 1]);
        }
        zeros = 0;
    }
    return tags;
}

TEST_F(LineEncoderTest, KFactorCycleDoesNotDependOnContent) {
    for (int32_t width : {1, 9, 1728}) {
        SCOPED_TRACE(width);
        const StreamOutcome out = EncodeStream(NoiseImage(width, 10, 77), FORMAT_FAX_G3_2D);
        ASSERT_EQ(out.result, FAX_OK);
        // The two literals join into one string: ten row tags, with 1 at rows 0, 4 and 8, then the
        // six tags of the RTC.
        EXPECT_EQ(TagBits(out.bytes), "1000100010" "111111");
    }
}

TEST_F(LineEncoderTest, RowCodersTakeEveryWholeRowOfACallAndNoTail) {
    const Image image = NoiseImage(100, 7, 9);
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
        SCOPED_TRACE(format);
        const StreamOutcome rowByRow = EncodeStream(image, format);
        ASSERT_EQ(rowByRow.result, FAX_OK);

        // All seven rows in one call, with half a row more that must be left alone.
        WriterSetup s(32768, 1, SchemeForFormat(format).scheme == SCHEME_GROUP3 ? kModeAlignedEol : kModeGroup4);
        // The scheme, options and width must be in the parameters before StartEncodeStream, which
        // is given them to set up the state.
        const FaxScheme scheme = SchemeForFormat(format);
        s.params.scheme = scheme.scheme;
        s.params.t4Options = scheme.t4Options;
        s.params.codedWidth = image.width;
        FaxEncodeState* state = nullptr;
        ASSERT_EQ(StartEncodeStream(&s.params, &state), FAX_OK);
        // At 13 bytes a row, seven rows are 91 bytes and the length passed is 97. The six extra
        // bytes are 0xFF, so a coder that took them for a row would add black runs and change the
        // stream.
        const int32_t length = static_cast<int32_t>(image.pixels.size()) + image.bytesPerRow() / 2;
        std::vector<uint8_t> rows = image.pixels;
        rows.resize(static_cast<size_t>(length), 0xFF);
        const int32_t coded = scheme.scheme == SCHEME_GROUP3
                                  ? EncodeRowsG3(&s.params, rows.data(), length, state)
                                  : EncodeRowsG4(&s.params, rows.data(), length, state);
        EXPECT_EQ(coded, FAX_OK);
        EXPECT_EQ(FinishEncodeStream(&s.params, state), FAX_OK);
        // The state is still the caller's after finishing, so it is freed here, once the last call
        // that uses it has returned.
        KernelFree(state);
        EXPECT_EQ(s.FileBytes(), rowByRow.bytes);
    }
}

TEST_F(LineEncoderTest, GroupFourRowsCarryNoEolTagOrFill) {
    // Row 1 white (V0), row 2 a black pixel at 3 (H W3 B1, then V0), row 3 the
    // same as row 2 (V0 V0 V0).
    const Image image = ImageFromRows(8, {"0000 0000", "0001 0000", "0001 0000"});
    // The row codes are 1, then 3 + 4 + 3 + 1, then 3 bits: 15 in all. One zero fills the second
    // byte and the EOFB makes it five bytes.
    Expected expected;
    expected.Vertical(0)
        .Horizontal().White(3).Black(1).Vertical(0)
        .Vertical(0).Vertical(0).Vertical(0)
        .Eofb();
    const StreamOutcome out = EncodeStream(image, FORMAT_FAX_G4);
    ASSERT_EQ(out.result, FAX_OK);
    EXPECT_EQ(BitString(out.bytes), BitString(expected.Bytes()));
}

}  // namespace
}  // namespace rawfax::test
