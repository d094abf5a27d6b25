// The change-list row coders against the scanning ones: the same bytes, the
// same byte count and the same writes, for every kind of content, width,
// scheme, bit order and buffer size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/coding_params.h"
#include "encode/change_positions.h"
#include "host/kernel_control.h"
#include "rawfax/rawfax.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"

namespace rawfax::test {
namespace {

using host::KernelCall;
using host::KernelService;

// What one run left behind: the stream and how it was cut into writes. Two coders can agree on the
// first and still differ in the second.
struct Coded {
    StreamOutcome outcome;
    std::vector<int64_t> writes;  // the sizes handed to KernelWrite
};

Coded CodeWith(const Image& image, int32_t format, int32_t bitOrder, int32_t bufferSize, RowCoders coders) {
    Coded coded;
    // The log is started just before the run and taken right after it, so writes from other runs
    // do not get in.
    host::KernelControlStartLog();
    coded.outcome = EncodeStream(image, format, bitOrder, bufferSize, coders);
    for (const KernelCall& call : host::KernelControlTakeLog())
        if (call.service == KernelService::Write) coded.writes.push_back(call.argument);
    return coded;
}

// Bits past the width set in every row: no coder may look at them.
Image WithDirtyPadding(Image image) {
    // Width 9 takes 2 bytes a row, which leaves 7 spare bits and a mask of 0x7F for the last byte.
    // A width divisible by 8 has none and the image comes back unchanged.
    const int32_t spare = image.bytesPerRow() * 8 - image.width;
    if (spare == 0) return image;
    for (int32_t y = 0; y < image.height; ++y)
        image.pixels[static_cast<size_t>(y + 1) * image.bytesPerRow() - 1] |= static_cast<uint8_t>((1u << spare) - 1u);
    return image;
}

// Rows that are each the one before with a few pixels moved, so that every
// mode and the reference's runs reaching past a0 occur.
Image DriftImage(int32_t width, int32_t height, uint32_t seed) {
    // Only row 0 of the noise survives; the loop overwrites the others. The width must be at least
    // 1, as it is the divisor when a pixel is picked.
    Image image = NoiseImage(width, height, seed, 30);
    std::mt19937 random(seed);
    for (int32_t y = 1; y < height; ++y) {
        // The whole row is copied before a pixel is flipped, so each row differs from the one
        // above only by its own flips.
        for (int32_t x = 0; x < width; ++x) SetPixel(image, x, y, PixelAt(image, x, y - 1));
        // A 1728 wide row gets 1 + 43 = 44 flips. The same pixel can be picked twice and flip
        // back, so that is an upper limit on the changes.
        for (int i = 0; i < 1 + width / 40; ++i) {
            const int32_t x = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
            SetPixel(image, x, y, !PixelAt(image, x, y));
        }
    }
    return image;
}

struct Content {
    std::string name;
    Image image;
};

std::vector<Content> Contents() {
    std::vector<Content> contents;
    // Many widths sit just below, on and just above 8, 64 and 128, where a row ends in a part byte
    // or a part 64-bit word.
    for (int32_t width : {1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 129, 200, 1728, 2479}) {
        const std::string w = std::to_string(width);
        contents.push_back({"white" + w, WhiteImage(width, 5)});
        contents.push_back({"black" + w, BlackImage(width, 5)});
        contents.push_back({"checker" + w, CheckerboardImage(width, 6)});
        contents.push_back({"noise" + w, NoiseImage(width, 9, 3 + static_cast<uint32_t>(width))});
        contents.push_back({"sparse" + w, NoiseImage(width, 9, 5 + static_cast<uint32_t>(width), 3)});
        contents.push_back({"dense" + w, NoiseImage(width, 9, 7 + static_cast<uint32_t>(width), 97)});
        contents.push_back({"drift" + w, DriftImage(width, 12, 11 + static_cast<uint32_t>(width))});
        contents.push_back({"dirty" + w, WithDirtyPadding(NoiseImage(width, 6, 13 + static_cast<uint32_t>(width)))});
    }
    contents.push_back({"text1728", TextImage(1728, 60, 1)});
    contents.push_back({"halftone1728", HalftoneImage(1728, 40)});
    contents.push_back({"longruns6000", LongRunImage(6000, 20, 2)});
    // 5999 leaves one padding bit in each row, which is set here.
    contents.push_back({"dirtylongruns5999", WithDirtyPadding(LongRunImage(5999, 20, 3))});
    // The widest lines that keep change lists, and the narrowest that do not.
    contents.push_back({"noise65536", NoiseImage(65536, 2, 17, 1)});
    contents.push_back({"noise65537", NoiseImage(65537, 2, 19, 1)});
    return contents;
}

// Runs the same content through both coders and takes the scanning one as the yardstick. The sizes
// of the writes are compared too, so the change-list coders must also hand over the buffer at the
// same points.
TEST(ChangeListCoders, WriteWhatTheScanningCodersWrite) {
    struct Stream {
        int32_t format;
        int32_t bitOrder;
        int32_t bufferSize;
    };
    constexpr int32_t kMsb = kBitOrderAsStored;
    constexpr int32_t kLsb = kBitOrderReversed;
    // Buffers of 1, 3, 5 and 7 bytes fill up in the middle of rows and codes, while 32768 leaves
    // most of the small images in one piece. The reversed bit order is run with a small buffer as
    // well.
    const Stream streams[] = {
        {FORMAT_FAX_G3_1D, kMsb, 32768}, {FORMAT_FAX_G3_2D, kMsb, 32768}, {FORMAT_FAX_G4, kMsb, 32768},
        {FORMAT_FAX_G3_1D, kLsb, 7},     {FORMAT_FAX_G3_2D, kLsb, 7},     {FORMAT_FAX_G4, kLsb, 7},
        {FORMAT_FAX_G3_1D, kMsb, 1},     {FORMAT_FAX_G3_2D, kMsb, 5},     {FORMAT_FAX_G4, kMsb, 3},
    };
    for (const Content& content : Contents())
        for (const Stream& s : streams) {
            SCOPED_TRACE(content.name + " format " + std::to_string(s.format) + " order " +
                         std::to_string(s.bitOrder) + " buffer " + std::to_string(s.bufferSize));
            const Coded lists = CodeWith(content.image, s.format, s.bitOrder, s.bufferSize, RowCoders::ChangeLists);
            const Coded scanning = CodeWith(content.image, s.format, s.bitOrder, s.bufferSize, RowCoders::Scanning);
            // ASSERT for the yardstick, since comparing with a failed run would mean nothing. The
            // change-list results are only EXPECTed, so that every difference is shown.
            ASSERT_EQ(scanning.outcome.result, FAX_OK);
            EXPECT_EQ(lists.outcome.result, FAX_OK);
            EXPECT_EQ(lists.outcome.bytes, scanning.outcome.bytes);
            EXPECT_EQ(lists.outcome.bytesWritten, scanning.outcome.bytesWritten);
            EXPECT_EQ(lists.writes, scanning.writes);
        }
}

// The same comparison on bitmaps read from files, with one buffer size and the stored bit order.
TEST(ChangeListCoders, WriteWhatTheScanningCodersWriteForTheFixtureBitmaps) {
    const char* const files[] = {
        "generated/strokes.pbm", "generated/wide5300.pbm", "generated/noise13x30.pbm",
        "damaged/strips.pbm",    "damaged/narrow17.pbm",   "pillow/g4-fillorder-test.pbm",
        "pillow/hopper_g4.ref.pbm", "pdfrs/786.ref.pbm",   "pdfrs/1106.ref.pbm",
        "pdfrs/4.pbm",           "pdfrs/6.pbm",            "gopher/bw-gopher.pbm",
    };
    for (const char* file : files) {
        const Image image = ReadPbmFile(DataPath(file));
        // An image without width would make both coders agree on nothing, so it stops the test.
        ASSERT_GT(image.width, 0) << file;
        for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
            SCOPED_TRACE(std::string(file) + " format " + std::to_string(format));
            const Coded lists = CodeWith(image, format, kBitOrderAsStored, 4096, RowCoders::ChangeLists);
            const Coded scanning = CodeWith(image, format, kBitOrderAsStored, 4096, RowCoders::Scanning);
            ASSERT_EQ(scanning.outcome.result, FAX_OK);
            EXPECT_EQ(lists.outcome.bytes, scanning.outcome.bytes);
            EXPECT_EQ(lists.writes, scanning.writes);
        }
    }
}

// A change is an x whose colour differs from the pixel before it, with white assumed before pixel
// 0. So 0xFF lists 0, and 0xA0 cut to 3 pixels, 101, lists 0, 1 and 2. In the 72 wide row with
// 0x01 0x80 the pixels 63 and 64 are black, which gives 63 and 65.
TEST(ChangePositions, HoldTheChangesThenTheWidth) {
    struct Case {
        std::vector<uint8_t> row;
        int32_t width;
        std::vector<int32_t> changes;
    };
    const Case cases[] = {
        {{0x00}, 8, {}},
        {{0xFF}, 8, {0}},
        {{0x0F}, 8, {4}},
        {{0x0F}, 5, {4}},
        {{0x0F}, 4, {}},          // the black bits lie past the width
        {{0xA0}, 3, {0, 1, 2}},
        {{0x01, 0x80}, 9, {7}},   // a run across a byte
        {std::vector<uint8_t>(8, 0xFF), 64, {0}},
        {std::vector<uint8_t>(9, 0xFF), 65, {0}},
        {{0, 0, 0, 0, 0, 0, 0, 0x01, 0x80}, 72, {63, 65}},  // across the word
        {{0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}, 65, {64}},
        {{0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, 72, {63, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The list starts as -1, which is no position, so an entry that was not written shows up
        // in the comparison.
        std::vector<int32_t> list(static_cast<size_t>(ChangePositionsCapacity(c.width)), -1);
        const int32_t count = BuildChangePositions(c.row.data(), c.width, list.data());
        std::vector<int32_t> expected = c.changes;
        // The row's end is not counted as a change but follows as copies of the width,
        // kChangePositionSentinels of them.
        for (int32_t i = 0; i < kChangePositionSentinels; ++i) expected.push_back(c.width);
        // Entries past the last sentinel are not compared, so the list is cut to the expected
        // length.
        list.resize(expected.size());
        // The returned count leaves the sentinels out: an all-white row returns 0 although its
        // list is not empty.
        EXPECT_EQ(count, static_cast<int32_t>(c.changes.size()));
        EXPECT_EQ(list, expected);
    }
}

}  // namespace
}  // namespace rawfax::test
