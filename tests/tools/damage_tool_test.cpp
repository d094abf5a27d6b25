// The tool on damaged pages: the page keeps its geometry, --row-map says
// what became of each row, --conceal repeat repeats the last clean row, and
// TIFF output carries the fax quality tags, which info shows and a later
// convert keeps.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/fixtures.h"
#include "tests/support/mh_builder.h"
#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Sixteen pixels make exactly two bytes a row with no padding; the helpers and the expected pixels
// below count on that.
constexpr int32_t kWidth = 16;
// As a std::string it can head a chain of + that joins further codes.
const std::string kEolBits = kEol;
// Six EOLs in a row are the end code (RTC) of one-dimensional Group 3 data.
const std::string kRtc = kEolBits + kEol + kEol + kEol + kEol + kEol;
// An EOL whose first eight bits a flipped byte inverted.
const std::string kFlippedEol = "111111110001";

// Four rows: a picture, white, the right half black, the picture. The EOL
// before the third row is damaged.
const std::vector<uint8_t> kRows = {0x1E, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x1E, 0x00};
// The numbers are run lengths, white first: {3, 4, 9} is 00011110 00000000, or 0x1E 0x00, and {8,
// 8} is 0x00 0xFF. The flipped EOL no longer has the eleven zeros that mark one, so the second and
// third rows run together into a line of 32 pixels, twice the width, while their own codes stay
// intact.
std::vector<uint8_t> LostEolStream() {
    return PackBits(kEolBits + MhLineBits({3, 4, 9}) + kEol + MhLineBits({16}) + kFlippedEol +
                    MhLineBits({8, 8}) + kEol + MhLineBits({3, 4, 9}) + kRtc);
}

// Builds the expected page from packed rows of two bytes each, so the eight bytes of kRows give a
// height of 4.
Image Rows(const std::vector<uint8_t>& pixels) {
    Image image;
    image.width = kWidth;
    image.height = static_cast<int32_t>(pixels.size() / 2);
    image.pixels = pixels;
    return image;
}

// A file that cannot be opened reads as an empty string. The test that refuses --row-map relies on
// this to show that no map was written.
std::string Slurp(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// An MH TIFF of four 16-pixel rows holding `coded` as its one strip.
void WriteTiff(const std::string& path, const std::vector<uint8_t>& coded) {
    // The ASSERT below needs this function to return void, and on failure it leaves only this
    // function: the calling test goes on.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The compression has to be set before the Group 3 options, because libtiff knows that tag
    // only once the fax codec is chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    // Zero bits are white, as in a PBM, so decoded pixels compare directly.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // As many rows as the image is long, so strip 0 holds the whole page.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    // The raw call stores the bytes without coding them, which is what lets a damaged stream into
    // the file. The cast is there because libtiff takes a pointer to non-const data.
    TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(coded.data()), static_cast<tmsize_t>(coded.size()));
    TIFFClose(tif);
}

// The fax quality tags of one TIFF. Whether BadFaxLines exists is kept apart from its value, so
// that a count of 0 is not mistaken for a missing tag.
struct Tags {
    bool present = false;
    uint32_t bad = 0;
    uint16_t clean = 0;
    uint32_t consecutive = 0;
};

// libtiff writes through these pointers, so each field must have the width of its tag: 16 bits for
// CleanFaxData, 32 for the two counts. A tag that is absent leaves its zero, as does a file that
// does not open.
Tags ReadTags(const std::string& path) {
    Tags t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return t;
    t.present = TIFFGetField(tif, TIFFTAG_BADFAXLINES, &t.bad) == 1;
    TIFFGetField(tif, TIFFTAG_CLEANFAXDATA, &t.clean);
    TIFFGetField(tif, TIFFTAG_CONSECUTIVEBADFAXLINES, &t.consecutive);
    TIFFClose(tif);
    return t;
}

// The line of 32 pixels must come back as two rows of 16. If it were kept as one, the last row
// would move up by one and the page would have three rows.
TEST(DamageTool, DecodeKeepsTheRowsBelowALostEolInPlaceAndMapsThem) {
    ToolDir dir;
    const std::string in = dir.Put("lost.g3", LostEolStream());
    const Outcome run =
        dir.Run("decode --format g3 --width 16 " + Q(in) + " " + Q(dir.File("out.pbm")) + " --row-map " +
                Q(dir.File("map.txt")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Damage is never silent.
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    // Even the two damaged rows match the original, because only the EOL between them was hurt.
    EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")), Rows(kRows));
    // One character for each row, then a newline: the dots are the clean first and last rows, each
    // "s" a row split out of the merged line.
    EXPECT_EQ(Slurp(dir.File("map.txt")), ".ss.\n");
}

TEST(DamageTool, ConcealRepeatRepeatsTheLastCleanRow) {
    ToolDir dir;
    // A row passed over at its EOL (an invalid code in it) between two clean ones.
    const std::string in = dir.Put("bad.g3", PackBits(kEolBits + MhLineBits({3, 4, 9}) + kEol + "0000000011" +
                                                      kEol + MhLineBits({8, 8}) + kRtc));
    for (const char* how : {"blank", "repeat"}) {
        SCOPED_TRACE(how);
        const Outcome run = dir.Run("decode --format g3 --width 16 --conceal " + std::string(how) + " " + Q(in) +
                                    " " + Q(dir.File("out.pbm")) + " --row-map " + Q(dir.File("map.txt")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const bool repeat = std::string(how) == "repeat";
        // Only the middle row depends on the option: 0x1E 0x00 copied from the row above, or
        // white. The last row has to stay third in both cases.
        EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")),
                  Rows({0x1E, 0x00, static_cast<uint8_t>(repeat ? 0x1E : 0x00), 0x00, 0x00, 0xFF}));
        // The map tells the two outcomes apart: "c" for a row that was concealed, "p" for one
        // passed over and left blank.
        EXPECT_EQ(Slurp(dir.File("map.txt")), repeat ? ".c.\n" : ".p.\n");
    }
    // An unknown way to conceal is a usage error, and the message lists what is accepted.
    const Outcome bad = dir.Run("decode --format g3 --width 16 --conceal often " + Q(in) + " " +
                                Q(dir.File("x.pbm")));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--conceal is blank"), std::string::npos) << bad.err;
}

TEST(DamageTool, ConvertWritesTheFaxQualityTagsInfoShowsThemAndTheyAreKept) {
    ToolDir dir;
    const std::string in = dir.File("lost.tif");
    WriteTiff(in, LostEolStream());
    const std::string out = dir.File("out.tif");
    Outcome run = dir.Run("convert " + Q(in) + " " + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Tags tags = ReadTags(out);
    ASSERT_TRUE(tags.present);
    // The two rows split from the merged line both count as bad, and as they are neighbours the
    // longest run is 2 as well.
    EXPECT_EQ(tags.bad, 2u);
    EXPECT_EQ(tags.clean, 2u);  // the split rows are kept as decoded, not regenerated
    EXPECT_EQ(tags.consecutive, 2u);
    // The page itself is whole.
    run = dir.Run("decode " + Q(out) + " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The converted file decodes to the original four rows, so the tags record damage in the input
    // and not in the new coding.
    EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")), Rows(kRows));

    run = dir.Run("info " + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("bad rows:    2 (BadFaxLines), at most 2 in a row (ConsecutiveBadFaxLines); data "
                           "unclean (CleanFaxData 2)\n"),
              std::string::npos)
        << run.out;
    // Two bad rows of four: far more than one in 50.
    EXPECT_NE(run.out.find("quality:     copy poor (one row in 50 or more bad)\n"), std::string::npos) << run.out;

    // Coded again from the clean copy, the page keeps what its input says.
    const std::string again = dir.File("again.tif");
    // The codes in out.tif are intact, so decoding it finds nothing wrong. The counts of 2 can
    // only come from its tags; counting afresh would give 0 and lose the history of the page.
    run = dir.Run("convert " + Q(out) + " " + Q(again) + " --format g4");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    tags = ReadTags(again);
    ASSERT_TRUE(tags.present);
    EXPECT_EQ(tags.bad, 2u);
    EXPECT_EQ(tags.clean, 2u);
    EXPECT_EQ(tags.consecutive, 2u);
}

// The counterpart with all EOLs intact: no warning at all, and the tags are written even though
// there is nothing to count.
TEST(DamageTool, ACleanPageIsTaggedCleanAndGradedGood) {
    ToolDir dir;
    const std::string in = dir.File("clean.tif");
    WriteTiff(in, PackBits(kEolBits + MhLineBits({3, 4, 9}) + kEol + MhLineBits({16}) + kEol + MhLineBits({8, 8}) +
                           kEol + MhLineBits({3, 4, 9}) + kRtc));
    const std::string out = dir.File("out.tif");
    Outcome run = dir.Run("convert " + Q(in) + " " + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Tags tags = ReadTags(out);
    ASSERT_TRUE(tags.present);
    // A count of 0 says something only together with the check above that the tag is there.
    EXPECT_EQ(tags.bad, 0u);
    EXPECT_EQ(tags.clean, 0u);
    run = dir.Run("info " + Q(out));
    EXPECT_NE(run.out.find("quality:     copy good"), std::string::npos) << run.out;
}

TEST(DamageTool, RowMapIsRefusedWhereThePagesGoThroughTheDocumentPipeline) {
    ToolDir dir;
    // The input is damaged on purpose, so there would be something to map if the option were let
    // through.
    const std::string in = dir.File("lost.tif");
    WriteTiff(in, LostEolStream());
    struct Case {
        const char* output;
        const char* options;
    };
    // An image format other than PBM, a numbered output name, and three options beside a plain
    // out.pbm, which alone would be a single-page decode.
    const Case cases[] = {
        {"out.png", ""}, {"out%d.pbm", ""}, {"out.pbm", "--page 1"}, {"out.pbm", "-j 2"}, {"out.pbm", "--fit A4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.options);
        const Outcome run = dir.Run("decode " + Q(in) + " " + Q(dir.File(c.output)) + " " + c.options +
                                    " --row-map " + Q(dir.File("map.txt")));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("--row-map takes one TIFF page or raw stream"), std::string::npos) << run.err;
        // The refusal has to come before the map is written; no file and an empty one both pass.
        EXPECT_EQ(Slurp(dir.File("map.txt")), "");
    }
}

TEST(DamageTool, TheWarningSaysWhatBecameOfTheLostRowsAndTheTagsGoAlongWithTheKeptOnes) {
    ToolDir dir;
    const std::string in = dir.File("passed.tif");
    // The second row is passed over at its EOL.
    WriteTiff(in, PackBits(kEolBits + MhLineBits({3, 4, 9}) + kEol + "0000000011" + kEol + MhLineBits({8, 8}) +
                           kEol + MhLineBits({3, 4, 9}) + kRtc));
    struct Case {
        const char* conceal;
        const char* ending;
    };
    // The leading semicolon and the final newline pin each text to the end of the warning, so
    // wording added after it would fail.
    const Case cases[] = {
        {"blank", "; what could not be decoded is left blank\n"},
        {"repeat", "; rows whose codes were lost repeat the last clean row, the rest is left blank\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conceal);
        // Each way to conceal gets its own file, blank.tif or repeat.tif, so no result of the
        // first run can pass for the second's.
        const std::string out = dir.File(std::string(c.conceal) + ".tif");
        // A tag set by the user goes through the same run, to show that it and the quality tags
        // end up in the output together.
        const Outcome run = dir.Run("convert " + Q(in) + " " + Q(out) + " --conceal " + c.conceal +
                                    " --set Artist=Receiver");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(c.ending), std::string::npos) << run.err;
        const Tags tags = ReadTags(out);
        ASSERT_TRUE(tags.present);
        // One row was lost either way. Filling it with a copy of the row above does not make it
        // good, so the count is 1 for "repeat" as well.
        EXPECT_EQ(tags.bad, 1u);
        const Outcome info = dir.Run("info " + Q(out));
        EXPECT_NE(info.out.find("Artist: Receiver"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("bad rows:    1 (BadFaxLines)"), std::string::npos) << info.out;
    }
}

}  // namespace
}  // namespace rawfax::test
