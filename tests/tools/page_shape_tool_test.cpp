// Page shaping: --fit pads or crops to a T.4 width (scaling only with
// --scale), --fine and --standard double or halve the rows, --square makes
// pixels square for viewers (netpbm's pngtopnm no longer warns).
#include <gtest/gtest.h>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Pixels are packed eight to a byte with the leftmost in the top bit, so x = 10 is bit 5 of its
// row's byte 1. Nothing checks the range: callers keep x and y inside the image.
bool Black(const Image& image, int32_t x, int32_t y) {
    return (image.pixels[static_cast<size_t>(y * image.bytesPerRow() + x / 8)] >> (7 - x % 8) & 1) != 0;
}

// Builds the page that --fit should give, moved right by shift pixels on a canvas of the new
// width. A negative shift crops: with width 100 and shift -26, column 0 shows source column 26 and
// column 99 shows 125, so 26 columns go on the left and 27 on the right. The bounds test comes
// before Black because x - shift can fall outside the source.
Image Shifted(const Image& from, int32_t width, int32_t shift) {
    Image out = BlankImage(width, from.height);
    for (int32_t y = 0; y < from.height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (x - shift >= 0 && x - shift < from.width && Black(from, x - shift, y))
                out.pixels[static_cast<size_t>(y * out.bytesPerRow() + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return out;
}

Outcome Info(const ToolDir& dir, const std::string& file) { return dir.Run("info " + Q(file)); }

TEST(PageShapeTool, FitPadsOrCropsEquallyOrScalesWhenAsked) {
    ToolDir dir;
    const std::string in = DataPath("gopher/bw-gopher.pbm");
    const Image page = ReadPbmFile(in);  // 153 x 55
    struct Case {
        const char* fit;
        int32_t width;
        // Integer division drops the half, so an odd pixel goes to the right: 1728 - 153 = 1575
        // gives 787 on the left and 788 on the right. For 100, -53 / 2 is cut towards zero to -26.
        int32_t shift;
    } cases[] = {{"A4", 1728, (1728 - 153) / 2}, {"b4", 2048, (2048 - 153) / 2}, {"A3", 2432, (2432 - 153) / 2},
                 {"160", 160, 3}, {"100", 100, -26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fit);
        const Outcome run = dir.Run(std::string("convert --fit ") + c.fit + " " + Q(in) + " " + Q(dir.File("o.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Image out = ReadPbmFile(dir.File("o.pbm"));
        EXPECT_EQ(out.width, c.width);
        EXPECT_TRUE(out == Shifted(page, c.width, c.shift));
    }
    // Twice as wide by scaling: every pixel becomes two by two.
    ASSERT_EQ(dir.Run("convert --fit 306 --scale " + Q(in) + " " + Q(dir.File("s.pbm"))).exitCode, 0);
    const Image scaled = ReadPbmFile(dir.File("s.pbm"));
    ASSERT_EQ(scaled.width, 306);
    ASSERT_EQ(scaled.height, 110);
    // One flag for all 306 x 110 pixels gives a single failure rather than thousands; the size
    // asserts above keep Black inside the scaled image.
    bool same = true;
    for (int32_t y = 0; y < 110; ++y)
        for (int32_t x = 0; x < 306; ++x) same = same && Black(scaled, x, y) == Black(page, x / 2, y / 2);
    EXPECT_TRUE(same);
}

TEST(PageShapeTool, FineAndStandardDoubleAndHalveTheRows) {
    ToolDir dir;
    const std::string fine = DataPath("documents/gs-g4.tif");  // 1728 x 400 a page, 204 x 196 dpi
    const std::string standard = dir.File("standard.tif");
    ASSERT_EQ(dir.Run("convert --standard " + Q(fine) + " " + Q(standard)).exitCode, 0);
    // Rows and vertical resolution halve together, so the page keeps its height on paper: 400 /
    // 196 and 200 / 98 are both about 2.04 inches.
    const Outcome info = Info(dir, standard);
    EXPECT_NE(info.out.find("size:        1728 x 200 pixels"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("204 x 98 dpi"), std::string::npos) << info.out;
    // Halving ORs row pairs: thin lines stay.
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(fine) + " " + Q(dir.File("f.pbm"))).exitCode, 0);
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(standard) + " " + Q(dir.File("s.pbm"))).exitCode, 0);
    const Image f = ReadPbmFile(dir.File("f.pbm")), s = ReadPbmFile(dir.File("s.pbm"));
    // Row y must equal rows 2y and 2y + 1 of the fine page ORed byte by byte: row 199 comes from
    // 398 and 399.
    bool ored = true;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t i = 0; i < f.bytesPerRow(); ++i)
            ored = ored && s.pixels[static_cast<size_t>(y * s.bytesPerRow() + i)] ==
                               (f.pixels[static_cast<size_t>(2 * y * f.bytesPerRow() + i)] |
                                f.pixels[static_cast<size_t>((2 * y + 1) * f.bytesPerRow() + i)]);
    EXPECT_TRUE(ored);
    // Back to fine: each row twice; a fine page asked for fine is as it was.
    ASSERT_EQ(dir.Run("convert --fine " + Q(standard) + " " + Q(dir.File("again.tif"))).exitCode, 0);
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(dir.File("again.tif")) + " " + Q(dir.File("a.pbm"))).exitCode, 0);
    const Image a = ReadPbmFile(dir.File("a.pbm"));
    ASSERT_EQ(a.height, 400);
    // Compared with the halved page, not the original: the OR has lost which row of a pair held
    // the ink.
    bool doubled = true;
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t i = 0; i < a.bytesPerRow(); ++i)
            doubled = doubled && a.pixels[static_cast<size_t>(y * a.bytesPerRow() + i)] ==
                                     s.pixels[static_cast<size_t>(y / 2 * s.bytesPerRow() + i)];
    EXPECT_TRUE(doubled);
    ASSERT_EQ(dir.Run("decode --fine --page 1 " + Q(fine) + " " + Q(dir.File("same.pbm"))).exitCode, 0);
    EXPECT_TRUE(ReadPbmFile(dir.File("same.pbm")) == f);
}

TEST(PageShapeTool, SquarePixelsForViewers) {
    ToolDir dir;
    const std::string standard = dir.File("standard.tif");
    ASSERT_EQ(dir.Run("convert --standard " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(standard)).exitCode, 0);
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(standard) + " " + Q(dir.File("plain.png"))).exitCode, 0);
    ASSERT_EQ(dir.Run("decode --square --page 1 " + Q(standard) + " " + Q(dir.File("square.png"))).exitCode, 0);
    // The order of the redirections matters: stderr goes to the captured output first, then stdout
    // is thrown away, leaving just the warnings.
    const ToolRun plain = RunCommand("pngtopnm " + Q(dir.File("plain.png")) + " 2>&1 >/dev/null");
    // This is the control: unless pngtopnm complains of the plain page, its silence on the square
    // one proves nothing.
    EXPECT_NE(plain.output.find("non-square"), std::string::npos) << "the oracle no longer warns: " << plain.output;
    const ToolRun square = RunCommand("pngtopnm " + Q(dir.File("square.png")) + " 2>&1 > " + Q(dir.File("sq.pbm")));
    EXPECT_EQ(square.exitCode, 0);
    EXPECT_EQ(square.output, "");
    const Image image = ReadPbmFile(dir.File("sq.pbm"));
    EXPECT_EQ(image.width, 1728);
    EXPECT_EQ(image.height, 416);  // 200 rows at 98 dpi, at 204
}

TEST(PageShapeTool, BadShapesAreUsageErrors) {
    ToolDir dir;
    const std::string in = Q(DataPath("documents/gs-g4.tif"));
    // With a bare --fit the next word on the command line is the input path, which is no width
    // either.
    const struct {
        const char* options;
        const char* message;
    } cases[] = {{"--fit letter", "--fit needs a width"}, {"--fit 0", "--fit needs a width"},
                 {"--fit", "--fit needs a width"}, {"--fine --standard", "give one"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome run = dir.Run(std::string("convert ") + c.options + " " + in + " " + Q(dir.File("o.tif")));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The cases share this output name, so a file left by one refused command would fail the
        // later cases too.
        EXPECT_FALSE(FileExists(dir.File("o.tif")));
    }
}

}  // namespace
}  // namespace rawfax::test
