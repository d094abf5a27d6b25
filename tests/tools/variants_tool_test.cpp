// Streams in PDF's and TIFF's other CCITT framings, made by peer encoders,
// decoded by the tool as a PDF reader or a TIFF reader would describe them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
    const Outcome run = dir.Run("decode " + Q(tiff) + " " + Q(dir.File("out.pbm")));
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
