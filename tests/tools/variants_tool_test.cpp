// Streams in PDF's and TIFF's other CCITT framings, made by peer encoders,
// decoded by the tool as a PDF reader or a TIFF reader would describe them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/bits.h"
#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

struct VariantCase {
    std::string name, kind, params, expected;
    int32_t width = 0, height = 0;
};

std::vector<VariantCase> ReadVariants() {
    std::vector<VariantCase> cases;
    std::ifstream in(DataPath("variants/manifest.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() != 6) continue;
        cases.push_back({f[0], f[1], f[2], f[5], std::stoi(f[3]), std::stoi(f[4])});
    }
    return cases;
}

TEST(VariantsTool, EveryFramingDecodesExactly) {
    const std::vector<VariantCase> cases = ReadVariants();
    ASSERT_GE(cases.size(), 50u);
    ToolDir dir;
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.params);
        const std::string out = dir.File("out.pbm");
        const std::string options = c.kind == "pdf" ? "--pdf-params " + Q(c.params) + " " : "";
        const Outcome run = dir.Run("decode " + options + Q(DataPath("variants/" + c.name)) + " " + Q(out));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Image got = ReadPbmFile(out);
        const Image expected = ReadPbmFile(DataPath("variants/" + c.expected));
        ASSERT_EQ(got.width, c.width);
        ASSERT_GE(got.height, c.height);
        EXPECT_EQ(FirstDifferentRow(TopRows(got, c.height), expected), -1);
    }
}

// Pillow's own CCITT RLE test image, against libtiff's decode of it.
TEST(VariantsTool, PillowsCcittRleImageMatchesLibtiff) {
    ToolDir dir;
    const std::string tiff = DataPath("pillow/compression.tif");
    // Its first page; the second is PackBits, which a fax decoder refuses.
    const Outcome run = dir.Run("decode --page 1 " + Q(tiff) + " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FirstDifferentRow(ReadPbmFile(dir.File("out.pbm")), DecodeWithTifftopnm(dir, tiff)), -1);
}

// PDF's parameter names, any subset, and a usage error that names a bad one.
TEST(VariantsTool, PdfParamsAreCheckedKeyByKey) {
    ToolDir dir;
    const std::string in = DataPath("variants/noise13x30.k-1.defaults.ccitt");
    const struct {
        const char* params;
        const char* named;
    } bad[] = {
        {"K=-1 Colums=13", "unknown key 'Colums'"},
        {"K=x", "bad value 'x' for K"},
        {"Columns=0", "bad value '0' for Columns"},
        {"Rows=-3", "bad value '-3' for Rows"},
        {"EndOfLine=yes", "bad value 'yes' for EndOfLine"},
        {"K", "'K' is not Key=value"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.params);
        const Outcome run = dir.Run(std::string("decode --pdf-params ") + Q(b.params) + " " + Q(in) + " " +
                                    Q(dir.File("out.pbm")));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(b.named), std::string::npos) << run.err;
        EXPECT_EQ(dir.Names(), std::vector<std::string>());
    }
    const Outcome both = dir.Run("decode --pdf-params K=-1 --format g4 " + Q(in) + " " + Q(dir.File("out.pbm")));
    EXPECT_EQ(both.exitCode, 2);
    // A PDF dictionary's spelling, with the slash, is taken too.
    const Outcome slashed =
        dir.Run("decode --pdf-params '/K=-1 /Columns=13' " + Q(in) + " " + Q(dir.File("out.pbm")));
    ASSERT_EQ(slashed.exitCode, 0) << slashed.err;
    EXPECT_EQ(FirstDifferentRow(ReadPbmFile(dir.File("out.pbm")), ReadPbmFile(DataPath("variants/noise13x30.pbm"))),
              -1);
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Damage is always named, with or without a height: noise read as each
// scheme, and the damaged files of the hostile table. --strict makes it an
// error that leaves nothing behind.
TEST(VariantsTool, DamageIsAlwaysNamedAndStrictRefusesIt) {
    struct Case {
        std::string what, options;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const char* format : {"g3", "g3-2d", "g4"})
        for (const char* height : {"", "--height 400 "})
            cases.push_back({std::string("noise as ") + format + " " + height,
                             std::string("--format ") + format + " --width 1728 " + height, NoiseBytes(3000, 7)});
    cases.push_back({"hostile strip", "", ReadFileBytes(DataPath("pillow/crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolDir dir;
        const std::string in = dir.Put("in", c.bytes);
        const Outcome run = dir.Run("decode " + c.options + Q(in) + " " + Q(dir.File("out.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(in + ": warning: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" row "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" rows are damaged: rows "), std::string::npos) << run.err;

        const Outcome strict = dir.Run("decode --strict " + c.options + Q(in) + " " + Q(dir.File("strict.pbm")));
        EXPECT_EQ(strict.exitCode, 1);
        EXPECT_EQ(Lines(strict.err).size(), 1u) << strict.err;
        EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out.pbm"}));
    }
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// A raw stream without a description: the tool finds the one under which it
// decodes cleanly, says so, and refuses what fits none.
TEST(VariantsTool, ARawStreamWithoutADescriptionIsRecognised) {
    struct Case {
        const char* file;
        const char* options;
        const char* chosen;
        const char* reference;
    };
    const Case cases[] = {
        {"generated/strokes.pbmtog3.g3", "",
         "taken as MH with EOLs, 1728 pixels wide (the lines' runs), first pixel in the most significant bit",
         "generated/strokes.pbm"},
        {"gopher/bw-gopher.ccitt_group4", "--format auto --width 153 ",
         "taken as MMR, 153 pixels wide, first pixel in the most significant bit: 55 rows decode cleanly",
         "gopher/bw-gopher.pbm"},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = dir.Run(std::string("decode ") + c.options + Q(DataPath(c.file)) + " " + Q(dir.File("o.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.chosen), std::string::npos) << run.err;
        EXPECT_EQ(FirstDifferentRow(ReadPbmFile(dir.File("o.pbm")), ReadPbmFile(DataPath(c.reference))), -1);
    }
    // Bit-reversed, the same stream is found with the other bit order.
    const std::string reversed = dir.Put("rev.g4", ReverseEachByte(ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4"))));
    const Outcome rev = dir.Run("decode --format auto --width 153 " + Q(reversed) + " " + Q(dir.File("r.pbm")));
    ASSERT_EQ(rev.exitCode, 0) << rev.err;
    EXPECT_NE(rev.err.find("least significant bit"), std::string::npos) << rev.err;
    const Outcome none = dir.Run("decode --format auto " + Q(DataPath("gopher/bw-gopher.pbm")) + " " + Q(dir.File("n.pbm")));
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find(": no description tried decodes the whole stream cleanly"),
              std::string::npos)
        << none.err;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"o.pbm", "r.pbm", "rev.g4"}));
}

}  // namespace
}  // namespace rawfax::test
