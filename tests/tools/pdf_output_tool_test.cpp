// PDF output: fax TIFFs and bitmaps written as PDF by convert and encode,
// checked by qpdf --check, poppler's pdfimages (-list, and -ccitt for the
// bytes passed through), rendered back by Ghostscript and poppler to the
// source bitmap, and read back by rawfax itself.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/pdf_helpers.h"

namespace rawfax::test {
namespace {

std::string Document(const std::string& name) { return DataPath("documents/" + name); }

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The strips of each page of a TIFF file, as tiffinfo lists them, read
// from the file.
std::vector<std::vector<std::vector<uint8_t>>> TiffStrips(const std::string& tiff) {
    // tiffinfo gives offsets from the start of the file, so the whole file is held in memory and
    // the strips are cut from it.
    const std::vector<uint8_t> file = ReadFileBytes(tiff);
    std::vector<std::vector<std::vector<uint8_t>>> pages;
    for (const std::string& line : Lines(RunCommand("tiffinfo -s " + Q(tiff) + " 2>/dev/null").output)) {
        // A "Strips:" heading opens a page, and the strip lines up to the next heading belong to
        // it.
        if (Has(line, "Strips:")) pages.emplace_back();
        unsigned long offset = 0, count = 0;
        // The strip number is skipped by %*u and not counted, so a result of 2 means that both
        // offset and length were read. A line "0: [8, 1200]" yields bytes 8 to 1207. Lines before
        // the first heading are ignored, since back() needs a page to exist.
        if (!pages.empty() && std::sscanf(line.c_str(), " %*u: [ %lu, %lu]", &offset, &count) == 2)
            pages.back().emplace_back(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                      file.begin() + static_cast<std::ptrdiff_t>(offset + count));
    }
    return pages;
}

// The coded data of each image of a PDF, as pdfimages -ccitt writes it.
std::vector<std::vector<uint8_t>> PdfimagesCcitt(const ToolDir& dir, const std::string& pdf) {
    const std::string root = dir.File("ccitt");
    EXPECT_EQ(RunCommand("pdfimages -ccitt " + Q(pdf) + " " + Q(root)).exitCode, 0);
    std::vector<std::vector<uint8_t>> out;
    // pdfimages numbers its files from 000, so the first missing number ends the list. Each file
    // is removed once read: the MinIsBlack test calls this repeatedly with one directory, and a
    // leftover from a longer run would be counted as an image of the next PDF.
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.ccitt", i);
        if (!FileExists(root + name)) break;
        out.push_back(ReadFileBytes(root + name));
        std::remove((root + name).c_str());
        std::snprintf(name, sizeof name, "-%03d.params", i);
        std::remove((root + name).c_str());
    }
    return out;
}

void ExpectValidPdf(const std::string& pdf) {
    const ToolRun check = RunCommand("qpdf --check " + Q(pdf));
    // The exit code and the message are both checked, and with EXPECT, so a bad file is reported
    // with qpdf's output while the calling test goes on to its other checks.
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_TRUE(Has(check.output, "No syntax or stream encoding errors")) << check.output;
}

// Every page rendered by Ghostscript and poppler at the resolution is the
// expected bitmap.
void ExpectRendersAs(const ToolDir& dir, const std::string& pdf, const std::vector<Image>& expected, int xdpi,
                     int ydpi) {
    // Only the pages in expected are rendered, so a match here says nothing about how many pages
    // the PDF has.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const int page = static_cast<int>(i + 1);
        const Image gs = GsRender(dir, pdf, xdpi, ydpi, page);
        // The row is compared first so that a failure names where the pictures part; -1 means no
        // row differs. The full comparison after it gives the verdict.
        EXPECT_EQ(FirstDifferentRow(gs, expected[i]), -1) << "Ghostscript";
        EXPECT_TRUE(gs == expected[i]) << "Ghostscript";
        const Image cairo = CairoRender(dir, pdf, xdpi, ydpi, page, expected[i].width, expected[i].height);
        EXPECT_TRUE(cairo == expected[i]) << "poppler";
    }
}

TEST(PdfOutput, FaxTiffsPassTheirStripsThroughAndRenderAsTheSource) {
    RAWFAX_NEED_PEERS("qpdf", "pdfimages", "pdftocairo", "gs", "tifftopnm", "tiffinfo");
    // One strip each, FillOrder 1: every page passes through, G3, MR and G4 alike.
    for (const char* name : {"gs-g4.tif", "gs-g3.tif", "gs-g3-2d.tif", "tiffcp-schemes-mixed.tif"}) {
        SCOPED_TRACE(name);
        // A fresh directory for each fixture keeps one file's output from standing in for
        // another's.
        ToolDir dir;
        const std::string pdf = dir.File("fax.pdf");
        const Outcome run = dir.Run("convert " + Q(Document(name)) + " " + Q(pdf));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ExpectValidPdf(pdf);
        const std::vector<std::string> list = PdfimagesList(pdf);
        // One line for each image, and the document has three pages, so each page is a single
        // image and not one per strip or band.
        ASSERT_EQ(list.size(), 3u);
        for (const std::string& line : list) {
            // The columns are width, height, colour, components, bits per component and encoding.
            // The next check reads the pixels per inch, which pdfimages works out from the size at
            // which the image is placed on the page.
            EXPECT_TRUE(Has(line, "1728   400  gray    1   1  ccitt")) << line;
            EXPECT_TRUE(Has(line, "204   196")) << line;
        }
        const std::vector<std::vector<std::vector<uint8_t>>> strips = TiffStrips(Document(name));
        const std::vector<std::vector<uint8_t>> coded = PdfimagesCcitt(dir, pdf);
        ASSERT_EQ(strips.size(), 3u);
        ASSERT_EQ(coded.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // A page must have exactly one strip for the comparison with strips[i][0] to cover all
            // its coded data.
            ASSERT_EQ(strips[i].size(), 1u);
            // Equal pixels would not be enough here, as decoding and coding again could give them
            // too. Equal bytes show that the strip was copied.
            EXPECT_TRUE(coded[i] == strips[i][0]) << "page " << i + 1 << ": the bytes are not the strip's";
        }
        const std::vector<Image> source = TiffPages(dir, Document(name));
        ExpectRendersAs(dir, pdf, source, 204, 196);
        // And back: the pixels and the resolution.
        const Outcome back = dir.Run("convert " + Q(pdf) + " " + Q(dir.File("back.tif")));
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_TRUE(TiffPages(dir, dir.File("back.tif")) == source);
        const Outcome info = dir.Run("info " + Q(dir.File("back.tif")));
        size_t at = 0, resolutions = 0;
        // Searching from at + 1 steps past the previous match, so the loop counts occurrences;
        // three are needed, one for each page.
        while ((at = info.out.find("resolution:  204 x 196 dpi, from the file's tags", at + 1)) != std::string::npos)
            ++resolutions;
        EXPECT_EQ(resolutions, 3u) << info.out;
    }
}

TEST(PdfOutput, PagesThatCannotPassThroughAreCodedAgainAsG4) {
    RAWFAX_NEED_PEERS("qpdf", "pdfimages", "gs", "tifftopnm");
    ToolDir dir;
    // FillOrder 2 and strips of 64 rows.
    const std::string doc = Document("tiffcp-mr-lsb-strips.tif");
    const std::string pdf = dir.File("recoded.pdf");
    // No --format is given, so this also fixes the default: the MR source pages come out as MMR,
    // which the count of three below confirms for every page.
    ASSERT_EQ(dir.Run("convert " + Q(doc) + " " + Q(pdf)).exitCode, 0);
    ExpectValidPdf(pdf);
    const Outcome info = dir.Run("info " + Q(pdf));
    size_t g4 = 0;
    for (size_t at = 0; (at = info.out.find("MMR (CCITTFaxDecode, K -1)", at + 1)) != std::string::npos;) ++g4;
    EXPECT_EQ(g4, 3u) << info.out;
    const std::vector<Image> source = TiffPages(dir, doc);
    ExpectRendersAs(dir, pdf, source, 204, 196);
    // --format chooses the scheme of the pages coded again, and a page of
    // another scheme is coded again too.
    for (const char* format : {"g3", "g3-2d"}) {
        SCOPED_TRACE(format);
        // The source is G4 and its strips would pass through if no format were asked for, so
        // finding MH or MR in the result shows that --format overrides the copying. Without --k
        // the two-dimensional scheme gets K 4.
        ASSERT_EQ(dir.Run(std::string("convert --format ") + format + " " + Q(Document("gs-g4.tif")) + " " + Q(pdf))
                      .exitCode,
                  0);
        ExpectValidPdf(pdf);
        EXPECT_TRUE(Has(dir.Run("info " + Q(pdf)).out, std::string(format) == "g3" ? "MH (CCITTFaxDecode, K 0)"
                                                                                   : "MR (CCITTFaxDecode, K 4)"));
        ExpectRendersAs(dir, pdf, TiffPages(dir, Document("gs-g4.tif")), 204, 196);
    }
}

TEST(PdfOutput, MinIsBlackPagesSayBlackIs1) {
    RAWFAX_NEED_PEERS("gs", "pdftocairo", "pdfimages", "tifftopnm");
    ToolDir dir;
    const Image page = TiffPages(dir, Document("gs-g4.tif")).at(0);
    const std::string pbm = dir.Put("page.pbm", PbmBytes(page));
    for (const char* format : {"g4", "g3", "g3-2d"}) {
        SCOPED_TRACE(format);
        // A MinIsBlack TIFF passed through, and a bitmap coded MinIsBlack.
        const std::string tiff = dir.File("mib.tif");
        ASSERT_EQ(dir.Run(std::string("encode --format ") + format + " --min-is-black --xres 204 --yres 196 " + Q(pbm) +
                          " " + Q(tiff))
                      .exitCode,
                  0);
        const std::string passed = dir.File("passed.pdf");
        ASSERT_EQ(dir.Run("convert " + Q(tiff) + " " + Q(passed)).exitCode, 0);
        // In a gray image 0 is black, and BlackIs1 true makes white runs decode to 0. The white
        // runs of a MinIsBlack strip therefore show as black, as the TIFF means them. With the
        // default, false, the page would appear as its negative.
        EXPECT_TRUE(Has(dir.Run("info " + Q(passed)).out, "BlackIs1 true"));
        // The polarity is carried by the dictionary alone; the coded bytes stay those of the TIFF.
        // at(0) throws on an empty list, which fails the test instead of reading out of range.
        EXPECT_TRUE(PdfimagesCcitt(dir, passed).at(0) == TiffStrips(tiff).at(0).at(0));
        ExpectRendersAs(dir, passed, {page}, 204, 196);
        const std::string coded = dir.File("coded.pdf");
        // The same command as for the TIFF except for the output name, whose ending selects PDF.
        // Here the tool codes the bitmap straight into the PDF instead of copying a strip.
        ASSERT_EQ(dir.Run(std::string("encode --format ") + format + " --min-is-black --xres 204 --yres 196 " + Q(pbm) +
                          " " + Q(coded))
                      .exitCode,
                  0);
        ExpectRendersAs(dir, coded, {page}, 204, 196);
        EXPECT_TRUE(RawfaxPages(dir, coded).at(0) == page);
    }
}

TEST(PdfOutput, BitmapsEncodedAsPdfPagesSizedByTheirResolution) {
    RAWFAX_NEED_PEERS("qpdf", "gs", "pdftocairo", "pdfimages", "tifftopnm");
    ToolDir dir;
    // A width of 1001 is 125 full bytes and one pixel more, so each packed row ends in a byte with
    // seven bits of padding. Mistakes in row padding or in --byte-align would show at that edge.
    const Image page = Crop(TiffPages(dir, Document("gs-g4.tif")).at(0), 5, 30, 1001, 300);
    // The negative makes the second page unlike the first at every pixel, so swapped or repeated
    // pages cannot pass, and it exercises rows that begin with black where the first page has
    // white.
    const Image other = Complement(page);
    std::vector<uint8_t> both = PbmBytes(page);
    const std::vector<uint8_t> second = PbmBytes(other);
    // Raw PBM images may follow one another in one file, and the encoder makes a page of each.
    both.insert(both.end(), second.begin(), second.end());
    const std::string pbm = dir.Put("pages.pbm", both);
    struct Case {
        const char* options;
        const char* scheme;  // in `info`
    };
    // Each text is a fragment looked up in the output of info, so it names just the parameters its
    // options bear on. --no-rtc turns EndOfBlock off but leaves EndOfLine on for G3; --k 2
    // replaces the default K of 4.
    const Case cases[] = {
        {"--format g4", "K -1, Columns 1001, Rows 300, EndOfLine false, EncodedByteAlign false, EndOfBlock true"},
        {"--format g4 --byte-align", "EncodedByteAlign true, EndOfBlock true"},
        {"--format g4 --no-rtc", "EncodedByteAlign false, EndOfBlock false"},
        {"--format g3", "K 0, Columns 1001, Rows 300, EndOfLine true, EncodedByteAlign false, EndOfBlock true"},
        {"--format g3 --no-rtc", "EndOfLine true, EncodedByteAlign false, EndOfBlock false"},
        {"--format g3-2d", "K 4, Columns 1001, Rows 300, EndOfLine true"},
        {"--format g3-2d --k 2", "K 2, Columns 1001, Rows 300, EndOfLine true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string pdf = dir.File("out.pdf");
        // The two resolutions differ so that swapped axes are caught. At 72 points an inch, 1001
        // columns at 300 dpi are 240.24 points wide and 300 rows at 150 dpi are 144 points high;
        // rendering at the same 300 x 150 must give back one pixel for each coded one.
        const Outcome run =
            dir.Run(std::string("encode ") + c.options + " --xres 300 --yres 150 " + Q(pbm) + " " + Q(pdf));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ExpectValidPdf(pdf);
        const Outcome info = dir.Run("info " + Q(pdf));
        EXPECT_TRUE(Has(info.out, c.scheme)) << info.out;
        EXPECT_TRUE(Has(info.out, "resolution:  300 x 150 dpi")) << info.out;
        ExpectRendersAs(dir, pdf, {page, other}, 300, 150);
        // Comparing the whole vectors checks the number of pages and their order as well, which
        // the rendering above does not.
        EXPECT_TRUE(RawfaxPages(dir, pdf) == (std::vector<Image>{page, other}));
    }
    // Without a resolution a G4 page is 200 x 200 dpi, the fax mode's.
    ASSERT_EQ(dir.Run("encode --format g4 " + Q(pbm) + " " + Q(dir.File("d.pdf"))).exitCode, 0);
    EXPECT_TRUE(Has(dir.Run("info " + Q(dir.File("d.pdf"))).out, "resolution:  200 x 200 dpi"));
}

TEST(PdfOutput, InfoFromTheTiffTags) {
    RAWFAX_NEED_PEERS("tiffset", "pdfinfo");
    ToolDir dir;
    const std::string tiff = dir.File("tagged.tif");
    // The tags are set on a copy, leaving the shared fixture as it is, and && stops at the first
    // command that fails. 269 is DocumentName, 270 ImageDescription, 315 Artist and 306 DateTime;
    // they are expected as title, subject, author and creation date.
    ASSERT_EQ(RunCommand("cp " + Q(Document("gs-g4.tif")) + " " + Q(tiff) + " && tiffset -s 269 'Invoice 42' " +
                         Q(tiff) + " && tiffset -s 270 'Received fax & more' " + Q(tiff) +
                         " && tiffset -s 315 'A. Sender' " + Q(tiff) + " && tiffset -s 306 '2024:01:02 03:04:05' " +
                         Q(tiff))
                  .exitCode,
              0);
    const std::string pdf = dir.File("tagged.pdf");
    ASSERT_EQ(dir.Run("convert " + Q(tiff) + " " + Q(pdf)).exitCode, 0);
    const std::string info = RunCommand("pdfinfo -isodates " + Q(pdf)).output;
    EXPECT_TRUE(Has(info, "Title:           Invoice 42")) << info;
    EXPECT_TRUE(Has(info, "Subject:         Received fax & more")) << info;
    EXPECT_TRUE(Has(info, "Author:          A. Sender")) << info;
    // The test sets no such tag, so this value comes from the fixture itself.
    EXPECT_TRUE(Has(info, "Creator:         GPL Ghostscript")) << info;
    EXPECT_TRUE(Has(info, "Producer:        rawfax ")) << info;
    EXPECT_TRUE(Has(info, "CreationDate:    2024-01-02T03:04:05")) << info;
    EXPECT_TRUE(Has(info, "Metadata Stream: yes")) << info;
    const std::string xmp = RunCommand("pdfinfo -meta " + Q(pdf)).output;
    // The ampersand in the description must be escaped in the XML of the metadata stream, while
    // the Subject entry above shows it plain.
    EXPECT_TRUE(Has(xmp, "<rdf:li xml:lang=\"x-default\">Received fax &amp; more</rdf:li>")) << xmp;
    // The closing tag right after the seconds means that no time zone is added, as the TIFF date
    // has none.
    EXPECT_TRUE(Has(xmp, "<xmp:CreateDate>2024-01-02T03:04:05</xmp:CreateDate>")) << xmp;
}

// Named for the ThreadSanitizer run of `make test`, which runs the tool's
// tests of threads with a tool built under it.
TEST(PdfOutput, TheSameBytesOnAnyNumberOfThreadsAndOneFileAPage) {
    RAWFAX_NEED_PEERS("qpdf", "tifftopnm");
    ToolDir dir;
    const std::string doc = Document("tiffcp-mr-lsb-strips.tif");
    // The pages of this file have to be coded again, as an earlier test shows, so the threads have
    // real work. Comparing whole files also rules out anything random in them, such as a file
    // identifier that changes from run to run.
    ASSERT_EQ(dir.Run("convert -j 1 " + Q(doc) + " " + Q(dir.File("one.pdf"))).exitCode, 0);
    ASSERT_EQ(dir.Run("convert -j 8 " + Q(doc) + " " + Q(dir.File("eight.pdf"))).exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(dir.File("one.pdf")) == ReadFileBytes(dir.File("eight.pdf")));
    // And PDF pages decoded on threads.
    ASSERT_EQ(dir.Run("decode -j 1 " + Q(dir.File("one.pdf")) + " " + Q(dir.File("one.pbm"))).exitCode, 0);
    // Both decodes read one.pdf, so the number of threads is the only difference between them.
    ASSERT_EQ(dir.Run("decode -j 8 " + Q(dir.File("one.pdf")) + " " + Q(dir.File("eight.pbm"))).exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(dir.File("one.pbm")) == ReadFileBytes(dir.File("eight.pbm")));
    // A page number pattern in the output name asks for one file a page, counted from 1:
    // page01.pdf to page03.pdf.
    ASSERT_EQ(dir.Run("convert " + Q(doc) + " " + Q(dir.File("page%02d.pdf"))).exitCode, 0);
    const std::vector<Image> source = TiffPages(dir, doc);
    for (int i = 1; i <= 3; ++i) {
        const std::string name = dir.File("page0" + std::to_string(i) + ".pdf");
        ExpectValidPdf(name);
        // The expected vector has one element, so the file must hold page i and no other.
        EXPECT_TRUE(RawfaxPages(dir, name) == std::vector<Image>{source[static_cast<size_t>(i - 1)]});
    }
    EXPECT_FALSE(FileExists(dir.File("page04.pdf")));
}

TEST(PdfOutput, PdfToPdfAndOptionsThatDoNotFit) {
    RAWFAX_NEED_PEERS("img2pdf", "gs", "tifftopnm");
    ToolDir dir;
    const std::string in = dir.File("in.pdf");
    // The input is a PDF from another writer, so the reader is not tested only on files that
    // rawfax made.
    ASSERT_EQ(RunCommand("img2pdf -o " + Q(in) + " " + Q(Document("gs-g3.tif"))).exitCode, 0);
    const std::string out = dir.File("out.pdf");
    const Outcome run = dir.Run("convert " + Q(in) + " " + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectRendersAs(dir, out, TiffPages(dir, Document("gs-g3.tif")), 204, 196);
    // --byte-align is accepted with G4 by encode, but together with G3 it is refused for a PDF. A
    // refusal is exit code 2, one line of message and, as checked after the loop, no output file.
    for (const char* bad : {"--lsb-first", "--rows-per-strip 8", "--format g3 --byte-align"}) {
        SCOPED_TRACE(bad);
        const Outcome refused = dir.Run(std::string("convert ") + bad + " " + Q(Document("gs-g4.tif")) + " " +
                                        Q(dir.File("x.pdf")));
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    }
    EXPECT_FALSE(FileExists(dir.File("x.pdf")));
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// The acceptance round trip: TIFF to PDF and back gives every page's
// pixels and resolution, for every scheme, fill order and layout of the
// generated fixtures, and for one long document of them all.
TEST(PdfOutput, TiffToPdfAndBackKeepsEveryPageAndResolution) {
    RAWFAX_NEED_PEERS("tifftopnm", "tiffcp", "qpdf");
    ToolDir dir;
    std::vector<std::string> tiffs;
    // Six images in nine layouts make 54 possible names, and those that exist are used. The
    // minimum of 25 below keeps the test from passing on next to nothing when the fixtures are
    // absent.
    for (const char* image : {"black", "checker", "noise", "sparse", "text", "white"})
        for (const char* layout : {"g3.lsb", "g3.msb", "g3.strips", "g3_2d_fill.lsb", "g3_2d_fill.msb",
                                   "g3_2d_fill.strips", "g4.lsb", "g4.msb", "g4.strips"}) {
            const std::string name = DataPath("generated/" + std::string(image) + "." + layout + ".tif");
            if (FileExists(name)) tiffs.push_back(name);
        }
    ASSERT_GE(tiffs.size(), 25u);
    for (const char* name : {"gs-g3.tif", "gs-g3-2d.tif", "gs-g4.tif", "tiffcp-mr-lsb-strips.tif", "unit-cm.tif"})
        tiffs.push_back(Document(name));
    // Every page above in one document too.
    std::string all;
    // The command line is built before many.tif joins the list, so the combined file is not among
    // its own inputs.
    for (const std::string& t : tiffs) all += " " + Q(t);
    const std::string many = dir.File("many.tif");
    ASSERT_EQ(RunCommand("tiffcp" + all + " " + Q(many)).exitCode, 0);
    tiffs.push_back(many);
    for (const std::string& tiff : tiffs) {
        SCOPED_TRACE(tiff);
        const std::string pdf = dir.File("fax.pdf"), back = dir.File("back.tif");
        const Outcome there = dir.Run("convert " + Q(tiff) + " " + Q(pdf));
        ASSERT_EQ(there.exitCode, 0) << there.err;
        const Outcome again = dir.Run("convert " + Q(pdf) + " " + Q(back));
        ASSERT_EQ(again.exitCode, 0) << again.err;
        const std::vector<Image> source = TiffPages(dir, tiff), result = TiffPages(dir, back);
        // The counts must agree before the loop below indexes both vectors by the pages of the
        // source.
        ASSERT_EQ(result.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i) EXPECT_TRUE(result[i] == source[i]) << "page " << i + 1;
        // The resolutions, page by page, as info gives them in dots per inch.
        const auto resolutions = [&](const std::string& file) {
            std::vector<std::string> out;
            for (const std::string& line : Lines(dir.Run("info " + Q(file)).out))
                if (line.rfind("resolution:", 0) == 0) {
                    const size_t open = line.find('(');
                    // "resolution:" and two spaces take 13 characters, so "resolution:  204 x 196
                    // dpi" gives "204 x 196".
                    std::string dpi = line.substr(13, line.find(" dpi") - 13);
                    // A resolution stored per centimetre is followed by its value in dots per inch
                    // in brackets. That value is taken instead, so that the two files can be
                    // compared even if they store different units.
                    if (open != std::string::npos && line.find("per centimetre") != std::string::npos)
                        dpi = line.substr(open + 1, line.find(" dpi", open) - open - 1);
                    // A TIFF without a resolution is reported with the assumed one, whereas the
                    // file that comes back may state it outright. Cutting the prefix leaves the
                    // bare numbers: "none in the file; taken as 200 x 200" becomes "200 x 200".
                    const std::string assumed = "none in the file; taken as ";
                    if (dpi.rfind(assumed, 0) == 0) dpi.erase(0, assumed.size());
                    out.push_back(dpi);
                }
            return out;
        };
        // Equal vectors mean the same number of resolution lines in the same order, so in the
        // combined document a page that took its neighbour's differing resolution would be found.
        EXPECT_EQ(resolutions(back), resolutions(tiff));
    }
}

}  // namespace
}  // namespace rawfax::test
