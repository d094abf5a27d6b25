// rawfax info: what the decoder will see in a TIFF file, and the files it
// refuses.
#include <gtest/gtest.h>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Runs the tool's info command on TIFF files and checks the listing it prints, its exit code and
// its error text. Each test works in a ToolDir of its own: Run starts the tool and hands back an
// Outcome with the exit code and the two output streams, and Put or File supplies paths inside
// that folder. Two tests compare the whole listing, so an extra or missing line fails them; the
// others look for single lines or pieces of text. A file that is cut short or not fax-coded is
// still described with status 0, while one whose directory cannot be read ends with status 1 and a
// single error line.
TEST(InfoTool, DescribesEachPageOfARealFax) {
    ToolDir dir;
    const std::string page = DataPath("pillow/total-pages-zero.tif");
    const Outcome run = dir.Run("info " + Q(page));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The three pages differ only in their coded bytes.
    std::string expected = "file:        " + page + "\n" + "pages:       3\n";
    // Indexed by page in step with the times below; the loop adds one block for each entry, so the
    // arrays and the loop's bound must change together.
    const char* const codedBytes[] = {"46502", "37327", "12373"};
    const char* const times[] = {"10:48:28", "10:48:28", "10:48:29"};
    for (int i = 0; i < 3; ++i)
        expected += "\npage:        " + std::to_string(i + 1) + " of 3\n" +
                    "size:        1728 x 2156 pixels\n"
                    "scheme:      MH (T.4 one-dimensional; compression 3, T4Options 0x4)\n"
                    "fill order:  1 (first pixel in the most significant bit)\n"
                    "photometric: 0 (min-is-white: 1 bits are black)\n"
                    "resolution:  204 x 196 dpi, from the file's tags\n"
                    "strips:      1 of 2156 rows\n"
                    "coded bytes: " + codedBytes[i] + "\n" +
                    "DateTime: 2014:10:26 " + times[i] + "\n"
                    "Software: GPL Ghostscript 9.07\n"
                    "Orientation: 1\n";
    // The comparison covers the whole text, so the order of the lines, the padding after each
    // label and the blank line before each page count too.
    EXPECT_EQ(run.out, expected);
}

// Each layout and tag the decoder follows, as the fixtures' makers wrote them.
TEST(InfoTool, ReportsSchemeFillOrderPhotometricAndLayout) {
    struct Case {
        const char* file;
        // Whole lines of the listing without their line ends; a case names just the lines its
        // fixture is there to show.
        std::vector<std::string> lines;
    };
    // The layout counts round up. For the tiled page 1728 / 256 gives 7 across and 40 / 16 gives 3
    // down, so 21 tiles; 5 rows in strips of 2 make 3 strips, the last with 1 row.
    const Case cases[] = {
        {"generated/strokes.g4.tiles.tif",
         {"size:        1728 x 40 pixels", "scheme:      MMR (T.6; compression 4, T6Options 0x0)",
          "photometric: 1 (min-is-black: 1 bits are white)", "resolution:  none in the file; taken as 200 x 200 dpi, the fax mode's",
          "tiles:       21 of 256 x 16 pixels (7 across, 3 down)"}},
        {"generated/strokes.g3.strips.tif", {"strips:      20 of 2 rows"}},
        {"generated/white.g4.strips.tif", {"size:        100 x 5 pixels", "strips:      3 of 2 rows (the last 1)"}},
        {"generated/strokes.g3_2d_fill.lsb.tif",
         {"scheme:      MR (T.4 two-dimensional; compression 3, T4Options 0x5)",
          "fill order:  2 (first pixel in the least significant bit)"}},
        {"pdfrs/105.tif", {"fill order:  2 (first pixel in the least significant bit)", "resolution:  204 x 196 dpi, from the file's tags"}},
        {"variants/noise13x30.rle.tif",
         {"scheme:      MH (T.4 one-dimensional without EOLs; compression 2, CCITT RLE, rows byte-aligned)"}},
        {"variants/wide_black.rlew.tif",
         {"scheme:      MH (T.4 one-dimensional without EOLs; compression 32771, CCITT RLEW, rows on 16-bit "
          "boundaries)"}},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = dir.Run("info " + Q(DataPath(c.file)));
        // A failed assertion leaves the test function, so the cases after the failing one are not
        // run.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        // Each text must equal a complete output line. Neither the order nor the other lines are
        // checked, so a new line in the listing does not break these cases.
        for (const std::string& line : c.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " in\n" << run.out;
    }
}

// What the tool writes, info reads back as it was asked for.
TEST(InfoTool, DescribesWhatEncodeWrote) {
    ToolDir dir;
    // The resolution is given so that info must report it from the tags and not fall back on its
    // default. The assertion stops the test here if encode fails, since info would then have no
    // proper file to describe.
    ASSERT_EQ(dir.Run("encode --format g3-2d --lsb-first --xres 300 --yres 300 " +
                      Q(DataPath("generated/checker.pbm")) + " " + Q(dir.File("c.tif")))
                  .exitCode,
              0);
    const Outcome run = dir.Run("info " + Q(dir.File("c.tif")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // No strip height was asked for, and all 12 rows are expected in one strip.
    for (const char* line : {"size:        41 x 12 pixels",
                                    "scheme:      MR (T.4 two-dimensional; compression 3, T4Options 0x5)",
                                    "fill order:  2 (first pixel in the least significant bit)",
                                    "photometric: 0 (min-is-white: 1 bits are black)", "resolution:  300 x 300 dpi, from the file's tags",
                                    "strips:      1 of 12 rows"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " in\n" << run.out;
}

TEST(InfoTool, ReadsStandardInput) {
    ToolDir dir;
    const std::string page = DataPath("generated/strokes.g4.tiles.tif");
    std::vector<std::string> named = Lines(dir.Run("info " + Q(page)).out);
    // The second argument of Run is the file fed to standard input, which the command line names
    // as "-".
    const Outcome run = dir.Run("info -", page);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> piped = Lines(run.out);
    // Both lists must hold a line before the first is read and erased below; doing that on an
    // empty vector is undefined.
    ASSERT_FALSE(piped.empty());
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(piped[0], "file:        standard input");
    // Everything but the name is the same.
    piped.erase(piped.begin());
    named.erase(named.begin());
    EXPECT_EQ(piped, named);
    // The test itself puts nothing in the folder, so any name found there would have been left by
    // a run.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(InfoTool, SaysWhenTheFileIsCutShort) {
    ToolDir dir;
    // The cut keeps the first page's directory but not all of its data. The strip claims 46502
    // bytes and 26814 are missing, so 19688 are present, which means it starts at byte 312 of the
    // 20000 kept.
    const std::string cut = dir.Put("cut.tif", Prefix(ReadFileBytes(DataPath("pillow/total-pages-zero.tif")), 20000));
    const Outcome run = dir.Run("info " + Q(cut));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("coded bytes: 46502 (the file ends 26814 bytes short"), std::string::npos) << run.out;
}

// A TIFF that is not fax-coded is described, not refused.
TEST(InfoTool, SaysWhichPagesAreNotFaxCoded) {
    ToolDir dir;
    const Outcome run = dir.Run("info " + Q(DataPath("lzw.tif")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // As the whole output is compared, the fill order, resolution and strip lines of a fax page
    // must be absent here.
    EXPECT_EQ(run.out, "file:        " + DataPath("lzw.tif") +
                           "\nsize:        153 x 55 pixels\n"
                           "scheme:      not fax-coded (compression 5, LZW; 1 bits per sample, 1 samples per pixel, "
                           "photometric 0); encode and convert read it through libtiff\n"
                           "Orientation: 1\n");
}

TEST(InfoTool, RefusalsExitOneWithOneLine) {
    struct Case {
        const char* what;
        // When false, the case writes no file and the tool is given a path with nothing at it.
        bool exists;
        std::vector<uint8_t> bytes;
        // Only the start of the message after the file's name; more text may follow it.
        const char* problem;
    };
    const Case cases[] = {
        {"missing file", false, {}, "cannot open: No such file"},
        {"a PBM", true, ReadFileBytes(DataPath("gopher/bw-gopher.pbm")), "not a TIFF file"},
        {"a raw stream", true, ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4")), "not a TIFF file"},
        {"cut before its directory", true, Prefix(ReadFileBytes(DataPath("gopher/bw-gopher_ccittGroup4.tiff")), 200),
         "not a readable TIFF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolDir dir;
        // Put writes the bytes and returns their path, while File only builds the path.
        const std::string in = c.exists ? dir.Put("in", c.bytes) : dir.File("in");
        const Outcome run = dir.Run("info " + Q(in));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // Counts the lines of the error text, so a second message, such as one from a library,
        // would fail the case.
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("rawfax: " + in + ": " + c.problem), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace rawfax::test
