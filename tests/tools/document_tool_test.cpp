// Whole documents: every page of a multi-page fax TIFF decoded, picked,
// converted and re-coded, with libtiff (tifftopnm, tiffsplit, tiffinfo) and
// netpbm as the oracles, on documents made by Ghostscript and tiffcp.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Each name here must hold exactly three pages: DecodesEveryPageAsLibtiffDoes asserts three split
// images for every entry and no fourth page file, so a document of another length cannot join the
// list without changing that test.
const char* const kDocuments[] = {"gs-g3.tif", "gs-g3-2d.tif", "gs-g4.tif", "tiffcp-mr-lsb-strips.tif",
                                  "tiffcp-schemes-mixed.tif"};

// The name may also be a file that is no fax document, such as the PNG ramps; it is joined to the
// folder as it stands.
std::string Document(const std::string& name) { return DataPath("documents/" + name); }

// The file's bytes as text, for comparing outputs whole.
std::string Contents(const std::string& path) { return Text(ReadFileBytes(path)); }

// libtiff's decode of every page, as one multi-image PBM.
std::string Libtiff(const ToolDir& dir, const std::string& tiff) {
    const std::string out = dir.File("libtiff.pbm");
    // Standard output is the PBM itself and goes to the file, while tifftopnm's remarks are
    // dropped. The check below is an EXPECT because gtest's ASSERT macros return without a value
    // and cannot stand in a function that returns one.
    const ToolRun run = RunCommand("tifftopnm " + Q(tiff) + " 2>/dev/null >" + Q(out));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string bytes = Contents(out);
    // The scratch file goes once its bytes are in memory, so a test's folder does not keep a file
    // the tool did not write.
    std::remove(out.c_str());
    return bytes;
}

// The exit code is not looked at: if tiffinfo fails, the text comes back empty or short, and the
// callers' counts and searches fail on it, most of them printing it.
std::string TiffInfo(const std::string& tiff) { return RunCommand("tiffinfo " + Q(tiff) + " 2>/dev/null").output; }

// PBM packs eight pixels to a byte, the leftmost in the high bit, with 1 for black. Pixel x = 10
// is in byte 1 of its row under the mask 0x80 >> 2 = 0x20. Nothing checks x and y, so callers
// assert the image's size first.
bool Black(const Image& image, int32_t x, int32_t y) {
    return (image.pixels[static_cast<size_t>(y) * image.bytesPerRow() + x / 8] & (0x80 >> (x % 8))) != 0;
}

// The search goes on one character after each match's start, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One PBM image's bytes a page, split as netpbm's pnmsplit splits them.
std::vector<std::string> SplitPbm(const ToolDir& dir, const std::string& multi) {
    // The %d is for pnmsplit, which puts the image's number there, counting from 0; the loop below
    // looks for the same names.
    const std::string pattern = dir.File("split-%d.pbm");
    EXPECT_EQ(RunCommand("pnmsplit " + Q(multi) + " " + Q(pattern) + " 2>/dev/null").exitCode, 0);
    std::vector<std::string> pages;
    // The loop ends at the first number with no file, so the page count comes from what pnmsplit
    // wrote. Each piece is removed after reading; left in place, it would be taken for a page by a
    // later call in the same folder that splits fewer images.
    for (int i = 0; FileExists(dir.File("split-" + std::to_string(i) + ".pbm")); ++i) {
        const std::string name = dir.File("split-" + std::to_string(i) + ".pbm");
        pages.push_back(Contents(name));
        std::remove(name.c_str());
    }
    return pages;
}

// This works in two steps: the tool's multi-image PBM must equal libtiff's byte for byte, and only
// then is it split to check the files written one a page. The page files are thereby held against
// libtiff as well.
TEST(DocumentTool, DecodesEveryPageAsLibtiffDoes) {
    for (const char* name : kDocuments) {
        SCOPED_TRACE(name);
        ToolDir dir;
        const std::string expected = Libtiff(dir, Document(name));
        const Outcome multi = dir.Run("decode " + Q(Document(name)) + " " + Q(dir.File("all.pbm")));
        ASSERT_EQ(multi.exitCode, 0) << multi.err;
        EXPECT_EQ(multi.err, "");
        EXPECT_EQ(Contents(dir.File("all.pbm")), expected);
        // One file a page, numbered from 1, is the same pages netpbm splits.
        const Outcome each = dir.Run("decode " + Q(Document(name)) + " " + Q(dir.File("page%03d.pbm")));
        ASSERT_EQ(each.exitCode, 0) << each.err;
        const std::vector<std::string> pages = SplitPbm(dir, dir.File("all.pbm"));
        // This must stop the test, since the names built below put a single digit after "page00"
        // and match %03d only up to page 9.
        ASSERT_EQ(pages.size(), 3u);
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(Contents(dir.File("page00" + std::to_string(i + 1) + ".pbm")), pages[i]) << i;
        // A missing page fails the comparisons above, but an extra one would go unnoticed without
        // this line.
        EXPECT_FALSE(FileExists(dir.File("page004.pbm")));
    }
}

// The expected pages are cut out by tiffsplit before anything is decoded, so neither the page
// selection nor the decoding is checked against the tool itself.
TEST(DocumentTool, PicksPagesAsTiffsplitSplitsThem) {
    ToolDir dir;
    const std::string doc = Document("tiffcp-schemes-mixed.tif");
    // tiffsplit writes beside its working directory when given a bare prefix, hence the cd; the
    // document's path has to hold from there too. It names the pieces aaa, aab, aac in page order.
    ASSERT_EQ(RunCommand("cd " + Q(dir.File("")) + " && tiffsplit " + Q(doc) + " part-").exitCode, 0);
    std::vector<std::string> libtiff;
    for (const char* part : {"part-aaa.tif", "part-aab.tif", "part-aac.tif"})
        libtiff.push_back(Libtiff(dir, dir.File(part)));
    struct Case {
        const char* pages;
        std::vector<int> expected;  // 0-based
    };
    // Selected pages come out in document order, not in the order asked: "3,1" gives pages 1 and
    // 3. An open range such as "2-" runs to the last page.
    const Case cases[] = {
        {"2", {1}}, {"2-3", {1, 2}}, {"1,3", {0, 2}}, {"2-", {1, 2}}, {"3,1", {0, 2}}, {"1-3", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        const Outcome run = dir.Run(std::string("decode --page ") + c.pages + " " + Q(doc) + " " + Q(dir.File("p.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string expected;
        // A multi-image PBM is its images one after another with nothing between, so joining the
        // single pages' bytes gives the file expected.
        for (int i : c.expected) expected += libtiff[static_cast<size_t>(i)];
        EXPECT_EQ(Contents(dir.File("p.pbm")), expected);
    }
}

// Two kinds of mistake are kept apart. A list that is malformed in itself is a usage error, exit
// 2; a well-formed list that asks for pages the document does not have exits 1 and states how many
// there are.
TEST(DocumentTool, PageNumbersThatAreWrong) {
    ToolDir dir;
    const std::string doc = Q(Document("gs-g4.tif"));
    for (const char* bad : {"0", "3-2", "x", "", "1,", "-2", "2-x"}) {
        SCOPED_TRACE(bad);
        // The quotes keep the empty case an argument of its own; without them the shell would drop
        // it and --page would take the document's path as its value.
        const Outcome run = dir.Run(std::string("decode --page '") + bad + "' " + doc + " " + Q(dir.File("p.pbm")));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("--page needs page numbers"), std::string::npos) << run.err;
    }
    // "2-7" starts inside the document and ends past it. It is refused like the others, not
    // shortened to pages 2 and 3.
    for (const char* past : {"4", "2-7", "5-"}) {
        SCOPED_TRACE(past);
        // With one file a page, a run that wrote page 2 before noticing that page 4 is missing
        // would leave p2.pbm for the check at the end to find.
        const Outcome run = dir.Run(std::string("decode --page ") + past + " " + doc + " " + Q(dir.File("p%d.pbm")));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("is past the end; the document has 3 pages"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(dir.Names().empty());
}

// tiffcp's job: every scheme into every scheme, with re-stripping, fill
// order and photometric, page order and resolution kept.
TEST(DocumentTool, ConvertsBetweenSchemesAsTiffcpWould) {
    struct Case {
        const char* options;
        std::vector<std::string> tags;  // in tiffinfo's words, once a page
    };
    // G4, mmr and MH are further spellings --format must accept. The combined cases check that
    // strip length, fill order and photometric hold together with a scheme and not only one at a
    // time.
    const Case cases[] = {
        {"--format g3", {"Compression Scheme: CCITT Group 3", "Group 3 Options: EOL padding (4 = 0x4)"}},
        {"--format g3-2d", {"Group 3 Options: 2-d encoding+EOL padding (5 = 0x5)"}},
        {"--format g4", {"Compression Scheme: CCITT Group 4"}},
        {"--format G4 --rows-per-strip 64", {"Rows/Strip: 64", "Compression Scheme: CCITT Group 4"}},
        {"--format g3 --lsb-first", {"FillOrder: lsb-to-msb"}},
        {"--format mmr --min-is-black", {"Photometric Interpretation: min-is-black"}},
        {"--format MH --rows-per-strip 7 --lsb-first --min-is-black", {"Rows/Strip: 7", "FillOrder: lsb-to-msb"}},
    };
    for (const char* name : {"gs-g4.tif", "tiffcp-mr-lsb-strips.tif"}) {
        ToolDir dir;
        // One reference serves every case, because the options change how the pixels are stored
        // and not what they show; even with --min-is-black, tifftopnm must give the same PBM.
        const std::string expected = Libtiff(dir, Document(name));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.options);
            const std::string out = dir.File("out.tif");
            const Outcome run = dir.Run(std::string("convert ") + c.options + " " + Q(Document(name)) + " " + Q(out));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(Libtiff(dir, out), expected);
            const std::string info = TiffInfo(out);
            for (const std::string& tag : c.tags) EXPECT_EQ(Count(info, tag), 3u) << tag << "\n" << info;
            EXPECT_EQ(Count(info, "Resolution: 204, 196 pixels/inch"), 3u) << info;
            EXPECT_EQ(Count(info, "Subfile Type: multi-page document"), 3u) << info;
            // tiffinfo prints a page's number from 0 and then the total, so each of these lines
            // belongs to one page and is counted once, where the tags above occur three times.
            for (const char* page : {"Page Number: 0-3", "Page Number: 1-3", "Page Number: 2-3"})
                EXPECT_EQ(Count(info, page), 1u) << page << "\n" << info;
        }
    }
}

// With no --format, the output has to follow each page's own scheme, which takes a document that
// mixes them: a single scheme for the whole file would pass unnoticed on the others.
TEST(DocumentTool, ConvertKeepsEachPagesSchemeUnlessTold) {
    ToolDir dir;
    const std::string doc = Document("tiffcp-schemes-mixed.tif");
    const Outcome run = dir.Run("convert " + Q(doc) + " " + Q(dir.File("kept.tif")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string info = TiffInfo(dir.File("kept.tif"));
    // The text before the first mention of Group 4 holds the headings of the directories up to and
    // including its own, so two headings there put the MMR page second.
    const size_t g4 = info.find("CCITT Group 4");
    ASSERT_NE(g4, std::string::npos) << info;
    // The second of the three directories is the MMR one, as in the input.
    EXPECT_EQ(Count(info.substr(0, g4), "TIFF Directory"), 2u) << info;
    // The other two pages stay Group 3. This does not tell one-dimensional from two-dimensional
    // coding, and the line "Group 3 Options" is not counted, as it lacks the word CCITT.
    EXPECT_EQ(Count(info, "CCITT Group 3"), 2u);
    EXPECT_EQ(Libtiff(dir, dir.File("kept.tif")), Libtiff(dir, doc));
}

// Raw streams, PBM and PNG in, every writer out, and back: the pages
// survive every path.
TEST(DocumentTool, ConvertsBetweenEveryKindOfFile) {
    ToolDir dir;
    const std::string doc = Document("gs-g3-2d.tif");
    const std::string pages = Libtiff(dir, doc);
    struct Step {
        const char* from;  // a name in the folder, or "doc"
        const char* options;
        const char* to;
    };
    // The order matters: later steps read what earlier ones wrote. from-png.tif needs the PNG
    // pages of the second step, again.pbm needs from-png.tif, and mr.tif needs from-pbm.tif, so a
    // failing step ends the test.
    const Step steps[] = {
        {"doc", "", "all.pbm"},
        {"doc", "", "png%d.png"},
        {"png%d.png", "--format g4", "from-png.tif"},
        {"all.pbm", "--format g3", "from-pbm.tif"},
        {"doc", "--format g4", "raw.g4"},
        {"from-png.tif", "", "again.pbm"},
        {"from-pbm.tif", "--format g3-2d", "mr.tif"},
        {"first.g3", "--input-format g3", "from-raw.tif"},
    };
    // The raw stream for the last step is made here with page 1 alone, which is why from-raw.tif
    // is compared below with the first split image and not with all pages.
    ASSERT_EQ(dir.Run("convert --format g3 --page 1 " + Q(doc) + " " + Q(dir.File("first.g3"))).exitCode, 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.from) + " -> " + s.to);
        const std::string from = std::string(s.from) == "doc" ? doc : dir.File(s.from);
        const Outcome run = dir.Run(std::string("convert ") + s.options + " " + Q(from) + " " + Q(dir.File(s.to)));
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_EQ(Contents(dir.File("all.pbm")), pages);
    EXPECT_EQ(Contents(dir.File("again.pbm")), pages);
    for (const char* tiff : {"from-png.tif", "from-pbm.tif", "mr.tif"}) EXPECT_EQ(Libtiff(dir, dir.File(tiff)), pages) << tiff;
    EXPECT_EQ(Libtiff(dir, dir.File("from-raw.tif")), SplitPbm(dir, dir.File("all.pbm")).at(0));
    // Concatenated MMR streams: each page's stream ends in its EOFB, and the
    // raw stream decodes to its pages, one after another.
    const std::string raw = Contents(dir.File("raw.g4"));
    // EOFB is two EOL codes, 24 bits that read 00 10 01 in hex. The length has to be given, since
    // the string starts with a zero byte and would otherwise be empty. The search goes by whole
    // bytes, so it counts only markers that start on a byte boundary.
    EXPECT_EQ(Count(raw, std::string("\x00\x10\x01", 3)), 3u);
    const Outcome every = dir.Run("decode --format g4 --width 1728 " + Q(dir.File("raw.g4")) + " " +
                                  Q(dir.File("every.pbm")));
    ASSERT_EQ(every.exitCode, 0) << every.err;
    EXPECT_EQ(every.err, "");
    EXPECT_EQ(Contents(dir.File("every.pbm")), pages);
    // Page selection must work on a raw stream as well, where the only borders between pages are
    // the end markers inside the data.
    const Outcome first = dir.Run("decode --page 1 --format g4 --width 1728 " + Q(dir.File("raw.g4")) + " " +
                                  Q(dir.File("first.pbm")));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Contents(dir.File("first.pbm")), SplitPbm(dir, dir.File("all.pbm"))[0]);
}

// The same three pages are handed over as one multi-image PBM, as a numbered pattern, as separate
// files of mixed formats and on standard input. Each way must give the same TIFF pages, the last
// argument being the output.
TEST(DocumentTool, EncodeTakesSeveralPagesInOneOfManyWays) {
    ToolDir dir;
    const std::string doc = Document("gs-g4.tif");
    ASSERT_EQ(dir.Run("decode " + Q(doc) + " " + Q(dir.File("all.pbm"))).exitCode, 0);
    ASSERT_EQ(dir.Run("decode " + Q(doc) + " " + Q(dir.File("p%d.pbm"))).exitCode, 0);
    ASSERT_EQ(dir.Run("decode " + Q(doc) + " " + Q(dir.File("p%d.png"))).exitCode, 0);
    // The reference is the tool's own decode; DecodesEveryPageAsLibtiffDoes ties that decode of
    // this document to libtiff's.
    const std::string pages = Contents(dir.File("all.pbm"));
    const std::string inputs[] = {
        Q(dir.File("all.pbm")),
        Q(dir.File("p%d.pbm")),
        Q(dir.File("p1.pbm")) + " " + Q(dir.File("p2.png")) + " " + Q(dir.File("p3.pbm")),
        "-",
    };
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        // The second argument names the file fed to standard input; it stays empty for the inputs
        // given by name.
        const Outcome run = dir.Run("encode --format g3 " + in + " " + Q(dir.File("out.tif")),
                                    in == "-" ? dir.File("all.pbm") : "");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Libtiff(dir, dir.File("out.tif")), pages);
        EXPECT_EQ(Count(TiffInfo(dir.File("out.tif")), "Compression Scheme: CCITT Group 3"), 3u);
    }
}

// A PNG's pHYs and a TIFF's tags carry the resolution; the fax mode only
// stands in when nothing gives one.
TEST(DocumentTool, TheResolutionGoesAlong) {
    struct Case {
        const char* source;        // a document, or a PBM
        const char* options;
        const char* tiffResolution;  // tiffinfo's line for the round trip
    };
    // pHYs holds whole pixels a metre. 80 x 77 a centimetre fits exactly as 8000 x 7700 and
    // returns as 203.2 x 195.58 dpi, but 204 dpi is about 8031.5 a metre, so getting 204 back also
    // checks the rounding on the way. --yres alone replaces one axis and leaves the other as the
    // file has it.
    const Case cases[] = {
        {"gs-g4.tif", "", "Resolution: 204, 196 pixels/inch"},
        {"unit-none.tif", "", "Resolution: 2, 1 (unitless)"},
        {"unit-cm.tif", "", "Resolution: 203.2, 195.58 pixels/inch"},
        {"pbm", "", "Resolution: 200, 200 pixels/inch"},
        {"pbm", "--xres 300 --yres 150", "Resolution: 300, 150 pixels/inch"},
        {"gs-g4.tif", "--yres 98", "Resolution: 204, 98 pixels/inch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.options);
        ToolDir dir;
        std::string source = Document(c.source);
        // "pbm" is not a document's name but asks for a page made on the spot, in a format with no
        // field for a resolution, so the options or the default must supply one.
        if (std::string(c.source) == "pbm") {
            source = dir.File("page.pbm");
            ASSERT_EQ(dir.Run("decode --page 1 " + Q(Document("gs-g4.tif")) + " " + Q(source)).exitCode, 0);
        }
        // Through a PNG page and back into a TIFF.
        ASSERT_EQ(dir.Run(std::string("convert --page 1 ") + c.options + " " + Q(source) + " " + Q(dir.File("p.png")))
                      .exitCode,
                  0);
        // The options were given on the first leg only. This run has nothing but the PNG to take
        // the resolution from.
        const Outcome back = dir.Run("convert --format g4 " + Q(dir.File("p.png")) + " " + Q(dir.File("back.tif")));
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_NE(TiffInfo(dir.File("back.tif")).find(c.tiffResolution), std::string::npos)
            << TiffInfo(dir.File("back.tif"));
    }
}

TEST(DocumentTool, InfoSaysWhereTheResolutionComesFrom) {
    struct Case {
        const char* file;
        const char* line;
    };
    // The centimetre case must show both the file's own figures and the converted ones: 80 x 2.54
    // = 203.2 and 77 x 2.54 = 195.58.
    const Case cases[] = {
        {"documents/gs-g4.tif", "resolution:  204 x 196 dpi, from the file's tags"},
        {"documents/unit-none.tif",
         "resolution:  2 x 1 (no unit: an aspect ratio only), from the file's tags (ResolutionUnit none)"},
        {"documents/unit-cm.tif",
         "resolution:  80 x 77 dots per centimetre (203.2 x 195.58 dpi), from the file's tags"},
        {"generated/strokes.g4.tiles.tif", "resolution:  none in the file; taken as 200 x 200 dpi, the fax mode's"},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = dir.Run("info " + Q(DataPath(c.file)));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        // Whole lines are compared, so wording, column spacing and line end all count, not just
        // the figures.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << run.out;
    }
    // Without a unit the numbers are only a ratio, so "dpi" may not turn up anywhere in the
    // listing, not even outside the resolution line.
    EXPECT_EQ(Count(dir.Run("info " + Q(DataPath("documents/unit-none.tif"))).out, "dpi"), 0u);
    const Outcome pages = dir.Run("info " + Q(Document("tiffcp-schemes-mixed.tif")));
    // The colon keeps the "pages:" line out of this count, so 3 is the number of page sections.
    EXPECT_EQ(Count(pages.out, "page:        "), 3u);
    EXPECT_EQ(Count(pages.out, "scheme:      MMR"), 1u);
    EXPECT_NE(pages.out.find("pages:       3\n"), std::string::npos);
}

// The pages of a document are read one after another through one handle:
// what info says of each page is what it says of that page as a file of its
// own, whatever the pages before it held (schemes, bit orders, layouts).
TEST(DocumentTool, InfoDescribesEachPageAsItsOwnFileWould) {
    ToolDir dir;
    const std::string doc = Document("tiffcp-schemes-mixed.tif");
    ASSERT_EQ(RunCommand("cd " + Q(dir.File("")) + " && tiffsplit " + Q(doc) + " part-").exitCode, 0);
    const Outcome all = dir.Run("info " + Q(doc));
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // The listing's page sections, each without its "page:" line.
    std::vector<std::vector<std::string>> sections;
    for (const std::string& line : Lines(all.out)) {
        // rfind with position 0 is a test for a prefix. The "pages:" line does not begin with
        // "page:" and opens no section, and lines before the first section are skipped because
        // there is nothing to add them to.
        if (line.rfind("page:", 0) == 0) sections.emplace_back();
        else if (!sections.empty() && !line.empty()) sections.back().push_back(line);
    }
    ASSERT_EQ(sections.size(), 3u) << all.out;
    const char* const parts[] = {"part-aaa.tif", "part-aab.tif", "part-aac.tif"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(parts[i]);
        const Outcome one = dir.Run("info " + Q(dir.File(parts[i])));
        ASSERT_EQ(one.exitCode, 0) << one.err;
        std::vector<std::string> lines = Lines(one.out);
        ASSERT_FALSE(lines.empty());
        // The file names differ by design, so that line is left out of the comparison; blank lines
        // go too, as they were not collected for the sections either.
        lines.erase(lines.begin());  // its "file:" line
        lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
        EXPECT_EQ(sections[i], lines);
    }
}

// Grey and colour pages are thresholded, and the user is told so.
TEST(DocumentTool, PngPagesThatAreNotBilevel) {
    struct Case {
        const char* file;
        const char* options;
        int blackColumns;  // the ramp is dark on the left
    };
    // The ramp is 64 pixels wide and the threshold is a percentage, so 25 blackens 64 x 25 / 100 =
    // 16 columns and 0 blackens none. The 32 columns without the option are what 50 would give.
    const Case cases[] = {
        {"ramp-grey.png", "", 32},
        {"ramp-grey.png", "--threshold 25", 16},
        {"ramp-grey.png", "--threshold 0", 0},
        {"ramp-alpha.png", "", 0},  // its dark half is clear: paper shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        ToolDir dir;
        const Outcome run = dir.Run(std::string("convert ") + c.options + " " + Q(Document(c.file)) + " " +
                                    Q(dir.File("out.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("warning: a grey or colour image"), std::string::npos) << run.err;
        const Image image = ReadPbmFile(dir.File("out.pbm"));
        // The size is asserted before the pixels are read, because Black does not check its
        // coordinates.
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 4);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                EXPECT_EQ(Black(image, x, y), x < c.blackColumns) << x << "," << y;
    }
    ToolDir dir;
    const Outcome colour = dir.Run("convert " + Q(Document("ramp-colour.png")) + " " + Q(dir.File("c.pbm")));
    ASSERT_EQ(colour.exitCode, 0) << colour.err;
    const Image image = ReadPbmFile(dir.File("c.pbm"));
    // Only the two ends of the colour ramp are checked, the dark left and the light right, so the
    // test does not fix how the colours are weighed in between.
    EXPECT_TRUE(Black(image, 0, 0));
    EXPECT_FALSE(Black(image, 63, 0));
    // A 1-bit PNG is taken as it is, with no word said.
    ASSERT_EQ(dir.Run("decode " + Q(Document("gs-g4.tif")) + " --page 2 " + Q(dir.File("bilevel.png"))).exitCode, 0);
    const Outcome bilevel = dir.Run("convert " + Q(dir.File("bilevel.png")) + " " + Q(dir.File("b.pbm")));
    EXPECT_EQ(bilevel.err, "");
    const std::string all = dir.Put("all.pbm", Bytes(Libtiff(dir, Document("gs-g4.tif"))));
    // Page 2 is index 1. The expected bytes come from libtiff's decode, put back into the folder
    // because SplitPbm works on a file.
    EXPECT_EQ(Contents(dir.File("b.pbm")), SplitPbm(dir, all).at(1));
}

// Any -j gives the bytes of -j 1: pages are written in order.
TEST(DocumentToolThreads, AnyThreadCountWritesTheSameBytes) {
    ToolDir dir;
    const std::string doc = Q(Document("tiffcp-schemes-mixed.tif"));
    struct Job {
        const char* command;
        std::string rest;
    };
    // The jobs cover the kinds of output: one file a page, one multi-image file, a TIFF in short
    // strips, joined raw streams, and a TIFF encoded from two separate inputs.
    const Job jobs[] = {
        {"decode", doc + " " + Q(dir.File("p%d.png"))},
        {"decode", doc + " " + Q(dir.File("all.pbm"))},
        {"convert --format g3 --rows-per-strip 50", doc + " " + Q(dir.File("out.tif"))},
        {"convert --format g4", doc + " " + Q(dir.File("out.g4"))},
        {"encode --format g3-2d", Q(DataPath("generated/checker.pbm")) + " " + doc.substr(0, 0) +
                                      Q(DataPath("generated/strokes.pbm")) + " " + Q(dir.File("e.tif"))},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.command);
        std::vector<std::string> outputs;
        // The first entry, -j 1, is the reference for the rest; the empty one leaves the thread
        // count to the tool.
        for (const char* threads : {"-j 1", "-j 2", "-j 3", "-j 16", ""}) {
            const Outcome ran = dir.Run(std::string(job.command) + " " + threads + " " + job.rest);
            ASSERT_EQ(ran.exitCode, 0) << ran.err;
            std::string all;
            // Names go into the comparison with the contents, so a missing, extra or misnamed file
            // shows as well as a changed byte.
            for (const std::string& name : dir.Names()) all += name + ":" + Contents(dir.File(name));
            outputs.push_back(all);
            // The folder is emptied before the next run. A file left over would otherwise be
            // counted as that run's output and could hide that it wrote nothing.
            for (const std::string& name : dir.Names()) std::remove(dir.File(name).c_str());
        }
        for (size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << i;
    }
}

// A bad page anywhere is one line, exit 1, and not one file written, not
// even the pages before it. (Page 2 has a compression no decoder knows.)
TEST(DocumentTool, ABadPageLeavesNothingBehind) {
    const std::string bad = Q(Document("unreadable-page-2.tif"));
    // These are snprintf patterns: the first %s is the quoted input, the second the quoted folder,
    // and %%03d reaches the tool as %03d. They cover numbered files, one PBM, a TIFF, and a single
    // thread.
    const char* commands[] = {"decode %s %s/p%%03d.png", "decode %s %s/all.pbm", "convert --format g4 %s %s/out.tif",
                              "decode -j 1 %s %s/p%%d.pbm"};
    for (const char* pattern : commands) {
        SCOPED_TRACE(pattern);
        ToolDir dir;
        char command[512];
        // The folder is quoted by itself and the shell joins it to the unquoted rest of the name.
        // The buffer takes 511 characters, so both paths have to fit in that with the options.
        std::snprintf(command, sizeof command, pattern, bad.c_str(), Q(dir.File("")).c_str());
        const Outcome run = dir.Run(command);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("page 2: TIFF compression code 65000 cannot be decoded"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.Names().empty());
    }
}

// A raw output may have any name that is no other format's: --format says
// what it holds.
TEST(DocumentTool, ARawOutputMayHaveAnyName) {
    ToolDir dir;
    const std::string doc = Q(Document("gs-g4.tif"));
    const std::string pbm = Q(dir.Put("in.pbm", PbmBytes(BlankImage(16, 2))));
    ASSERT_EQ(dir.Run("decode " + doc + " " + Q(dir.File("pages.pbm"))).exitCode, 0);
    // Each name is written twice, first with an MR stream and then with MMR over it. Only the
    // second is decoded, so out.g3-2d ends up holding Group 4: the name has no say in the coding.
    for (const char* name : {"out.g3-2d", "out.mr", "out.stream", "out"}) {
        SCOPED_TRACE(name);
        const Outcome encoded = dir.Run("encode --format g3-2d " + pbm + " " + Q(dir.File(name)));
        EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
        const Outcome converted = dir.Run("convert --format g4 " + doc + " " + Q(dir.File(name)));
        EXPECT_EQ(converted.exitCode, 0) << converted.err;
        // No --width is given although the pages are 1728 pixels wide, so the comparison below
        // also relies on the width the tool takes by itself. The .bitmap output must hold the same
        // bytes as the .pbm one.
        const Outcome back = dir.Run("decode --format g4 " + Q(dir.File(name)) + " " + Q(dir.File("back.bitmap")));
        EXPECT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(Contents(dir.File("back.bitmap")), Contents(dir.File("pages.pbm")));
    }
}

TEST(DocumentTool, OutputNamesTheToolCannotWriteAreUsageErrors) {
    ToolDir dir;
    const std::string doc = Q(Document("gs-g4.tif"));
    const std::string pbm = Q(dir.Put("in.pbm", PbmBytes(BlankImage(16, 2))));
    struct Case {
        std::string arguments;
        const char* problem;
    };
    // All of these exit 2, even the three-page PNG case, which depends on the document's contents.
    // A PBM input needs --format for fax output because it has no scheme of its own to keep,
    // unlike the TIFF pages in ConvertKeepsEachPagesSchemeUnlessTold.
    const Case cases[] = {
        {"decode " + doc + " " + Q(dir.File("out.jpg")), "cannot write"},
        {"decode " + doc + " " + Q(dir.File("out.tif")), "decode writes .pbm or .png"},
        {"decode " + doc + " " + Q(dir.File("out.png")), "has 3 pages and a PNG file holds one"},
        {"encode --format g4 " + pbm + " " + Q(dir.File("out.png")), "encode writes a TIFF file"},
        {"convert " + doc + " " + Q(dir.File("out.bmp")), "cannot write"},
        {"convert " + pbm + " " + Q(dir.File("out.g4")), "needs --format"},
        {"convert " + pbm + " " + Q(dir.File("out.tif")), "needs --format"},
        {"convert --rows-per-strip 8 " + doc + " " + Q(dir.File("out.pbm")), "need TIFF output"},
        {"decode -j x " + doc + " " + Q(dir.File("out.pbm")), "-j needs a number"},
        {"convert --threshold 101 " + pbm + " " + Q(dir.File("out.pbm")), "--threshold is a percentage"},
        {"encode --format g4 " + pbm + " " + Q(dir.File("missing.pbm")) + " " + Q(dir.File("out.tif")),
         "no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = dir.Run(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    }

    // The input put there at the start is the only file left, so no refused command created its
    // output first.
    EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm"}));
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// --no-rtc leaves out the end-of-page marker and nothing else: the rows
// decode the same when the height is told.
TEST(DocumentTool, StreamsWithoutTheirEndOfPage) {
    ToolDir dir;
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(Document("gs-g4.tif")) + " " + Q(dir.File("page.pbm"))).exitCode, 0);
    struct Case {
        const char* format;
        size_t markerBytes;  // at most, fill and all
    };
    // EOFB is 24 bits, exactly 3 bytes. RTC is six EOLs: 72 bits or 9 bytes in MH, and 78 bits
    // with the tag bits in MR, which touches 10 bytes; 12 leaves room for fill.
    const Case cases[] = {{"g3", 12}, {"g3-2d", 12}, {"g4", 3}};
    for (const Case& c : cases)
        for (const char* order : {"", " --lsb-first"}) {
            SCOPED_TRACE(std::string(c.format) + order);
            const std::string with = dir.File("with.raw"), without = dir.File("without.raw");
            const std::string encode = std::string("encode --format ") + c.format + order + " ";
            ASSERT_EQ(dir.Run(encode + Q(dir.File("page.pbm")) + " " + Q(with)).exitCode, 0);
            ASSERT_EQ(dir.Run(encode + "--no-rtc " + Q(dir.File("page.pbm")) + " " + Q(without)).exitCode, 0);
            const std::vector<uint8_t> full = ReadFileBytes(with), cut = ReadFileBytes(without);
            ASSERT_LT(cut.size(), full.size());
            EXPECT_LE(full.size() - cut.size(), c.markerBytes);
            // The last byte of the shorter stream is left out: its spare bits are padding there,
            // while in the full stream they may already belong to the marker. Everything before it
            // must be the same.
            EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, full.begin()));
            // With no end marker the stream does not say where the page stops, so the page's 400
            // rows are told, and the decode must then pass without a warning.
            const Outcome run = dir.Run(std::string("decode --height 400 --format ") + c.format + order + " " +
                                        Q(without) + " " + Q(dir.File("back.pbm")));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(Contents(dir.File("back.pbm")), Contents(dir.File("page.pbm")));
        }
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// The tag bit after each EOL of an MR stream (1: a one-dimensional row),
// the RTC's six included. No code but EOL holds eleven zeros in a row.
std::vector<int> TagBits(const std::vector<uint8_t>& stream) {
    std::vector<int> tags;
    int zeros = 0;
    const size_t bits = stream.size() * 8;
    for (size_t i = 0; i < bits; ++i) {
        const bool one = (stream[i / 8] >> (7 - i % 8)) & 1;
        if (!one) {
            ++zeros;
            continue;
        }
        // A run of eleven or more zeros ended by a 1 is an EOL; more than eleven occur when fill
        // comes before it. For the bytes 00 18 the 1 is bit 11 and the tag, bit 12, is 1, giving
        // {1}. An EOL that ends the stream has no tag bit and is skipped.
        if (zeros >= 11 && i + 1 < bits) tags.push_back((stream[(i + 1) / 8] >> (7 - (i + 1) % 8)) & 1);
        zeros = 0;
    }
    return tags;
}

// MR's K and MMR's byte alignment, against libtiff's fax2tiff (which reads
// any K) and Ghostscript's CCITTFaxDecode with EncodedByteAlign.
TEST(DocumentTool, KFactorAndByteAlignment) {
    ToolDir dir;
    const std::string page = dir.File("page.pbm");
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(Document("gs-g4.tif")) + " " + Q(page)).exitCode, 0);
    // The extremes count as much as the usual values: K = 1 makes every row one-dimensional, and K
    // = 400 leaves only the first of the page's 400 rows so.
    for (int k : {1, 2, 4, 9, 400}) {
        SCOPED_TRACE(k);
        const std::string stream = dir.File("k.g3");
        const Outcome run = dir.Run("encode --format g3-2d --k " + std::to_string(k) + " " + Q(page) + " " + Q(stream));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<int> tags = TagBits(ReadFileBytes(stream));
        // 400 rows and the six EOLs of the RTC make 406. The assertion also guards the indexing by
        // row below.
        ASSERT_EQ(tags.size(), 406u);
        // The first row of each group of K is one-dimensional: with K = 4 these are rows 0, 4, 8
        // and so on.
        for (size_t row = 0; row < 400; ++row) EXPECT_EQ(tags[row], row % static_cast<size_t>(k) == 0 ? 1 : 0) << row;
        // -2 tells fax2tiff the input is two-dimensional and -M that the high bit comes first.
        // pamcut keeps the page's 400 rows, so rows read from the end marker would not disturb the
        // comparison.
        const ToolRun libtiff = RunCommand("fax2tiff -2 -M -o " + Q(dir.File("k.tif")) + " " + Q(stream) +
                                           " && tifftopnm " + Q(dir.File("k.tif")) + " 2>/dev/null | pamcut -height 400 >" +
                                           Q(dir.File("k.pbm")));
        ASSERT_EQ(libtiff.exitCode, 0) << libtiff.output;
        EXPECT_EQ(Contents(dir.File("k.pbm")), Contents(page));
    }
    // The skip comes after the K checks, which need no Ghostscript; only the byte alignment goes
    // untested where it is missing.
    if (RunCommand("command -v gs").exitCode != 0) GTEST_SKIP() << "Ghostscript is not installed";
    const std::string aligned = dir.File("aligned.g4"), rows = dir.File("rows.raw");
    ASSERT_EQ(dir.Run("encode --format g4 --byte-align " + Q(page) + " " + Q(aligned)).exitCode, 0);
    // K -1 selects Group 4, and BlackIs1 makes the filter give 1 for black as PBM does. The loop
    // writes each buffer before testing for the end, so the last, partly filled one is kept. The
    // paths stand in PostScript strings and may not hold unbalanced parentheses or backslashes.
    const std::string program = "/in (" + aligned + ") (r) file << /K -1 /Columns 1728 /Rows 400 "
                                "/EncodedByteAlign true /BlackIs1 true >> /CCITTFaxDecode filter def "
                                "/out (" + rows + ") (w) file def /buf 4096 string def "
                                "{ in buf readstring exch out exch writestring not { exit } if } loop out closefile";
    // -dNOSAFER lets the program open its two files by path, and -dBATCH makes Ghostscript exit
    // instead of waiting for input.
    const ToolRun gs = RunCommand("gs -q -dNOSAFER -dBATCH -dNODISPLAY -c " + Q(program));
    ASSERT_EQ(gs.exitCode, 0) << gs.output;
    const std::string pbm = Contents(page);
    // Ghostscript writes bare rows, so the PBM's header is skipped by counting from the end: 1728
    // / 8 = 216 bytes a row, times 400 rows.
    EXPECT_EQ(Contents(rows), pbm.substr(pbm.size() - 216 * 400));
    ASSERT_EQ(dir.Run("encode --format g4 " + Q(page) + " " + Q(dir.File("page.g4"))).exitCode, 0);
    // Padding rows to whole bytes makes the stream longer, which shows that --byte-align had an
    // effect and was not silently ignored.
    EXPECT_GT(ReadFileBytes(aligned).size(), ReadFileBytes(dir.File("page.g4")).size());
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// Damage is named on every path, the page pipeline's as the single page's.
TEST(DocumentTool, DamageIsNamedThroughThePipelineToo) {
    ToolDir dir;
    const std::string damaged = Q(DataPath("damaged/short_first_strip.g3_2d.tif"));
    const Outcome single = dir.Run("decode " + damaged + " " + Q(dir.File("single.pbm")));
    ASSERT_EQ(single.exitCode, 0) << single.err;
    ASSERT_NE(single.err.find("warning: 5 of 40 rows are damaged: rows 5\u20139 (in strip 0; "), std::string::npos)
        << single.err;
    for (const char* options : {"--page 1 ", "-j 2 ", ""}) {
        SCOPED_TRACE(options);
        // The run without options writes a PNG, since with a PBM it would only repeat the single
        // run above.
        const std::string out = std::string(options).empty() ? "p.png" : "p.pbm";
        const Outcome run = dir.Run(std::string("decode ") + options + damaged + " " + Q(dir.File(out)));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The whole text must match, so the warning may not mention the output's name, the page or
        // the thread count, which differ between the runs.
        EXPECT_EQ(run.err, single.err);
    }
    // p.pbm was written by both the --page 1 and the -j 2 runs; what is compared here is the later
    // one's.
    EXPECT_EQ(Contents(dir.File("p.pbm")), Contents(dir.File("single.pbm")));
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// --strict holds for pages as for one page: damage is an error, and no page
// is written.
TEST(DocumentTool, StrictRefusesDamagedPages) {
    ToolDir dir;
    const std::string damaged = Q(DataPath("damaged/short_first_strip.g3_2d.tif"));
    // The outputs are a numbered pattern, a single PNG and a PBM, so the refusal is checked for
    // each way of writing a page.
    for (const char* out : {"p%d.png", "p.png", "p.pbm"}) {
        SCOPED_TRACE(out);
        const Outcome run = dir.Run("decode --strict --page 1 " + damaged + " " + Q(dir.File(out)));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("damaged data: 5 of 40 rows are damaged: rows 5\u20139 (in strip 0; "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("no output written (--strict)"), std::string::npos) << run.err;
        // The warning of a lenient run speaks of blank rows in the output; here there is no
        // output, so those words would mislead.
        EXPECT_EQ(run.err.find("left blank"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.Names().empty());
    }
}

}  // namespace
}  // namespace rawfax::test
