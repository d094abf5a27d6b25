// PDF input: the CCITT images of PDFs made by img2pdf, libtiff's tiff2pdf,
// Ghostscript's pdfwrite (image XObjects and inline images) and built here
// object by object (every DecodeParms key, polarity, filter chains, forms,
// inline abbreviations, sizes that disagree, encryption, a damaged
// cross-reference table), decoded by rawfax and checked against
// Ghostscript's rendering and poppler's pdfimages.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/pdf_helpers.h"

namespace rawfax::test {
namespace {

std::string Document(const std::string& name) { return DataPath("documents/" + name); }

// Page 1 of Ghostscript's G4 document (1728 x 400, text and shapes), and
// a piece of it of an odd width.
Image FaxPage(const ToolDir& dir) { return TiffPages(dir, Document("gs-g4.tif")).at(0); }
// 1001 is 125 x 8 + 1, so the last of a row's 126 bytes holds one pixel and seven bits of padding.
// Mistakes in handling the end of a row show up here and would not at a multiple of eight.
Image OddPiece(const ToolDir& dir) { return Crop(FaxPage(dir), 3, 40, 1001, 300); }

// An empty `what` is found in any text, so a test for silence has to compare the text with ""
// instead.
bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Decodes the PDF's one image and checks it against the expected bitmap,
// Ghostscript's rendering at `xdpi` x `ydpi` and pdfimages.
void ExpectDecodes(const ToolDir& dir, const std::string& pdf, const Image& expected, int xdpi = 72, int ydpi = 72,
                   bool checkPdfimages = true) {
    // A failed ASSERT leaves only this helper, not the test that called it; the trace names the
    // PDF in the messages.
    SCOPED_TRACE(pdf);
    Outcome run;
    const std::vector<Image> pages = RawfaxPages(dir, pdf, "", &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The count has to be settled before pages[0] is touched below, and the same goes for
    // pdfimages' list further down.
    ASSERT_EQ(pages.size(), 1u) << run.err;
    // The row number is there for the failure message: -1 means that no row differs, and another
    // value tells where to start looking. The comparison of the whole images follows.
    EXPECT_EQ(FirstDifferentRow(pages[0], expected), -1);
    EXPECT_TRUE(pages[0] == expected);
    // The resolution has to give one device pixel for each image pixel, or Ghostscript would scale
    // and the bitmaps could not be equal. The default of 72 suits pages that measure as many
    // points as the image has pixels.
    const Image gs = GsRender(dir, pdf, xdpi, ydpi);
    EXPECT_EQ(FirstDifferentRow(pages[0], gs), -1) << "against Ghostscript";
    EXPECT_TRUE(pages[0] == gs) << "against Ghostscript";
    // Callers turn this off where pdfimages is no fit judge of the pixels, as with K > 0 rows
    // coded without EOLs.
    if (checkPdfimages) {
        const std::vector<Image> poppler = PdfimagesImages(dir, pdf);
        ASSERT_EQ(poppler.size(), 1u);
        EXPECT_TRUE(pages[0] == poppler[0]) << "against pdfimages";
    }
}

// The PostScript that draws a bitmap as a page of its own size at a
// resolution, for Ghostscript's pdfwrite.
std::string PageOfBitmap(const Image& image, int xdpi, int ydpi) {
    // A point is 1/72 inch, so 1728 pixels at 204 dpi become 1728 x 72 / 204 = 609.882353 points,
    // and 400 rows at 196 dpi become 146.938776.
    const double w = image.width * 72.0 / xdpi, h = image.height * 72.0 / ydpi;
    char head[512];
    // After the scale the page is the unit square, which the image fills. The matrix [w 0 0 -h 0
    // h] turns it over: y = 1, the top of the page, maps to row 0, so the rows can follow from the
    // top down.
    std::snprintf(head, sizeof head,
                  "%%!PS\n<< /PageSize [%.6f %.6f] >> setpagedevice\n%.6f %.6f scale\n"
                  "%d %d true [%d 0 0 -%d 0 %d] currentfile /ASCIIHexDecode filter imagemask\n",
                  w, h, w, h, image.width, image.height, image.width, image.height, image.height);
    // imagemask paints the 1 bits: the PBM's black.
    return head + HexEncode(Raster(image)) + "\nshowpage\n";
}

TEST(PdfInput, ImagesOfImg2pdfAndTiff2pdfAsGhostscriptRendersThem) {
    RAWFAX_NEED_PEERS("img2pdf", "tiff2pdf", "gs", "pdfimages", "tifftopnm");
    // Each command ends in its -o option, so the output path has to come right after it and the
    // input last.
    struct Producer {
        const char* name;
        const char* command;  // IN and OUT follow
        const char* document;
    };
    const Producer producers[] = {
        {"img2pdf G4", "img2pdf -o", "gs-g4.tif"},
        {"tiff2pdf G4", "tiff2pdf -o", "gs-g4.tif"},
        {"tiff2pdf G3", "tiff2pdf -o", "gs-g3.tif"},
        {"tiff2pdf MR", "tiff2pdf -o", "gs-g3-2d.tif"},
        {"tiff2pdf MR LSB strips", "tiff2pdf -o", "tiffcp-mr-lsb-strips.tif"},
    };
    for (const Producer& p : producers) {
        SCOPED_TRACE(p.name);
        ToolDir dir;
        const std::string pdf = dir.File("doc.pdf");
        const ToolRun made = RunCommand(std::string(p.command) + " " + Q(pdf) + " " + Q(Document(p.document)));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::vector<Image> expected = TiffPages(dir, Document(p.document));
        Outcome run;
        const std::vector<Image> pages = RawfaxPages(dir, pdf, "", &run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // These files are in order, so a warning would be a false alarm; the exit code alone would
        // not show it, since decoding with warnings also ends with 0.
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(pages.size(), expected.size());
        const std::vector<Image> poppler = PdfimagesImages(dir, pdf);
        // Both lists are checked for length before the loop uses one index for all three.
        ASSERT_EQ(poppler.size(), expected.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(pages[i] == expected[i]) << "page " << i + 1;
            // Pages count from 1 for Ghostscript and from 0 in the vectors. At 204 x 196 dpi, the
            // resolution info has to report below, each image pixel falls on one device pixel.
            EXPECT_TRUE(pages[i] == GsRender(dir, pdf, 204, 196, static_cast<int>(i + 1))) << "gs, page " << i + 1;
            EXPECT_TRUE(pages[i] == poppler[i]) << "pdfimages, page " << i + 1;
        }
        // The resolution comes back from the pages' geometry.
        const Outcome info = dir.Run("info " + Q(pdf));
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(Has(info.out, "resolution:  204 x 196 dpi, from its size on the page")) << info.out;
        // This expects three pages of one fax image each from every document in the table, so a
        // document added there needs three pages as well.
        EXPECT_TRUE(Has(info.out, "images:      3 CCITT fax, 0 other")) << info.out;
        // The round trip goes on into a TIFF: the resolution worked out from the page has to end
        // up in its tags, and the pixels have to equal those of the first source.
        const Outcome back = dir.Run("convert " + Q(pdf) + " " + Q(dir.File("back.tif")));
        ASSERT_EQ(back.exitCode, 0) << back.err;
        const Outcome tiffInfo = dir.Run("info " + Q(dir.File("back.tif")));
        EXPECT_TRUE(Has(tiffInfo.out, "resolution:  204 x 196 dpi, from the file's tags")) << tiffInfo.out;
        EXPECT_TRUE(TiffPages(dir, dir.File("back.tif")) == expected);
    }
}

TEST(PdfInput, GhostscriptPdfwriteImagesAndInlineImages) {
    RAWFAX_NEED_PEERS("gs", "pdfimages", "tifftopnm");
    ToolDir dir;
    const Image page = FaxPage(dir);
    struct Case {
        const char* name;
        Image image;
        int xdpi, ydpi;
        bool inlined;
    };
    // The limit for inline images is 4000 bytes in the command below. Even uncoded, the small
    // piece takes 25 x 40 = 1000 bytes, while the fax page takes 216 x 400 = 86400, so the two
    // land on different sides.
    const Case cases[] = {
        {"a fax page, an image XObject", page, 204, 196, false},
        {"a small piece, an inline image", Crop(page, 40, 60, 200, 40), 200, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ps = dir.Put("page.ps", Vec(PageOfBitmap(c.image, c.xdpi, c.ydpi)));
        const std::string pdf = dir.File("gs.pdf");
        const ToolRun made = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dMaxInlineImageSize=4000 "
                                        "-o " + Q(pdf) + " " + Q(ps));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::vector<std::string> list = PdfimagesList(pdf);
        ASSERT_EQ(list.size(), 1u);
        // These two checks are on Ghostscript and not on rawfax: had it picked another filter or
        // another way to embed the image, the case would pass or fail for something other than its
        // name says.
        EXPECT_TRUE(Has(list[0], "ccitt")) << list[0];
        EXPECT_EQ(Has(list[0], "[inline]"), c.inlined) << list[0];
        // pdfimages serves here only for the listing above; its pixels are not compared.
        ExpectDecodes(dir, pdf, c.image, c.xdpi, c.ydpi, /*checkPdfimages=*/false);
        const Outcome info = dir.Run("info " + Q(pdf));
        // The geometry of the page has to lead back to the resolution PageOfBitmap was given,
        // although the points were rounded on the way to six decimals.
        EXPECT_TRUE(Has(info.out, "resolution:  " + std::to_string(c.xdpi) + " x " + std::to_string(c.ydpi) + " dpi"))
            << info.out;
        EXPECT_TRUE(Has(info.out, c.inlined ? "image:       inline image 1" : "image:       image /")) << info.out;
    }
}

// Every DecodeParms key, in streams Ghostscript's CCITTFaxEncode codes
// under those very parameters.
TEST(PdfInput, EveryDecodeParmsKeyAsGhostscriptCodesIt) {
    RAWFAX_NEED_PEERS("gs", "pdfimages", "tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);
    // K below 0 is MMR, 0 is MH and above 0 is MR. The entries with EndOfBlock false carry no end
    // code, so the row count has to end the data: Rows 300 in the MH one, only the image's Height
    // in the MMR one.
    const char* const cases[] = {
        "/K -1",
        "/K -1 /EncodedByteAlign true",
        "/K -1 /EndOfBlock false",
        "/K -1 /Rows 300",
        "/K 0",
        "/K 0 /EndOfLine true",
        "/K 0 /EncodedByteAlign true",
        "/K 0 /EndOfLine true /EncodedByteAlign true",
        "/K 0 /EndOfBlock false /Rows 300",
        "/K 1",
        "/K 2",
        "/K 4 /EndOfLine true",
        "/K 4 /EndOfLine true /EncodedByteAlign true",
        "/K 3 /EncodedByteAlign true",
        "/K 2 /EndOfLine true /DamagedRowsBeforeError 2",
    };
    for (const char* params : cases) {
        SCOPED_TRACE(params);
        const std::vector<uint8_t> coded = GsEncode(dir, image, params);
        ASSERT_FALSE(coded.empty());
        // The same parameters go to the encoder and into the dictionary, so the two cannot drift
        // apart. Columns is added here because the list leaves it out and the default of 1728
        // would not fit rows of 1001 pixels.
        const std::string pdf = dir.Put(
            "k.pdf", Vec(OneImagePdf("/Width 1001 /Height 300 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                     "/Filter /CCITTFaxDecode /DecodeParms << /Columns 1001 " +
                                         std::string(params) + " >>",
                                     coded, 1001, 300)));
        // Ghostscript codes K > 0 without EOLs untagged, as it reads it,
        // and poppler does not.
        const std::string p = params;
        // True for "/K 1", "/K 2" and "/K 3 /EncodedByteAlign true" in the list above. "/K 4
        // /EndOfLine true" is false, so pdfimages checks that one. The test is on substrings, so
        // the spelling in the list matters.
        const bool untagged = p.find("/K 0") == std::string::npos && p.find("/K -1") == std::string::npos &&
                              p.find("/EndOfLine") == std::string::npos;
        ExpectDecodes(dir, pdf, image, 72, 72, !untagged);
        const Outcome info = dir.Run("info " + Q(pdf));
        // The comma directly after the number shows that the value came from the file: a default
        // would have "(not given)" in between.
        EXPECT_TRUE(Has(info.out, "Columns 1001,")) << info.out;
    }
}

TEST(PdfInput, PdfDefaultsForTheKeysLeftOut) {
    RAWFAX_NEED_PEERS("gs", "pdfimages", "tifftopnm");
    ToolDir dir;
    const Image page = FaxPage(dir);  // 1728 wide: the default Columns
    // No DecodeParms at all: K 0, Columns 1728, no EOLs required.
    const std::vector<uint8_t> mh = GsEncode(dir, page, "/K 0");
    // The Width has to be 1728 here. With any that takes another number of bytes a row, the rows
    // would run into each other, as WidthAndHeightAgainstColumnsAndRows shows.
    const std::string bare = dir.Put(
        "bare.pdf", Vec(OneImagePdf("/Width 1728 /Height 400 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                    "/Filter /CCITTFaxDecode",
                                    mh, 1728, 400)));
    ExpectDecodes(dir, bare, page);
    const Outcome info = dir.Run("info " + Q(bare));
    // Only Columns and Rows are marked as not given; the other keys show just the default value
    // they fall back on.
    EXPECT_TRUE(Has(info.out, "K 0, Columns 1728 (not given), Rows 0 (not given), EndOfLine false, "
                              "EncodedByteAlign false, EndOfBlock true, BlackIs1 false, DamagedRowsBeforeError 0"))
        << info.out;
    // A DecodeParms without K is MH too.
    const std::string noK = dir.Put(
        "nok.pdf", Vec(OneImagePdf("/Width 1728 /Height 400 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                   "/Filter /CCITTFaxDecode /DecodeParms << /Columns 1728 >>",
                                   mh, 1728, 400)));
    // The same coded bytes have to give the same page again, so the missing K is the only thing
    // this second file tests.
    ExpectDecodes(dir, noK, page);
}

// BlackIs1, /Decode, /ImageMask and the colour space decide how the coded
// black runs show.
TEST(PdfInput, PolarityAsGhostscriptShowsIt) {
    RAWFAX_NEED_PEERS("gs", "tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);
    // All cases share this one coded stream; only the dictionary around it changes, so any
    // difference in the result comes from the polarity rules.
    const std::vector<uint8_t> coded = GsEncode(dir, image, "/K -1");
    struct Case {
        const char* entries;
        bool inverted;
    };
    // The filter turns coded black into 0 bits, or into 1 bits with BlackIs1. DeviceGray shows 0
    // as black, and an image mask paints its 0 bits. Decode [1 0] swaps the two once more, so
    // together with BlackIs1 it cancels out. In the palette <FFFFFF000000> index 0 is white, so
    // coded black shows white; in <00FF> index 0 is black. The Separation's tint 0 gives C0, which
    // is gray 1, or white.
    const Case cases[] = {
        {"/ColorSpace /DeviceGray /BitsPerComponent 1 /DecodeParms << /K -1 /Columns 1001 >>", false},
        {"/ColorSpace /DeviceGray /BitsPerComponent 1 /DecodeParms << /K -1 /Columns 1001 /BlackIs1 true >>", true},
        {"/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /DecodeParms << /K -1 /Columns 1001 >>", true},
        {"/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /DecodeParms << /K -1 /Columns 1001 "
         "/BlackIs1 true >>",
         false},
        {"/ImageMask true /DecodeParms << /K -1 /Columns 1001 >>", false},
        {"/ImageMask true /Decode [1 0] /DecodeParms << /K -1 /Columns 1001 >>", true},
        {"/ImageMask true /DecodeParms << /K -1 /Columns 1001 /BlackIs1 true >>", true},
        {"/ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF000000>] /BitsPerComponent 1 "
         "/DecodeParms << /K -1 /Columns 1001 >>",
         true},
        {"/ColorSpace [/Indexed /DeviceGray 1 <00FF>] /BitsPerComponent 1 /DecodeParms << /K -1 /Columns 1001 >>",
         false},
        {"/ColorSpace [/Separation /Black /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] "
         "/BitsPerComponent 1 /DecodeParms << /K -1 /Columns 1001 >>",
         true},
        {"/ColorSpace /CalGray /BitsPerComponent 1 /DecodeParms << /K -1 /Columns 1001 /BlackIs1 true >>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        std::string entries = c.entries;
        // A CalGray space needs a dictionary with its WhitePoint, so the short name in the table
        // is widened to the full array. The 8 is the length of "/CalGray".
        if (entries.find("/CalGray") != std::string::npos)
            entries.replace(entries.find("/CalGray"), 8, "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");
        const std::string pdf = dir.Put(
            "p.pdf", Vec(OneImagePdf("/Width 1001 /Height 300 /Filter /CCITTFaxDecode " + entries, coded, 1001, 300)));
        Outcome run;
        const std::vector<Image> pages = RawfaxPages(dir, pdf, "", &run);
        ASSERT_EQ(pages.size(), 1u) << run.err;
        // The table and Ghostscript are two separate judges: if only one of the checks fails,
        // either the table's `inverted` is wrong or the two programs disagree.
        EXPECT_TRUE(pages[0] == (c.inverted ? Complement(image) : image));
        EXPECT_TRUE(pages[0] == GsRender(dir, pdf, 72, 72)) << "against Ghostscript";
    }
}

// Run-length encoding of literal runs only, and its end.
std::string RunLengthLiterals(const std::string& data) {
    // A length byte of n - 1, from 0 to 127, announces n literal bytes, and 128 ends the data. 300
    // bytes become runs of 128, 128 and 44 with length bytes 127, 127 and 43, which makes 304
    // bytes with the end mark. Empty data gives the end mark alone.
    std::string out;
    for (size_t i = 0; i < data.size(); i += 128) {
        const size_t n = std::min<size_t>(128, data.size() - i);
        out += static_cast<char>(n - 1);
        out.append(data, i, n);
    }
    return out + static_cast<char>(128);
}

TEST(PdfInput, FilterChainsThatEndInCcittFaxDecode) {
    RAWFAX_NEED_PEERS("gs", "pdfimages", "tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);
    const std::string coded = Str(GsEncode(dir, image, "/K -1"));
    const std::string fax = "<< /K -1 /Columns 1001 >>";
    struct Case {
        const char* name;
        std::string filters;
        std::string parms;
        std::string data;
    };
    // A reader applies the filters from left to right, so the encoders nest the other way round:
    // the outermost call belongs to the first filter. The parameter array needs one entry for each
    // filter, so two filters before the fax take two nulls.
    const Case cases[] = {
        {"ASCIIHex", "[/ASCIIHexDecode /CCITTFaxDecode]", "[null " + fax + "]", HexEncode(coded)},
        {"Flate", "[/FlateDecode /CCITTFaxDecode]", "[null " + fax + "]", ZlibStored(coded)},
        {"ASCII85 and Flate", "[/ASCII85Decode /FlateDecode /CCITTFaxDecode]", "[null null " + fax + "]",
         Ascii85Encode(ZlibStored(coded))},
        {"RunLength", "[/RunLengthDecode /CCITTFaxDecode]", "[null " + fax + "]", RunLengthLiterals(coded)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = dir.Put(
            "chain.pdf", Vec(OneImagePdf("/Width 1001 /Height 300 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                         "/Filter " + c.filters + " /DecodeParms " + c.parms,
                                         Vec(c.data), 1001, 300)));
        ExpectDecodes(dir, pdf, image);
    }
}

// Width and Height against Columns and Rows: the image takes Height rows of
// Width pixels from the filter's rows of Columns pixels, byte after byte,
// as Ghostscript shows it.
TEST(PdfInput, WidthAndHeightAgainstColumnsAndRows) {
    RAWFAX_NEED_PEERS("gs", "tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);  // 1001 x 300
    const std::vector<uint8_t> coded = GsEncode(dir, image, "/K -1");
    struct Case {
        int width, height;
        const char* parms;
        const char* warning;  // in the message, or "" for none
    };
    // Rows pass from the filter to the image as bytes, so widths are compared after rounding up to
    // bytes. Columns 1001 fills 126 bytes. Widths 1004 and 1008 also take 126, so rows stay
    // aligned and 3 or 7 padding pixels show. Width 1010 takes 127 bytes and 990 takes 124, so
    // each row starts at a different place in the coded rows.
    const Case cases[] = {
        {1001, 280, "/Columns 1001", ""},             // fewer rows than coded
        {1001, 320, "/Columns 1001", "20 of 320 rows are damaged"},  // more: the rest white
        {1001, 300, "/Columns 1001 /Rows 280", ""},   // Rows does not cut the image
        {1001, 300, "/Columns 1001 /Rows 400", ""},
        {1008, 300, "/Columns 1001", "padded"},       // the same bytes a row: padding shows
        {1004, 300, "/Columns 1001", "padded"},
        {1010, 300, "/Columns 1001", "run into each other"},
        {990, 300, "/Columns 1001", "run into each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.parms);
        // The page measures as many points as the image claims pixels, so that 72 dpi renders it
        // one to one whatever the case's width and height.
        const std::string pdf = dir.Put(
            "wh.pdf", Vec(OneImagePdf("/Width " + std::to_string(c.width) + " /Height " + std::to_string(c.height) +
                                          " /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                                          "/DecodeParms << /K -1 " + c.parms + " >>",
                                      coded, c.width, c.height)));
        Outcome run;
        const std::vector<Image> pages = RawfaxPages(dir, pdf, "", &run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(pages.size(), 1u);
        // No bitmap is worked out by hand for these cases: what Ghostscript shows for a mismatched
        // size is the expected result.
        const Image gs = GsRender(dir, pdf, 72, 72);
        EXPECT_EQ(FirstDifferentRow(pages[0], gs), -1);
        EXPECT_TRUE(pages[0] == gs) << "against Ghostscript";
        // An empty warning asks for silence. It has to be compared as a whole, because Has would
        // find "" in any message.
        if (*c.warning == 0)
            EXPECT_EQ(run.err, "");
        else
            EXPECT_TRUE(Has(run.err, c.warning)) << run.err;
    }
    // Without Columns the rows are PDF's 1728 pixels: the image breaks, and
    // the warning says why.
    const std::string pdf = dir.Put(
        "nc.pdf", Vec(OneImagePdf("/Width 1001 /Height 300 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                  "/Filter /CCITTFaxDecode /DecodeParms << /K -1 >>",
                                  coded, 1001, 300)));
    // Rows of 1728 pixels take 216 bytes where the image expects 126. The picture is broken, yet
    // the exit code is 0: a mismatch like this is a warning and not a refusal.
    const Outcome run = dir.Run("decode " + Q(pdf) + " " + Q(dir.File("nc.pbm")));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "its DecodeParms give no Columns, so its coded rows are PDF's default 1728 pixels wide, "
                             "and its Width is 1001; the rows run into each other"))
        << run.err;
}

TEST(PdfInput, ResolutionFromHowTheImageIsDrawn) {
    RAWFAX_NEED_PEERS("gs");
    ToolDir dir;
    PdfBuilder pdf;
    // Only the size matters to this test, so the picture can be blank. At 1728 pixels wide it fits
    // the default Columns, and the dictionary below can leave that key out.
    const std::string data = Str(GsEncode(dir, BlankImage(1728, 400), "/K -1"));
    const int image = pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 1728 /Height 400 /BitsPerComponent 1 "
                                    "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> >>",
                                    data);
    const std::string res = "<< /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>";
    // `extra` goes into AddPage along with the page's content; one case uses it to set the page's
    // UserUnit.
    struct Case {
        std::string content;
        std::string extra;
        const char* expected;
    };
    // 1728 pixels at 204 dpi are 609.882353 points; 400 at 196, 146.938776.
    const int form = pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 2000 2000] /Matrix [0.5 0 0 0.5 0 0] "
                                   "/Resources " + res + " >>",
                                   "q 1219.764706 0 0 293.877551 0 0 cm /Im0 Do Q");
    // The size comes from the whole transformation. Scaled by 2, 304.941176 is 609.882352 points.
    // The turned image has its width along y, so the lengths of the vectors count and not the
    // matrix's diagonal. 864 points give 1728 x 72 / 864 = 144 dpi, and 432 units of a UserUnit of
    // 2 are the same 864 points. The form's matrix halves 1219.764706 to 609.882353.
    const Case cases[] = {
        {"q 609.8824 0 0 146.9388 0 0 cm /Im0 Do Q", "", "204 x 196 dpi"},
        {"q 2 0 0 2 0 0 cm q 304.941176 0 0 73.469388 10 10 cm /Im0 Do Q Q", "", "204 x 196 dpi"},
        {"q 0 609.882353 -146.938776 0 146.94 0 cm /Im0 Do Q", "", "204 x 196 dpi"},  // turned a quarter
        {"q 864 0 0 144 0 0 cm /Im0 Do Q", "", "144 x 200 dpi"},
        {"q 432 0 0 72 0 0 cm /Im0 Do Q", "/UserUnit 2", "144 x 200 dpi"},
        {"q /Fm0 Do Q", "", "204 x 196 dpi"},  // through a form's /Matrix
    };
    for (const Case& c : cases) {
        // Each case adds its page to a copy of the builder that already holds the image and the
        // form, so the object numbers stay valid and pages of earlier cases do not pile up.
        PdfBuilder one = pdf;
        one.AddPage("<< /XObject << /Im0 " + std::to_string(image) + " 0 R /Fm0 " + std::to_string(form) +
                        " 0 R >> >>",
                    c.content, 612, 792, c.extra);
        const std::string file = dir.Put("r.pdf", Vec(one.Build()));
        const Outcome info = dir.Run("info " + Q(file));
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(Has(info.out, std::string("resolution:  ") + c.expected + ", from its size on the page"))
            << c.content << "\n" << info.out;
        // And it goes along into the pages written.
        const Outcome png = dir.Run("convert " + Q(file) + " " + Q(dir.File("r.tif")));
        ASSERT_EQ(png.exitCode, 0) << png.err;
        const Outcome tiff = dir.Run("info " + Q(dir.File("r.tif")));
        // Here the source of the value is left out of the comparison: what counts is that the TIFF
        // carries the same numbers.
        EXPECT_TRUE(Has(tiff.out, std::string("resolution:  ") + c.expected)) << tiff.out;
    }
}

TEST(PdfInput, ImagesInsideFormsAndDrawnTwice) {
    RAWFAX_NEED_PEERS("gs", "tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);
    const std::string coded = Str(GsEncode(dir, image, "/K -1"));
    PdfBuilder pdf;
    const int im = pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 1001 /Height 300 /BitsPerComponent 1 "
                                 "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                                 "/DecodeParms << /K -1 /Columns 1001 >> >>",
                                 coded);
    const std::string ims = "<< /XObject << /Im7 " + std::to_string(im) + " 0 R >> >>";
    // A form with resources of its own, inside a form without (which draws
    // with the page's).
    const int inner = pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 1001 300] /Resources " + ims + " >>",
                                    "q 1001 0 0 300 0 0 cm /Im7 Do Q");
    // Without /Resources of its own this form has to find /Inner among the page's, so that
    // dictionary names /Inner although the page's content never draws it directly.
    const int outer = pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 1001 300] >>", "/Inner Do");
    // /Im7 is left out of this page's resources on purpose of the check: it can be found only
    // through the inner form's own dictionary, so looking it up in the page's would miss the
    // image.
    pdf.AddPage("<< /XObject << /Outer " + std::to_string(outer) + " 0 R /Inner " + std::to_string(inner) +
                    " 0 R >> >>",
                "/Outer Do", 1001, 300);
    // The image drawn twice on one page is two pages of output.
    pdf.AddPage(ims, "q 1001 0 0 300 0 0 cm /Im7 Do Q q 1001 0 0 300 0 0 cm /Im7 Do Q", 1001, 300);
    const std::string file = dir.Put("forms.pdf", Vec(pdf.Build()));
    Outcome run;
    const std::vector<Image> pages = RawfaxPages(dir, file, "", &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One image from the first page and two from the second. Output pages follow the drawings, not
    // the pages or the image objects, of which there are two and one.
    ASSERT_EQ(pages.size(), 3u);
    for (const Image& p : pages) EXPECT_TRUE(p == image);
    EXPECT_TRUE(pages[0] == GsRender(dir, file, 72, 72, 1));
    const Outcome info = dir.Run("info " + Q(file));
    // The path runs from the image outwards, the innermost form first.
    EXPECT_TRUE(Has(info.out, "image:       image /Im7 in form /Inner in form /Outer")) << info.out;
}

TEST(PdfInput, InlineImagesWithTheirAbbreviations) {
    RAWFAX_NEED_PEERS("gs", "tifftopnm");
    ToolDir dir;
    // 301 pixels are 37 whole bytes and 5 bits, so the rows of the inline images have padding too.
    const Image image = Crop(FaxPage(dir), 40, 60, 301, 50);
    const std::string coded = Str(GsEncode(dir, image, "/K -1"));
    const std::string g3 = Str(GsEncode(dir, image, "/K 0 /EndOfLine true"));
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        bool inverted;
    };
    // Coded black arrives as 0 bits, which /G shows as black and a mask paints. /D [1 0] and
    // BlackIs1 each reverse that. /Cs1 is the palette <FF00> from the page's resources, where
    // index 0 is white, so its image comes out inverted as well.
    const Case cases[] = {
        {"the usual", "/W 301 /H 50 /BPC 1 /CS /G /F /CCF /DP << /K -1 /Columns 301 >>", coded, false},
        {"full names", "/Width 301 /Height 50 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                       "/DecodeParms << /K -1 /Columns 301 >>",
         coded, false},
        {"a mask, decoded inverted", "/W 301 /H 50 /IM true /D [1 0] /F /CCF /DP << /K -1 /Columns 301 >>", coded, true},
        {"hex first", "/W 301 /H 50 /BPC 1 /CS /G /F [/AHx /CCF] /DP [null << /K -1 /Columns 301 >>]",
         HexEncode(coded), false},
        {"MH with EOLs, BlackIs1", "/W 301 /H 50 /BPC 1 /CS /G /F /CCF /DP << /K 0 /EndOfLine true /Columns 301 "
                                   "/BlackIs1 true >>",
         g3, true},
        {"a named indexed space", "/W 301 /H 50 /BPC 1 /CS /Cs1 /F /CCF /DP << /K -1 /Columns 301 >>", coded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder pdf;
        // The colour space can be named only through the page's resources, since an inline image
        // has none of its own. Just one space separates ID from the data, and the line break
        // before EI keeps that operator apart from the last byte.
        pdf.AddPage("<< /ColorSpace << /Cs1 [/I /G 1 <FF00>] >> >>",
                    "q 301 0 0 50 0 0 cm BI " + c.dict + " ID " + c.data + "\nEI Q", 301, 50);
        const std::string file = dir.Put("inline.pdf", Vec(pdf.Build()));
        Outcome run;
        const std::vector<Image> pages = RawfaxPages(dir, file, "", &run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(pages[0] == (c.inverted ? Complement(image) : image));
        EXPECT_TRUE(pages[0] == GsRender(dir, file, 72, 72)) << "against Ghostscript";
    }
}

TEST(PdfInput, ImagesThatAreNotCcittAreNamedAndSkipped) {
    ToolDir dir;
    const Image image = BlankImage(64, 8);
    const std::string coded = Str(GsEncode(dir, image, "/K -1"));
    PdfBuilder pdf;
    // The bytes need not be a real JPEG: the image is skipped by the filter in its dictionary, and
    // the message takes its size from there too.
    const int jpeg = pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 20 /Height 10 /BitsPerComponent 8 "
                                   "/ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                                   "not really a JPEG");
    const int jbig2 = pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 64 /Height 8 /BitsPerComponent 1 "
                                    "/ColorSpace /DeviceGray /Filter /JBIG2Decode >>",
                                    "not really JBIG2");
    const int flate = pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceGray /Filter /FlateDecode >>",
                                    ZlibStored("\x00\xFF"));
    const int fax = pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 64 /Height 8 /BitsPerComponent 1 "
                                  "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 >> >>",
                                  coded);
    // Builds a resource dictionary with a single XObject, for the pages that draw just one image.
    const auto res = [](const char* name, int n) { return "<< /XObject << /" + std::string(name) + " " + std::to_string(n) + " 0 R >> >>"; };
    pdf.AddPage(res("Photo", jpeg), "q 20 0 0 10 0 0 cm /Photo Do Q", 20, 10);
    // The fax image is drawn between two others, so skipping the first must not end the page, and
    // the one after it still has to be reported.
    pdf.AddPage("<< /XObject << /Scan " + std::to_string(jbig2) + " 0 R /Fax " + std::to_string(fax) + " 0 R /Grey " +
                    std::to_string(flate) + " 0 R >> >>",
                "q 64 0 0 8 0 0 cm /Scan Do /Fax Do /Grey Do Q", 64, 8);
    const std::string file = dir.Put("mixed.pdf", Vec(pdf.Build()));
    Outcome run;
    const std::vector<Image> pages = RawfaxPages(dir, file, "", &run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0] == image);
    const std::vector<std::string> lines = Lines(run.err);
    // One line for each skipped image and none for the fax image, in the order they are drawn; the
    // checks below rely on that order.
    ASSERT_EQ(lines.size(), 3u) << run.err;
    EXPECT_TRUE(Has(lines[0], "page 1: image /Photo (20 x 10) is not CCITT fax coded (DCTDecode: a JPEG); skipped"))
        << lines[0];
    EXPECT_TRUE(Has(lines[1], "page 2: image /Scan (64 x 8) is not CCITT fax coded (JBIG2Decode: JBIG2); skipped"))
        << lines[1];
    EXPECT_TRUE(Has(lines[2], "page 2: image /Grey (2 x 1) is not CCITT fax coded (FlateDecode: Flate (zlib)); skipped"))
        << lines[2];
    const Outcome info = dir.Run("info " + Q(file));
    // The counts are for the whole document: the fax image on page 2 against the photo of page 1
    // and the two others of page 2.
    EXPECT_TRUE(Has(info.out, "images:      1 CCITT fax, 3 other")) << info.out;
    EXPECT_TRUE(Has(info.out, "filters:     DCTDecode (not CCITT fax coded: decode skips it)")) << info.out;

    // Nothing to decode at all is an error that says what there is.
    PdfBuilder photos;
    const int only = photos.AddStream("<< /Type /XObject /Subtype /Image /Width 20 /Height 10 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                                      "not really a JPEG");
    photos.AddPage(res("Photo", only), "q 20 0 0 10 0 0 cm /Photo Do Q", 20, 10);
    const std::string none = dir.Put("photos.pdf", Vec(photos.Build()));
    const Outcome refused = dir.Run("decode " + Q(none) + " " + Q(dir.File("out.pbm")));
    // Skipped images alone leave the exit code at 0, as above; it becomes 1 only because no fax
    // image is left to decode.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Has(refused.err, "photos.pdf: no CCITT fax image in its 1 page (its 1 other image is skipped)"))
        << refused.err;
    EXPECT_FALSE(FileExists(dir.File("out.pbm")));
}

TEST(PdfInput, EncryptedPdfs) {
    RAWFAX_NEED_PEERS("qpdf", "tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);
    const std::string plain = dir.Put(
        "plain.pdf", Vec(OneImagePdf("/Width 1001 /Height 300 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                     "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1001 >>",
                                     GsEncode(dir, image, "/K -1"), 1001, 300)));
    // `encrypt` starts with the key length and may go on with options; it stands after the two
    // passwords in qpdf's command line.
    struct Case {
        const char* name;
        const char* encrypt;  // qpdf --encrypt's arguments
    };
    const Case cases[] = {{"AES-256", "256"}, {"RC4 128", "128 --use-aes=n"}, {"AES-128", "128 --use-aes=y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two files differ only in the user password: empty for open.pdf, "user" for
        // locked.pdf, and "owner" as the owner password of both. Each round of the loop writes
        // them anew.
        const std::string open = dir.File("open.pdf"), locked = dir.File("locked.pdf");
        ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt '' owner " + std::string(c.encrypt) + " -- " +
                             Q(plain) + " " + Q(open)).exitCode, 0);
        ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt user owner " + std::string(c.encrypt) + " -- " +
                             Q(plain) + " " + Q(locked)).exitCode, 0);
        // The empty user password opens it without a word.
        Outcome run;
        std::vector<Image> pages = RawfaxPages(dir, open, "", &run);
        ASSERT_EQ(pages.size(), 1u) << run.err;
        EXPECT_TRUE(pages[0] == image);
        EXPECT_EQ(run.err, "");
        // Another needs --password.
        const Outcome refused = dir.Run("decode " + Q(locked) + " " + Q(dir.File("out.pbm")));
        EXPECT_EQ(refused.exitCode, 1);
        // The whole text is compared, so the refusal has to be exactly this one line with nothing
        // before or after it.
        EXPECT_EQ(refused.err, "rawfax: " + locked + ": the PDF is encrypted and needs a password; give it with "
                               "--password\n");
        // A wrong password gets a message of its own, so that a user who gave one is not told to
        // give one.
        const Outcome wrong = dir.Run("decode --password nope " + Q(locked) + " " + Q(dir.File("out.pbm")));
        EXPECT_EQ(wrong.exitCode, 1);
        EXPECT_TRUE(Has(wrong.err, "the PDF is encrypted, and --password does not open it")) << wrong.err;
        // Either password has to open the file and lead to the same pixels.
        for (const char* password : {"user", "owner"}) {
            pages = RawfaxPages(dir, locked, std::string("--password ") + password, &run);
            ASSERT_EQ(pages.size(), 1u) << run.err;
            EXPECT_TRUE(pages[0] == image);
        }
        // The other commands need the password as well: info opens the file with it and fails
        // without it, and convert takes the same option.
        EXPECT_EQ(dir.Run("info --password user " + Q(locked)).exitCode, 0);
        EXPECT_EQ(dir.Run("info " + Q(locked)).exitCode, 1);
        EXPECT_EQ(dir.Run("convert --password user " + Q(locked) + " " + Q(dir.File("back.tif"))).exitCode, 0);
        EXPECT_TRUE(Has(dir.Run("info " + Q(open)).out, "(encrypted; opened with the empty password)"));
    }
    // One check after the loop is enough, because every refused run of every case aimed at this
    // same file in the shared directory.
    EXPECT_FALSE(FileExists(dir.File("out.pbm")));
}

TEST(PdfInput, DamagedCrossReferenceTableIsRebuiltWithAWarning) {
    RAWFAX_NEED_PEERS("tifftopnm");
    ToolDir dir;
    const Image image = OddPiece(dir);
    std::string pdf = OneImagePdf("/Width 1001 /Height 300 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                  "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1001 >>",
                                  GsEncode(dir, image, "/K -1"), 1001, 300);
    // Every offset of the table wrong.
    std::string wrong = pdf;
    // " 00000 n " follows an entry's ten-digit offset, so the digits start 10 characters earlier.
    // Replacing ten by ten moves nothing else: the objects stay where they were, and only the
    // table is wrong about them.
    for (size_t at = wrong.find(" 00000 n "); at != std::string::npos; at = wrong.find(" 00000 n ", at + 1))
        wrong.replace(at - 10, 10, "0000000003");
    // No table at all, and startxref pointing nowhere.
    std::string cut = pdf.substr(0, pdf.find("xref\n")) + pdf.substr(pdf.find("trailer"));
    // "startxref" and its line break are 10 characters, so this overwrites the first digit of the
    // offset: 1234 would become 9234. The trailer was kept, and only the table between the objects
    // and it is gone.
    cut.replace(cut.find("startxref\n") + 10, 1, "9");
    for (const std::string& damaged : {wrong, cut}) {
        const std::string file = dir.Put("damaged.pdf", Vec(damaged));
        Outcome run;
        const std::vector<Image> pages = RawfaxPages(dir, file, "", &run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(pages[0] == image);
        // One warning for the whole file, and not one for each wrong entry of the table.
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(Has(run.err, "damaged.pdf: warning: the file's cross-reference table is damaged; qpdf rebuilt it"))
            << run.err;
    }
}

TEST(PdfInput, PagesPickedAndWrittenAsPngWithTheirResolution) {
    RAWFAX_NEED_PEERS("tiff2pdf", "tifftopnm");
    ToolDir dir;
    const std::string pdf = dir.File("doc.pdf");
    ASSERT_EQ(RunCommand("tiff2pdf -o " + Q(pdf) + " " + Q(Document("gs-g3.tif"))).exitCode, 0);
    const std::vector<Image> expected = TiffPages(dir, Document("gs-g3.tif"));
    const Outcome run = dir.Run("decode --page 2-3 " + Q(pdf) + " " + Q(dir.File("p%d.png")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The files are numbered by the pages of the document, so --page 2-3 gives p2 and p3 and not
    // p1 and p2. This list has to be checked before the steps below write more files into the
    // directory.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"doc.pdf", "p2.png", "p3.png"}));
    // PNG keeps its resolution in whole pixels a metre, and 204 dpi would be 8031.5 of them. The
    // value that comes back is therefore slightly off and has to be shown as 204 x 196 again.
    const Outcome back = dir.Run("convert --format g4 " + Q(dir.File("p3.png")) + " " + Q(dir.File("p3.tif")));
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_TRUE(Has(dir.Run("info " + Q(dir.File("p3.tif"))).out, "resolution:  204 x 196 dpi"));
    EXPECT_TRUE(TiffPages(dir, dir.File("p3.tif")).at(0) == expected[2]);
    // A single PBM of one picked page, and standard input.
    ASSERT_EQ(dir.Run("decode --page 1 - " + Q(dir.File("one.pbm")), pdf).exitCode, 0);
    // The page came through standard input: Run's second argument names the file to feed, and "-"
    // stands for it on the command line.
    EXPECT_TRUE(ReadPbmFile(dir.File("one.pbm")) == expected[0]);
    // Page 4 is the first one past the end of this three-page document, the nearest value that has
    // to be refused.
    const Outcome past = dir.Run("decode --page 4 " + Q(pdf) + " " + Q(dir.File("x.pbm")));
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_TRUE(Has(past.err, "is past the end; the document has 3 pages")) << past.err;
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// The committed PDFs of tests/data/pdf (make-pdfs.sh made them with img2pdf,
// tiff2pdf, qpdf and Ghostscript): decoded without any peer installed.
TEST(PdfInput, CommittedProducersAndQpdfRewritesDecodeAsTheirSources) {
    RAWFAX_NEED_PEERS("tifftopnm");
    struct Case {
        const char* pdf;
        const char* source;  // a TIFF of ../documents, or a PBM beside the PDF
    };
    // Several PDFs share a source, because rewriting or encrypting a file must not change its
    // pixels. A new entry needs a source with the same pages in the same order.
    const Case cases[] = {
        {"img2pdf-g4.pdf", "gs-g4.tif"},           {"tiff2pdf-g3.pdf", "gs-g3.tif"},
        {"tiff2pdf-mr.pdf", "gs-g3-2d.tif"},       {"qpdf-object-streams.pdf", "gs-g4.tif"},
        {"qpdf-linearized.pdf", "gs-g3.tif"},      {"qpdf-encrypted.pdf", "gs-g4.tif"},
        {"gs-inline.pdf", "gs-inline.pbm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdf);
        ToolDir dir;
        const std::string source = c.source;
        // The length is tested first because size() - 4 would wrap around for a shorter name, and
        // substr would then throw. A .pbm source lies beside the PDFs and holds one page; anything
        // else is read as a TIFF with all its pages.
        const std::vector<Image> expected = source.size() > 4 && source.substr(source.size() - 4) == ".pbm"
                                                ? std::vector<Image>{ReadPbmFile(DataPath("pdf/" + source))}
                                                : TiffPages(dir, Document(source));
        Outcome run;
        const std::vector<Image> pages = RawfaxPages(dir, DataPath("pdf/" + std::string(c.pdf)), "", &run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // No password is passed for any of these files, so the encrypted one has to open with the
        // empty password, and without a message.
        EXPECT_EQ(run.err, "");
        // Comparing the vectors covers the number of pages, their order and every image at once.
        EXPECT_TRUE(pages == expected);
    }
}

}  // namespace
}  // namespace rawfax::test
