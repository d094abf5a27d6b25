// Random bitmaps coded by libtiff (tiffcp: MH, MR and MMR, in strips and in
// tiles, in both fill orders) must come back exactly through the tool: as
// TIFF files, and as raw streams with their height and without one.
#include <gtest/gtest.h>

#include <random>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Draws random bitmaps, has libtiff's command-line programs code them, and checks that the tool's
// decode returns the same pixels. Each image is written as a PBM, turned into an uncompressed
// TIFF, and coded twice: once in a random strip or tile layout, and once as a single strip. The
// first file is decoded as a TIFF; the second has its strip cut out by OneStrip and decoded as a
// raw stream, with and without a height. One generator, seeded from the shard number, supplies
// every choice, so adding or moving a draw changes all the images that follow in that shard.
constexpr int kShards = 6;
constexpr int kImagesPerShard = 50;

// Noise of a random density, or runs of random lengths (long enough for
// make-up codes), or rows that mostly repeat the row above (vertical modes).
Image RandomImage(std::mt19937& rng, int32_t width, int32_t height) {
    // The loops below only set bits for black, so the image has to start out with every bit clear.
    Image image = BlankImage(width, height);
    const int kind = static_cast<int>(rng() % 3);
    const uint32_t density = 1 + rng() % 7;  // of 8
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.bytesPerRow();
        // Of the rows after the first, about three in four are copies. The first row has none
        // above it, so it is drawn as runs, like the remaining quarter.
        if (kind == 2 && y > 0 && rng() % 4 != 0) {
            std::copy(row - image.bytesPerRow(), row, row);
            const int32_t x = static_cast<int32_t>(rng() % static_cast<uint32_t>(width));
            // Flips one pixel of the copy, so that the row differs from the one above in one
            // place. For x = 10 this is byte 1, mask 0x20.
            row[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
            continue;
        }
        bool black = rng() % 2 == 0;
        for (int32_t x = 0; x < width;) {
            // Noise goes one pixel at a time. Otherwise most runs are 1 to 40 pixels, and about
            // one in eight is drawn from 1 to 3000.
            int32_t run = kind == 0 ? 1 : 1 + static_cast<int32_t>(rng() % (rng() % 8 == 0 ? 3000 : 40));
            // The run is cut off at the row's right edge. This loop is what advances x, which is
            // why the outer one has no step of its own.
            for (int32_t end = std::min(width, x + run); x < end; ++x) {
                const bool set = kind == 0 ? rng() % 8 < density : black;
                if (set) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
            black = !black;
        }
    }
    return image;
}

// The one strip's offset and byte count in a little-endian TIFF file.
bool OneStrip(const std::vector<uint8_t>& tiff, uint32_t& offset, uint32_t& count) {
    // Reads n bytes with the lowest first: 0x10 0x01 gives 0x0110. The checked at() throws past
    // the end of the file, so a bad offset cannot read outside the vector.
    const auto at = [&](size_t i, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | tiff.at(i + static_cast<size_t>(k));
        return v;
    };
    if (tiff.size() < 8 || tiff[0] != 'I') return false;
    const size_t ifd = at(4, 4);
    int found = 0;
    for (uint32_t e = 0; e < at(ifd, 2); ++e) {
        // A directory is a 2-byte entry count followed by entries of 12 bytes each.
        const size_t entry = ifd + 2 + 12 * e;
        const uint32_t tag = at(entry, 2), type = at(entry + 2, 2), n = at(entry + 4, 4);
        // Tags 273 and 279 hold the strip offsets and byte counts. With more than one strip the
        // entry's value field no longer holds the number itself, so such entries are passed over
        // and the function returns false.
        if ((tag != 273 && tag != 279) || n != 1) continue;
        (tag == 273 ? offset : count) = at(entry + 8, type == 3 ? 2 : 4);
        ++found;
    }
    return found == 2;
}

struct Coding {
    const char* tiffcp;  // -c argument
    const char* format;  // the tool's --format
};
constexpr Coding kCodings[] = {{"g3", "g3"}, {"g3:2d", "g3-2d"}, {"g4", "g4"}};

class LibtiffSweep : public ::testing::TestWithParam<int> {};

TEST_P(LibtiffSweep, EveryImageComesBackExactly) {
    // The seed depends on the shard alone, so a failing shard draws the same images when it is run
    // again.
    std::mt19937 rng(9001u + static_cast<unsigned>(GetParam()));
    for (int i = 0; i < kImagesPerShard; ++i) {
        const int32_t width = static_cast<int32_t>(rng() % 8 == 0 ? 1728 : 1 + rng() % 300);
        const int32_t height = static_cast<int32_t>(1 + rng() % 60);
        const Coding& coding = kCodings[rng() % 3];
        const bool lsb = rng() % 2 == 0;
        const bool tiled = rng() % 3 == 0;
        const std::string order = lsb ? " -f lsb2msb" : " -f msb2lsb";
        // TIFF wants tile sides in multiples of 16: here 16 to 320 wide and 16 to 64 high, often
        // larger than the image, which exercises padded tiles.
        const std::string layout =
            tiled ? " -t -w " + std::to_string(16 * (1 + rng() % 20)) + " -l " + std::to_string(16 * (1 + rng() % 4))
                  : " -r " + std::to_string(1 + rng() % static_cast<uint32_t>(height));
        const std::string what = std::to_string(width) + "x" + std::to_string(height) + " -c " + coding.tiffcp +
                                 order + layout + " (shard " + std::to_string(GetParam()) + ", image " +
                                 std::to_string(i) + ")";
        SCOPED_TRACE(what);
        const Image image = RandomImage(rng, width, height);

        ToolDir dir;
        const std::string pbm = dir.Put("in.pbm", PbmBytes(image));
        const std::string plain = dir.File("plain.tif"), coded = dir.File("coded.tif"), strip = dir.File("strip.tif");
        const std::string tiffcp = std::string("tiffcp -c ") + coding.tiffcp + order;
        // The last step puts all rows in one strip, because each strip is coded on its own and
        // only a single one forms a continuous raw stream for the whole page.
        const ToolRun made = RunCommand("pnmtotiff -none -miniswhite " + Q(pbm) + " >" + Q(plain) + " && " + tiffcp +
                                        layout + " " + Q(plain) + " " + Q(coded) + " && " + tiffcp + " -r " +
                                        std::to_string(height) + " " + Q(plain) + " " + Q(strip) + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;

        const Outcome asTiff = dir.Run("decode " + Q(coded) + " " + Q(dir.File("tiff.pbm")));
        ASSERT_EQ(asTiff.exitCode, 0) << asTiff.err;
        EXPECT_EQ(asTiff.err, "");
        EXPECT_EQ(ReadPbmFile(dir.File("tiff.pbm")).pixels, image.pixels);

        uint32_t offset = 0, count = 0;
        const std::vector<uint8_t> bytes = ReadFileBytes(strip);
        ASSERT_TRUE(OneStrip(bytes, offset, count));
        // Added in 64 bits, as the sum of two 32-bit numbers could wrap and pass. The iterators
        // below rely on this check.
        ASSERT_LE(uint64_t{offset} + count, bytes.size());
        const std::string raw = dir.Put("strip.raw", std::vector<uint8_t>(bytes.begin() + offset,
                                                                          bytes.begin() + offset + count));
        // A raw stream carries neither its scheme, its fill order nor its width, so all three are
        // passed as options.
        const std::string options = std::string("decode --format ") + coding.format + (lsb ? " --lsb-first" : "") +
                                    " --width " + std::to_string(width);
        for (const std::string& heightOption : {" --height " + std::to_string(height), std::string()}) {
            SCOPED_TRACE(heightOption.empty() ? "raw without a height" : "raw with its height");
            const Outcome asRaw = dir.Run(options + heightOption + " " + Q(raw) + " " + Q(dir.File("raw.pbm")));
            ASSERT_EQ(asRaw.exitCode, 0) << asRaw.err;
            // libtiff's Group 3 strips end without their RTC: told no height,
            // the tool cannot know the page is whole, and says so.
            const std::string noEndCode = "rawfax: " + raw + ": warning: the data ends after row " +
                                          std::to_string(height - 1) + " without an end code (RTC): the page may be "
                                          "cut short\n";
            if (heightOption.empty() && std::string(coding.format) != "g4")
                EXPECT_EQ(asRaw.err, noEndCode);
            else
                EXPECT_EQ(asRaw.err, "");
            const Image got = ReadPbmFile(dir.File("raw.pbm"));
            // In the round without a height, the tool has to find the number of rows from the data
            // alone.
            EXPECT_EQ(got.height, height);
            EXPECT_EQ(got.pixels, image.pixels);
        }
        if (HasFailure()) return;  // the first image that differs is the one to look at
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, LibtiffSweep, ::testing::Range(0, kShards));

}  // namespace
}  // namespace rawfax::test
