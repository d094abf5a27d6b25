// rawfax decode as a user drives it: raw streams described by options (the
// tool's description callback of the filter entry point), heights counted
// when left out, standard input and output, and the failures that must
// leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bits.h"
#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

struct RawStream {
    const char* name;
    const char* file;
    const char* format;
    int32_t width;
    const char* reference;
};
void PrintTo(const RawStream& c, std::ostream* os) { *os << c.name; }

const RawStream kRawStreams[] = {
    {"MhGopher", "gopher/bw-gopher.ccitt_group3", "g3", 153, "gopher/bw-gopher.pbm"},
    {"MhGopherInverted", "gopher/bw-gopher-inverted.ccitt_group3", "g3", 153, "gopher/bw-gopher-inverted.pbm"},
    {"MhStrokesByPbmtog3", "generated/strokes.pbmtog3.g3", "g3", 1728, "generated/strokes.pbm"},
    {"MmrGopher", "gopher/bw-gopher.ccitt_group4", "g4", 153, "gopher/bw-gopher.pbm"},
    {"Mmr1106", "pdfrs/1106_0-w424.raw", "g4", 424, "pdfrs/1106.ref.pbm"},
    {"Mmr786", "pdfrs/786_0-w176.raw", "g4", 176, "pdfrs/786.ref.pbm"},
};

class HeightLeftOut : public ::testing::TestWithParam<RawStream> {};

TEST_P(HeightLeftOut, DecodesTheRowsTheStreamHolds) {
    const RawStream& s = GetParam();
    ToolDir dir;
    const Outcome run = dir.Run(std::string("decode --format ") + s.format + " --width " + std::to_string(s.width) +
                                " " + Q(DataPath(s.file)) + " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Image expected = ReadPbmFile(DataPath(s.reference));
    const Image got = ReadPbmFile(dir.File("out.pbm"));
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(FirstDifferentRow(got, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HeightLeftOut, ::testing::ValuesIn(kRawStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// Our own streams carry an RTC or EOFB: every scheme and bit order comes
// back at its height without being told it.
TEST(DecodeTool, StreamsTheToolEncodedComeBackWithoutAHeight) {
    const Image image = ReadPbmFile(DataPath("generated/strokes.pbm"));
    ToolDir dir;
    for (const char* format : {"g3", "g3-2d", "g4"}) {
        for (const char* order : {"", " --lsb-first"}) {
            SCOPED_TRACE(std::string(format) + order);
            const Outcome encoded = dir.Run(std::string("encode --format ") + format + order + " " +
                                            Q(DataPath("generated/strokes.pbm")) + " " + Q(dir.File("s.raw")));
            ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
            const Outcome decoded = dir.Run(std::string("decode --format ") + format + order + " --width " +
                                            std::to_string(image.width) + " " + Q(dir.File("s.raw")) + " " +
                                            Q(dir.File("s.pbm")));
            ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
            const Image got = ReadPbmFile(dir.File("s.pbm"));
            EXPECT_EQ(got.height, image.height);
            EXPECT_EQ(FirstDifferentRow(got, image), -1);
        }
    }
}

// A stream cut inside its data: left to count, the tool decodes the whole
// rows before the cut and names the row the cut broke; told a larger
// height, it says the data runs short and leaves the rest blank.
TEST(DecodeTool, AStreamCutShortDecodesWhatItHolds) {
    const Image reference = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    ToolDir dir;
    const std::string cut = dir.Put("cut.g3", Prefix(ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group3")), 200));
    const std::string description = "decode --format g3 --width 153 ";

    const Outcome counted = dir.Run(description + Q(cut) + " " + Q(dir.File("counted.pbm")));
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    const Image held = ReadPbmFile(dir.File("counted.pbm"));
    ASSERT_GT(held.height, 0);
    ASSERT_LT(held.height, reference.height);
    EXPECT_EQ(FirstDifferentRow(held, TopRows(reference, held.height)), -1);
    ASSERT_EQ(Lines(counted.err).size(), 1u) << counted.err;
    EXPECT_NE(counted.err.find(cut + ": warning: decoding stopped at row " + std::to_string(held.height) +
                               " (the data ends in or before it)"),
              std::string::npos)
        << counted.err;

    const Outcome told = dir.Run(description + "--height 55 " + Q(cut) + " " + Q(dir.File("told.pbm")));
    ASSERT_EQ(told.exitCode, 0) << told.err;
    ASSERT_EQ(Lines(told.err).size(), 1u) << told.err;
    EXPECT_NE(told.err.find(cut + ": warning: "), std::string::npos) << told.err;
    EXPECT_NE(told.err.find(std::to_string(55 - held.height) + " of 55 rows are damaged: rows " +
                            std::to_string(held.height) + "\u201354 (the first, row " + std::to_string(held.height) +
                            ": the data ends in or before it)"),
              std::string::npos)
        << told.err;
    const Image got = ReadPbmFile(dir.File("told.pbm"));
    ASSERT_EQ(got.height, 55);
    EXPECT_EQ(FirstDifferentRow(TopRows(got, held.height), held), -1);
    Image tail = got;
    tail.pixels.erase(tail.pixels.begin(), tail.pixels.begin() + static_cast<ptrdiff_t>(held.height) * got.bytesPerRow());
    tail.height = 55 - held.height;
    EXPECT_EQ(FirstDifferentRow(tail, BlankImage(153, tail.height)), -1);
}

// An invalid code is damage like the end of the data: told the height, the
// tool keeps the rows that decoded, leaves the rest blank and names the row
// and the cause; with --strict it fails at the code and leaves no output.
TEST(DecodeTool, AStreamWithAnInvalidCodeIsNamedOrRefusedWhenStrict) {
    ToolDir dir;
    // Row 0 is white (V0); row 1 opens horizontal mode with no white code.
    const std::vector<uint8_t> bits = PackBits("1 001 000000001 0000000");
    const std::string in = dir.Put("bad.g4", bits);
    const Outcome run = dir.Run("decode --format g4 --width 16 --height 3 " + Q(in) + " " + Q(dir.File("out.pbm")));
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    // Row 0 decoded from the codes just before the bad one: it is not sure.
    EXPECT_EQ(lines[0], "rawfax: " + in + ": warning: 3 of 3 rows are damaged: rows 0\u20132 (1 decoded below "
                        "damage, 2 blank; the first, row 0: an invalid code); what could not be decoded is left blank")
        << run.err;
    EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")), BlankImage(16, 3));

    const Outcome strict =
        dir.Run("decode --strict --format g4 --width 16 --height 3 " + Q(in) + " " + Q(dir.File("strict.pbm")));
    EXPECT_EQ(strict.exitCode, 1);
    ASSERT_EQ(Lines(strict.err).size(), 1u) << strict.err;
    EXPECT_EQ(strict.err.find("rawfax: " + in + ": damaged data: "), 0u) << strict.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>({"bad.g4", "out.pbm"}));
}

// The options describe the stream to the loader (offset, bit order,
// inversion), whether the height is given or counted.
TEST(DecodeTool, TheOptionsDescribeTheStream) {
    const std::vector<uint8_t> stream = ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4"));
    const Image reference = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    std::vector<uint8_t> junk37(37, 0xA5), junk5(5, 0x00);
    auto after = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* options;
        Image expected;
    };
    const Case cases[] = {
        {"offset", after(junk37, stream), "--offset 37", reference},
        {"lsb-first", ReverseEachByte(stream), "--lsb-first", reference},
        {"input-lsb-first", ReverseEachByte(stream), "--input-lsb-first", reference},
        {"inverted", stream, "--inverted", Complement(reference)},
        {"all three", after(junk5, ReverseEachByte(stream)), "--offset 5 --lsb-first --inverted",
         Complement(reference)},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        const std::string in = dir.Put("in.g4", c.file);
        for (const char* height : {"", " --height 55"}) {
            SCOPED_TRACE(std::string(c.what) + height);
            const Outcome run = dir.Run(std::string("decode --format g4 --width 153 ") + c.options + height + " " +
                                        Q(in) + " " + Q(dir.File("out.pbm")));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const Image got = ReadPbmFile(dir.File("out.pbm"));
            EXPECT_EQ(got.height, 55);
            EXPECT_EQ(FirstDifferentRow(got, c.expected), -1);
        }
    }
}

// '-' reads standard input (spooled, since the loaders seek) and writes
// standard output, for raw streams and TIFF files alike; no spool or
// temporary file stays behind.
TEST(DecodeTool, StandardInputAndOutput) {
    struct Input {
        const char* what;
        const char* file;
        const char* options;
    };
    const Input inputs[] = {
        {"raw MH", "gopher/bw-gopher.ccitt_group3", "--format g3 --width 153 "},
        {"raw MMR with its height", "gopher/bw-gopher.ccitt_group4", "--format g4 --width 153 --height 55 "},
        {"TIFF", "gopher/bw-gopher_ccittGroup4.tiff", ""},
    };
    const Image reference = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    for (const Input& input : inputs) {
        for (bool fromStdin : {false, true}) {
            for (bool toStdout : {false, true}) {
                SCOPED_TRACE(std::string(input.what) + (fromStdin ? ", from stdin" : ", from a file") +
                             (toStdout ? ", to stdout" : ", to a file"));
                ToolDir dir;
                const std::string in = dir.Put("in", ReadFileBytes(DataPath(input.file)));
                const Outcome run = dir.Run(std::string("decode ") + input.options + (fromStdin ? "-" : Q(in)) +
                                                " " + (toStdout ? "-" : Q(dir.File("out.pbm"))),
                                            fromStdin ? in : "");
                ASSERT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.err, "");
                if (toStdout) {
                    EXPECT_EQ(dir.Names(), std::vector<std::string>({"in"}));
                    dir.Put("out.pbm", Bytes(run.out));
                } else {
                    EXPECT_EQ(run.out, "");
                    EXPECT_EQ(dir.Names(), std::vector<std::string>({"in", "out.pbm"}));
                }
                EXPECT_EQ(FirstDifferentRow(ReadPbmFile(dir.File("out.pbm")), reference), -1);
            }
        }
    }
}

// A TIFF file cut inside its strip: decoded as far as the data goes, the
// rest blank, and the user is told.
TEST(DecodeTool, ATiffCutInsideItsDataDecodesWithAWarning) {
    ToolDir dir;
    const std::string page = DataPath("pillow/total-pages-zero.tif");
    ASSERT_EQ(dir.Run("decode " + Q(page) + " " + Q(dir.File("full.pbm"))).exitCode, 0);
    // A third of the strip's 46502 bytes missing: decoded. With more than
    // half of them missing, the page is refused, saying how much is missing.
    const std::string most = dir.Put("most.tif", Prefix(ReadFileBytes(page), 20000));
    const Outcome refused = dir.Run("decode " + Q(most) + " " + Q(dir.File("most.pbm")));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "rawfax: " + most + ": the file ends 26814 bytes short of the 46502 coded bytes its "
                           "strips or tiles claim (57% missing); a page most of whose data is missing is not decoded\n");
    EXPECT_FALSE(FileExists(dir.File("most.pbm")));
    const std::string cut = dir.Put("cut.tif", Prefix(ReadFileBytes(page), 30000));
    const Outcome run = dir.Run("decode " + Q(cut) + " " + Q(dir.File("cut.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One warning: the missing bytes, and the rows of the strip they leave short.
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].find("rawfax: " + cut + ": warning: the file ends "), 0u) << run.err;
    EXPECT_NE(lines[0].find(" rows are damaged: rows "), std::string::npos) << run.err;
    EXPECT_NE(lines[0].find("(in strip 0; "), std::string::npos) << run.err;

    const Image full = ReadPbmFile(dir.File("full.pbm"));
    const Image got = ReadPbmFile(dir.File("cut.pbm"));
    ASSERT_EQ(got.height, full.height);
    const int32_t lost = FirstDifferentRow(got, full);
    ASSERT_GT(lost, 0);
    ASSERT_LT(lost, full.height);
    for (int32_t y = lost; y < got.height; ++y) {
        const auto row = got.pixels.begin() + static_cast<ptrdiff_t>(y) * got.bytesPerRow();
        ASSERT_TRUE(std::all_of(row, row + got.bytesPerRow(), [](uint8_t b) { return b == 0; })) << "row " << y;
    }
}

// netpbm's pbmtog3 codes every line 1728 pixels wide, padded with white:
// told a narrower width, the tool gives the rows cut at it, and says that
// the lines code more.
TEST(DecodeTool, LinesCodedWiderThanTheWidthAreReported) {
    ToolDir dir;
    const std::string in = Q(DataPath("generated/noise13x30.pbmtog3.g3"));
    const Outcome run = dir.Run("decode --format g3 --width 13 " + in + " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("past the width"), std::string::npos) << run.err;
    EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")), ReadPbmFile(DataPath("generated/noise13x30.pbm")));
    const Outcome strict = dir.Run("decode --strict --format g3 --width 13 " + in + " " + Q(dir.File("s.pbm")));
    EXPECT_EQ(strict.exitCode, 1) << strict.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.pbm"});
}

// A strip whose data goes bad part-way is named, with its rows; the image is
// still delivered whole. (Its Group 4 rows above the fault were decoded from
// the codes just before it, so none is called clean.)
TEST(DecodeTool, ADamagedStripIsNamedWithItsRows) {
    ToolDir dir;
    const Outcome run = dir.Run("decode " + Q(DataPath("pillow/crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif")) +
                                " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(": warning: 84 of 84 rows are damaged: rows 0\u201383 (in strip 0; 24 decoded below damage, 60 blank; "), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")).height, 84);
}

// Each failure: exit 1, one line on standard error naming the input, and
// no output: neither a file (nor its temporary) nor bytes on standard output.
// A little-endian TIFF with its first directory's ImageLength (and
// RowsPerStrip, so that it stays one strip) set to `rows`, as LONGs.
std::vector<uint8_t> WithImageLength(std::vector<uint8_t> tiff, uint32_t rows) {
    const auto at = [&](size_t i, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | tiff.at(i + static_cast<size_t>(k));
        return v;
    };
    const size_t ifd = at(4, 4);
    for (uint32_t e = 0; e < at(ifd, 2); ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        if (at(entry, 2) != 257 && at(entry, 2) != 278) continue;
        tiff[entry + 2] = 4;  // LONG
        tiff[entry + 3] = 0;
        for (int k = 0; k < 4; ++k) tiff[entry + 8 + static_cast<size_t>(k)] = static_cast<uint8_t>(rows >> (8 * k));
    }
    return tiff;
}

// A one-image TIFF whose Compression tag says `compression` instead.
std::vector<uint8_t> WithCompression(std::vector<uint8_t> tiff, uint16_t compression) {
    const bool little = tiff[0] == 'I';
    const auto get16 = [&](size_t at) {
        return little ? uint32_t(tiff[at] | tiff[at + 1] << 8) : uint32_t(tiff[at] << 8 | tiff[at + 1]);
    };
    const size_t ifd = little ? size_t(tiff[4] | tiff[5] << 8 | tiff[6] << 16 | uint32_t(tiff[7]) << 24)
                              : size_t(uint32_t(tiff[4]) << 24 | tiff[5] << 16 | tiff[6] << 8 | tiff[7]);
    for (uint32_t k = 0, n = get16(ifd); k < n; ++k) {
        const size_t entry = ifd + 2 + 12 * k;
        if (get16(entry) != 259) continue;
        tiff[entry + 8] = static_cast<uint8_t>(little ? compression & 0xFF : compression >> 8);
        tiff[entry + 9] = static_cast<uint8_t>(little ? compression >> 8 : compression & 0xFF);
    }
    return tiff;
}

TEST(DecodeTool, FailuresExitOneWithOneLineAndLeaveNothing) {
    const std::vector<uint8_t> g4Tiff = ReadFileBytes(DataPath("gopher/bw-gopher_ccittGroup4.tiff"));
    struct Case {
        const char* what;
        bool inputExists;
        std::vector<uint8_t> input;
        const char* options;
        const char* problem;
    };
    const Case cases[] = {
        {"missing TIFF", false, {}, "", "cannot open: No such file"},
        {"missing raw stream", false, {}, "--format g4 ", "cannot open: No such file"},
        {"not a TIFF", true, ReadFileBytes(DataPath("gopher/bw-gopher.pbm")), "", "not a TIFF file"},
        // (A bilevel LZW page decodes through libtiff; a compression that
        // nothing here decodes is refused.)
        {"unsupported compression", true, WithCompression(ReadFileBytes(DataPath("lzw.tif")), 65000), "",
         "TIFF compression code 65000 cannot be decoded here"},
        {"TIFF cut before its directory", true, Prefix(g4Tiff, 200), "", "not a readable TIFF file"},
        {"TIFF header alone", true, Prefix(g4Tiff, 8), "", "not a readable TIFF file"},
        // It would decode to half a terabyte of blank rows.
        {"TIFF claiming more rows than its data can hold", true, WithImageLength(g4Tiff, INT32_MAX), "",
         "TIFF image length 2147483647 is more rows than its"},
        {"empty raw stream", true, {}, "--format g3 ", "no row could be decoded"},
        {"raw stream cut before its first row", true,
         Prefix(ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group3")), 3), "--format g3 --width 153 ",
         "no row could be decoded"},
        // The causes a user can act on, named as such.
        {"offset past the end of the stream", true, ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4")),
         "--format g4 --width 153 --offset 500 ", "--offset 500 is past the end of the file (197 bytes)"},
        {"MMR wider than two-dimensional decoding reaches", true,
         ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4")), "--format g4 --width 30001 ",
         "MMR pages can be decoded up to 30000 pixels wide; this one is 30001"},
    };
    for (const Case& c : cases) {
        for (bool toStdout : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (toStdout ? ", to stdout" : ", to a file"));
            ToolDir dir;
            const std::string in = c.inputExists ? dir.Put("in", c.input) : dir.File("in");
            const Outcome run = dir.Run(std::string("decode ") + c.options + Q(in) + " " +
                                        (toStdout ? "-" : Q(dir.File("out.pbm"))));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("rawfax: " + in + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(dir.Names(), c.inputExists ? std::vector<std::string>({"in"}) : std::vector<std::string>());
        }
    }
}

// Every width below 1 is the same mistake, and gets the same words.
TEST(DecodeTool, WidthsBelowOneGetOneMessage) {
    ToolDir dir;
    const std::string in = Q(DataPath("gopher/bw-gopher.ccitt_group4"));
    std::vector<std::string> messages;
    for (const char* width : {"0", "-5", "-0", "x"}) {
        SCOPED_TRACE(width);
        const Outcome run = dir.Run(std::string("decode --format g4 --width ") + width + " " + in + " " +
                                    Q(dir.File("out.pbm")));
        EXPECT_EQ(run.exitCode, 2);
        messages.push_back(run.err);
    }
    for (const std::string& message : messages) EXPECT_EQ(message, messages[0]);
    EXPECT_NE(messages[0].find("--width needs a number of pixels, 1 or more"), std::string::npos) << messages[0];
    EXPECT_TRUE(dir.Names().empty());
}

// Pipes and devices are read and written as they are: a pipe named as the
// input is read once, and a device named as the output is written in place,
// never replaced.
TEST(DecodeTool, PipesAndDevicesAsFiles) {
    ToolDir dir;
    const std::string stream = DataPath("gopher/bw-gopher.ccitt_group4");
    const ToolRun piped = RunCommand("cat " + Q(stream) + " | " + ShellQuote(ToolPath()) +
                                     " decode --format g4 --width 153 /dev/stdin " + Q(dir.File("out.pbm")));
    ASSERT_EQ(piped.exitCode, 0) << piped.output;
    EXPECT_EQ(ReadFileBytes(dir.File("out.pbm")), ReadFileBytes(DataPath("gopher/bw-gopher.pbm")));

    const Outcome toNull = dir.Run("decode --format g4 --width 153 " + Q(stream) + " /dev/null");
    ASSERT_EQ(toNull.exitCode, 0) << toNull.err;
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Through a symbolic link the file it names is written; the link stays.
TEST(DecodeTool, AnOutputThroughALinkWritesItsTarget) {
    ToolDir dir;
    const std::string target = dir.Put("target.pbm", Bytes("old"));
    ASSERT_EQ(::symlink(target.c_str(), dir.File("link.pbm").c_str()), 0);
    const Outcome run = dir.Run("decode --format g4 --width 153 " + Q(DataPath("gopher/bw-gopher.ccitt_group4")) +
                                " " + Q(dir.File("link.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat st;
    ASSERT_EQ(::lstat(dir.File("link.pbm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(DataPath("gopher/bw-gopher.pbm")));
}

TEST(DecodeTool, AnOutputThatCannotBeCreatedIsNamed) {
    ToolDir dir;
    const std::string out = dir.File("no-such-folder/out.pbm");
    const Outcome run = dir.Run("decode " + Q(DataPath("gopher/bw-gopher_ccittGroup4.tiff")) + " " + Q(out));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(out + ": cannot create"), std::string::npos) << run.err;
    EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace rawfax::test
