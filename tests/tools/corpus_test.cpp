// Every committed fixture decoded by the rawfax tool, raw and TIFF, pixel for
// pixel against its reference: the bitmap shipped with it, or libtiff's decode.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/manifest.h"
#include "tests/support/tool_runner.h"

namespace rawfax::test {
namespace {

// Joins the cases of two manifests into one list. It runs while the test suite is being
// instantiated, before any test body, so both manifests must be readable by then.
std::vector<FixtureCase> AllCases() {
    std::vector<FixtureCase> cases = ReadManifest("");
    for (const FixtureCase& c : ReadManifest("generated")) cases.push_back(c);
    return cases;
}

// libtiff's decode of the case, as a PBM in `dir`.
std::string DecodeWithLibtiff(const FixtureCase& c, const TempDir& dir) {
    const std::string out = dir.File("libtiff.pbm");
    // A TIFF fixture goes to tifftopnm as it is; only a raw stream has to be wrapped first.
    std::string tiff = c.Path();
    if (c.container == "raw") {
        tiff = dir.File("wrapped.tif");
        const char* flag = c.format == "g3" ? "-1" : c.format == "g3-2d" ? "-2" : "-4";
        // The header bytes are cut off before fax2tiff sees the stream. Since tail counts from 1,
        // offset 0 gives "+1", the whole file, and offset 10 gives "+11", which skips ten bytes.
        const ToolRun wrap = RunCommand("tail -c +" + std::to_string(c.offset + 1) + " " + ShellQuote(c.Path()) +
                                        " > " + ShellQuote(dir.File("raw")) + " && fax2tiff " + flag +
                                        (c.lsb ? " -L" : " -M") + " -X " + std::to_string(c.width) + " -o " +
                                        ShellQuote(tiff) + " " + ShellQuote(dir.File("raw")));
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a string.
        EXPECT_EQ(wrap.exitCode, 0) << wrap.output;
    }
    const ToolRun run = RunCommand("tifftopnm " + ShellQuote(tiff) + " > " + ShellQuote(out));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return out;
}

class CorpusTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(CorpusTest, ToolDecodesExactly) {
    const FixtureCase& c = GetParam();
    TempDir dir;
    const std::string out = dir.File("out.pbm");
    std::string command = ShellQuote(ToolPath()) + " decode ";
    // A TIFF describes itself, so its path is enough; a raw stream needs format, size, offset and
    // bit order from the manifest.
    if (c.container == "raw")
        command += "--format " + c.format + " --width " + std::to_string(c.width) + " --height " +
                   std::to_string(c.height) + " --offset " + std::to_string(c.offset) + (c.lsb ? " --lsb-first " : " ");
    command += ShellQuote(c.Path()) + " " + ShellQuote(out);
    const ToolRun run = RunCommand(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The word "libtiff" in the manifest stands for a reference made on the spot; otherwise the
    // shipped bitmap is read.
    Image expected = ReadPbmFile(c.expected == "libtiff" ? DecodeWithLibtiff(c, dir) : c.ExpectedPath());
    // fax2tiff is not told the height and may decode more rows.
    if (c.container == "raw" && expected.height > c.height) {
        // Rows are stored from the top down, so shortening the pixels drops the surplus at the
        // bottom. A reference with too few rows is left alone and fails the height check below.
        expected.height = c.height;
        expected.pixels.resize(static_cast<size_t>(c.height) * expected.bytesPerRow());
    }
    const Image got = ReadPbmFile(out);
    // The sizes are settled first, as comparing row by row makes sense only for images of the same
    // shape. After that, -1 means that no row differs, and any other value printed is the row to
    // look at.
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    EXPECT_EQ(FirstDifferentRow(got, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CorpusTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return FixtureTestName(info.param); });

class HostileFileTest : public ::testing::TestWithParam<std::string> {};

// Decoding may succeed or fail, but only with status 0 or 1; a usage error's 2 or any other status
// fails the test. Failure also has to be explained by a message and must leave no output file.
TEST_P(HostileFileTest, EndsCleanly) {
    TempDir dir;
    const std::string out = dir.File("out.pbm");
    const ToolRun run = RunCommand(ShellQuote(ToolPath()) + " decode " + ShellQuote(DataPath(GetParam())) + " " +
                                   ShellQuote(out));
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << ": " << run.output;
    if (run.exitCode == 1) {
        EXPECT_NE(run.output.find("rawfax: "), std::string::npos);
        EXPECT_FALSE(FileExists(out));
    }
}

// Reads hostile.txt, one path per line relative to the test data, and skips empty lines. A name is
// added when its newline is reached, so the last line needs one too.
std::vector<std::string> HostileFiles() {
    std::vector<std::string> names;
    const std::vector<uint8_t> list = ReadFileBytes(DataPath("hostile.txt"));
    std::string line;
    for (uint8_t b : list) {
        if (b == '\n') {
            if (!line.empty()) names.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileFileTest, ::testing::ValuesIn(HostileFiles()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "a/b.tif" becomes "a_b_tif". Names must also be unique: paths that
                             // differ only in punctuation would clash.
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace rawfax::test
