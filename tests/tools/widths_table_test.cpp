// Widths from the data: a raw page of any T.4 width, full of text, with a
// white right margin, or nearly white, in MH, MR and MMR, described
// (--format and --width), with its width left out, and left to --format
// auto, gives its exact bitmap or a refusal, never exit 0 with another
// image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

bool Pixel(const Image& image, int32_t x, int32_t y) {
    return (image.pixels[static_cast<size_t>(y) * image.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
}

void SetPixel(Image& image, int32_t x, int32_t y) {
    image.pixels[static_cast<size_t>(y) * image.bytesPerRow() + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
}

// A page `width` wide from the text of `text`: across all of it, across its
// left half only (a white right margin), or one block of it in the middle of
// a white page (a sparse title page).
enum class Layout { kFull, kMargin, kSparse };

Image PageOf(const Image& text, int32_t width, Layout layout) {
    Image page = BlankImage(width, text.height);
    for (int32_t y = 0; y < text.height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            bool black = false;
            switch (layout) {
                case Layout::kFull: black = Pixel(text, x % text.width, y); break;
                case Layout::kMargin: black = x < width / 2 && Pixel(text, x % text.width, y); break;
                case Layout::kSparse:
                    // A block of the page's densest lines (rows 40 to 80, from pixel 300).
                    black = y >= 180 && y < 220 && x >= width / 3 && x < width / 3 + 300 &&
                            Pixel(text, x - width / 3 + 300, y - 140);
                    break;
            }
            if (black) SetPixel(page, x, y);
        }
    return page;
}

const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::kFull: return "full text";
        case Layout::kMargin: return "white right margin";
        case Layout::kSparse: return "sparse title page";
    }
    return "";
}

// Exit 0 with exactly the page (and nothing said but `allowed`), or a
// refusal: exit 1, one line, no output.
void ExpectExactOrRefused(const ToolDir& dir, const Outcome& run, const std::string& out, const Image& page,
                          const std::string& allowed) {
    if (run.exitCode == 0) {
        const Image got = ReadPbmFile(out);
        EXPECT_EQ(got.width, page.width);
        EXPECT_EQ(got.height, page.height);
        EXPECT_EQ(FirstDifferentRow(got, page), -1);
        for (const std::string& line : Lines(run.err)) EXPECT_NE(line.find(allowed), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_FALSE(FileExists(out));
    }
    (void)dir;
}

TEST(WidthsTable, APageOfAnyWidthIsExactOrRefused) {
    ToolDir dir;
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(dir.File("text.pbm"))).exitCode, 0);
    const Image text = ReadPbmFile(dir.File("text.pbm"));
    int refusals = 0, found = 0;
    for (const int32_t width : {1728, 2048, 2432, 864})
        for (const Layout layout : {Layout::kFull, Layout::kMargin, Layout::kSparse}) {
            const Image page = PageOf(text, width, layout);
            const std::string pbm = dir.Put("page.pbm", PbmBytes(page));
            for (const char* format : {"g3", "g3-2d", "g4"}) {
                SCOPED_TRACE(std::string(format) + ", " + std::to_string(width) + ", " + LayoutName(layout));
                const std::string raw = dir.File("page.raw"), out = dir.File("out.pbm");
                ASSERT_EQ(dir.Run(std::string("encode --format ") + format + " " + Q(pbm) + " " + Q(raw)).exitCode, 0);
                // Described: the exact page, without a word.
                const Outcome described = dir.Run(std::string("decode --format ") + format + " --width " +
                                                  std::to_string(width) + " " + Q(raw) + " " + Q(out));
                ASSERT_EQ(described.exitCode, 0) << described.err;
                EXPECT_EQ(described.err, "");
                EXPECT_EQ(ReadPbmFile(out), page);
                std::remove(out.c_str());
                // The width left out: with EOLs the lines say it; without, one
                // width that alone fits, or a refusal.
                const Outcome widthless =
                    dir.Run(std::string("decode --format ") + format + " " + Q(raw) + " " + Q(out));
                if (std::string(format) != "g4") {
                    ASSERT_EQ(widthless.exitCode, 0) << widthless.err;
                    EXPECT_EQ(ReadPbmFile(out), page);
                } else {
                    ExpectExactOrRefused(dir, widthless, out, page, "pixels wide");
                }
                std::remove(out.c_str());
                // Left to auto: the page, saying what it took, or a refusal.
                const Outcome guessed = dir.Run("decode --format auto " + Q(raw) + " " + Q(out));
                ExpectExactOrRefused(dir, guessed, out, page, "taken as ");
                (guessed.exitCode == 0 ? found : refusals) += 1;
                std::remove(out.c_str());
            }
        }
    // Most pages are found; a page that fits several widths is refused.
    EXPECT_GT(found, refusals);
}

// Other encoders' pages: netpbm's pbmtog3 at the page's own width, and
// libtiff's MMR strip taken out of its file (as a PDF holds it).
TEST(WidthsTable, OtherEncodersPagesAreExactOrRefused) {
    ToolDir dir;
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(dir.File("text.pbm"))).exitCode, 0);
    const Image text = ReadPbmFile(dir.File("text.pbm"));
    for (const Layout layout : {Layout::kMargin, Layout::kSparse, Layout::kFull}) {
        SCOPED_TRACE(LayoutName(layout));
        const Image page = PageOf(text, 2432, layout);
        const std::string pbm = dir.Put("page.pbm", PbmBytes(page));
        const std::string mh = dir.File("page.g3"), tif = dir.File("page.tif"), out = dir.File("out.pbm");
        ASSERT_EQ(RunCommand("pbmtog3 -nofixedwidth " + Q(pbm) + " > " + Q(mh) + " 2>/dev/null").exitCode, 0);
        for (const char* options : {"--format g3 ", "--format auto ", ""}) {
            SCOPED_TRACE(options);
            const Outcome run = dir.Run(std::string("decode ") + options + Q(mh) + " " + Q(out));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(ReadPbmFile(out), page);
            std::remove(out.c_str());
        }
        ASSERT_EQ(RunCommand("pnmtotiff -g4 " + Q(pbm) + " > " + Q(tif) + " 2>/dev/null").exitCode, 0);
        // The strip alone: tiffcp keeps it whole in one strip, at offset 8.
        const std::string strip = dir.File("strip.g4");
        ASSERT_EQ(RunCommand("tiffcp -c g4 -r 100000 " + Q(tif) + " " + Q(dir.File("one.tif")) + " && tiffinfo -s " +
                             Q(dir.File("one.tif")) + " > " + Q(dir.File("info.txt")))
                      .exitCode,
                  0);
        const std::string info = Text(ReadFileBytes(dir.File("info.txt")));
        const size_t strips = info.find("1 Strips:");
        ASSERT_NE(strips, std::string::npos) << info;
        const size_t at = info.find("0: [", strips);
        ASSERT_NE(at, std::string::npos) << info;
        const uint64_t offset = std::stoull(info.substr(at + 4));
        const uint64_t count = std::stoull(info.substr(info.find(",", at) + 1));
        const std::vector<uint8_t> all = ReadFileBytes(dir.File("one.tif"));
        ASSERT_LE(offset + count, all.size());
        dir.Put("strip.g4", std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(offset),
                                                 all.begin() + static_cast<std::ptrdiff_t>(offset + count)));
        const Outcome described = dir.Run("decode --format g4 --width 2432 " + Q(strip) + " " + Q(out));
        ASSERT_EQ(described.exitCode, 0) << described.err;
        EXPECT_EQ(ReadPbmFile(out), page);
        std::remove(out.c_str());
        for (const char* options : {"--format g4 ", "--format auto ", ""}) {
            SCOPED_TRACE(options);
            const Outcome run = dir.Run(std::string("decode ") + options + Q(strip) + " " + Q(out));
            ExpectExactOrRefused(dir, run, out, page, *options == '\0' || options[9] == 'a' ? "taken as " : "pixels wide");
            std::remove(out.c_str());
        }
    }
}

}  // namespace
}  // namespace rawfax::test
