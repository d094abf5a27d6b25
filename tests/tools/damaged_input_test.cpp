// rawfax decode on what libtiff writes and reads but is easy to get wrong:
// two-dimensional strips without RTC, a strip cut short among good ones,
// narrow images in wide tiles; and runs that end by a signal, which must
// leave no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/bits.h"
#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

bool RowIsWhite(const Image& image, int32_t y) {
    const auto row = image.pixels.begin() + static_cast<ptrdiff_t>(y) * image.bytesPerRow();
    return std::all_of(row, row + image.bytesPerRow(), [](uint8_t b) { return b == 0; });
}

bool RowsEqual(const Image& a, const Image& b, int32_t y) {
    const auto bpr = static_cast<ptrdiff_t>(a.bytesPerRow());
    return std::equal(a.pixels.begin() + y * bpr, a.pixels.begin() + (y + 1) * bpr, b.pixels.begin() + y * bpr);
}

// libtiff's MR strips end without RTC: the rows are exactly those coded,
// with or without a height, and the tool ends. Without a height, nothing
// says the page is whole: the tool says so.
TEST(DamagedInput, TwoDimensionalStreamsWithoutRtc) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t width;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        // libtiff's coding of one black row of 4 pixels.
        {"OneBlackRowOfFour", {0x00, 0x19, 0xAB}, 4, {0xF0}},
        // Two rows of 8: a one-dimensional one, and a copy of it in vertical mode.
        {"TwoRowsOfEight", PackBits("000000000001 1 0111 10 1000 000000000001 0 111"), 8, {0x38, 0x38}},
    };
    for (const Case& c : cases) {
        for (const char* height : {"", " --height 1"}) {
            SCOPED_TRACE(std::string(c.name) + height);
            ToolDir dir;
            const std::string in = dir.Put("in.raw", c.bytes);
            const Outcome run = dir.Run("decode --format g3-2d --width " + std::to_string(c.width) + height + " " +
                                        Q(in) + " " + Q(dir.File("out.pbm")));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Image got = ReadPbmFile(dir.File("out.pbm"));
            if (*height == '\0') {
                EXPECT_NE(run.err.find(": warning: the data ends after row " +
                                       std::to_string(c.pixels.size() - 1) +
                                       " without an end code (RTC): the page may be cut short\n"),
                          std::string::npos)
                    << run.err;
                EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
                EXPECT_EQ(got.pixels, c.pixels);
            } else {
                EXPECT_EQ(got.pixels, std::vector<uint8_t>(c.pixels.begin(), c.pixels.begin() + 1));
            }
        }
    }
}

// A 96 x 40 page in four MR strips of 10 rows by libtiff, the first strip's
// byte count cut in half: that strip's rows past the cut are blank and
// named, and every later strip decodes in full.
TEST(DamagedInput, AShortStripBlanksOnlyItsOwnRows) {
    ToolDir dir;
    const Outcome run = dir.Run("decode " + Q(DataPath("damaged/short_first_strip.g3_2d.tif")) + " " +
                                Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(": warning: 5 of 40 rows are damaged: rows 5\u20139 (in strip 0; the first, row 5: the data "
                           "ends in or before it)"),
              std::string::npos)
        << run.err;
    const Image page = ReadPbmFile(DataPath("damaged/strips.pbm"));
    const Image got = ReadPbmFile(dir.File("out.pbm"));
    ASSERT_EQ(got.height, page.height);
    for (int32_t y = 0; y < got.height; ++y) {
        if (y >= 5 && y < 10)
            EXPECT_TRUE(RowIsWhite(got, y)) << "row " << y;
        else
            EXPECT_TRUE(RowsEqual(got, page, y)) << "row " << y;
    }
}

// Images of 8 and 17 pixels in MMR tiles of 144 x 16, by libtiff.
TEST(DamagedInput, NarrowImagesInWideTiles) {
    for (const char* name : {"narrow8", "narrow17"}) {
        SCOPED_TRACE(name);
        ToolDir dir;
        const Outcome run = dir.Run("decode " + Q(DataPath(std::string("damaged/") + name + ".g4.tiles.tif")) + " " +
                                    Q(dir.File("out.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Image expected = ReadPbmFile(DataPath(std::string("damaged/") + name + ".pbm"));
        const Image got = ReadPbmFile(dir.File("out.pbm"));
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_EQ(got.pixels, expected.pixels);
    }
}

// A run that a signal ends leaves nothing in the temporary folder: not the
// output written so far, nor the spooled standard input.
TEST(DamagedInput, SignalsLeaveNoTemporaryFile) {
    ToolDir dir;
    // A tall page, so that the reader at the pipe's end stops long before it.
    const std::string pbm = dir.Put("page.pbm", PbmBytes(BlankImage(1728, 10000)));
    ASSERT_EQ(dir.Run("encode --format g4 " + Q(pbm) + " " + Q(dir.File("page.tif"))).exitCode, 0);
    const std::string tool = "TMPDIR=" + Q(dir.File("")) + " " + Q(ToolPath());
    const std::string tif = Q(dir.File("page.tif"));
    struct Case {
        const char* what;
        std::string command;
        int exitCode;
    };
    const Case cases[] = {
        // The first bytes of standard output are there before the page is done.
        {"standard output closed early", tool + " decode " + tif + " - | head -c 10 | wc -c", 0},
        {"standard input and output", "cat " + tif + " | " + tool + " decode - - | head -c 10 | wc -c", 0},
        {"terminated while reading a pipe",
         "sleep 5 | " + tool + " decode - " + Q(dir.File("out.pbm")) + " & sleep 1; kill -TERM $!; wait $!", 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = RunCommand("sh -c " + Q(c.command) + " 2>&1");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.output, "10\n");
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>({"page.pbm", "page.tif"}));
    }
}

}  // namespace
}  // namespace rawfax::test
