// One decode route: every way of asking for a page (one page, --page 1,
// -j 2, a PNG output, convert) gives the same verdict on the same data:
// clean data no word and exit 0; cut or damaged data the same one-line
// warning and exit 0, or with --strict exit 1 and no output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

struct Input {
    std::string what;
    std::string file;     // in the test's folder
    std::string decode;   // the options that describe it to decode
    std::string convert;  // and to convert
};

struct Route {
    const char* what;
    std::string command;  // before the input: "decode --page 1 ", ...
    const char* output;
};

// The bytes with a few of them turned over, in the coded data's middle.
std::vector<uint8_t> Flipped(std::vector<uint8_t> bytes, size_t from, size_t to) {
    for (size_t at = from + (to - from) / 3; at < from + (to - from) * 2 / 3; at += (to - from) / 7)
        bytes[at] = static_cast<uint8_t>(~bytes[at]);
    return bytes;
}

TEST(VerdictTable, EveryRouteGivesTheSameVerdict) {
    ToolDir dir;
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(dir.File("page.pbm"))).exitCode, 0);
    ASSERT_EQ(dir.Run("encode --format g3 " + Q(dir.File("page.pbm")) + " " + Q(dir.File("page.g3"))).exitCode, 0);
    ASSERT_EQ(dir.Run("encode --format g4 " + Q(dir.File("page.pbm")) + " " + Q(dir.File("page.g4"))).exitCode, 0);
    ASSERT_EQ(dir.Run("encode --format g3 --tiff " + Q(dir.File("page.pbm")) + " " + Q(dir.File("page.tif"))).exitCode, 0);
    const std::vector<uint8_t> g3 = ReadFileBytes(dir.File("page.g3")), g4 = ReadFileBytes(dir.File("page.g4")),
                               tif = ReadFileBytes(dir.File("page.tif"));
    std::vector<Input> inputs;
    const std::string mh = "--format g3 --width 1728 ", mmr = "--format g4 --width 1728 ";
    const std::string mhIn = "--input-format g3 --width 1728 ", mmrIn = "--input-format g4 --width 1728 ";
    for (const auto& [name, bytes, decode, convert] :
         std::vector<std::tuple<std::string, std::vector<uint8_t>, std::string, std::string>>{
             {"mh", g3, mh, mhIn}, {"mmr", g4, mmr, mmrIn}}) {
        inputs.push_back({"raw " + name + ", clean", dir.Put(name + ".clean", bytes), decode, convert});
        inputs.push_back({"raw " + name + ", cut", dir.Put(name + ".cut", Prefix(bytes, bytes.size() / 2)), decode, convert});
        inputs.push_back({"raw " + name + ", flipped", dir.Put(name + ".flipped", Flipped(bytes, 0, bytes.size())),
                          decode, convert});
    }
    // The TIFF's strip comes first, its directory after it.
    inputs.push_back({"tiff, clean", dir.Put("tif.clean", tif), "", ""});
    inputs.push_back({"tiff, cut", DataPath("damaged/short_first_strip.g3_2d.tif"), "", ""});
    inputs.push_back({"tiff, flipped", dir.Put("tif.flipped", Flipped(tif, 8, tif.size() - 300)), "", ""});
    // The damaged 34-pixel MMR stream on which the routes once disagreed.
    inputs.push_back({"damaged_g4_w34.bin", DataPath("damaged/damaged_g4_w34.bin"), "--format g4 --width 34 ",
                      "--input-format g4 --width 34 "});

    for (const Input& in : inputs) {
        SCOPED_TRACE(in.what);
        const bool clean = in.what.find("clean") != std::string::npos;
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "--strict" : "plain");
            const std::string s = strict ? "--strict " : "";
            const Route routes[] = {
                {"one page", "decode " + s + in.decode, "out.pbm"},
                {"--page 1", "decode --page 1 " + s + in.decode, "out.pbm"},
                {"-j 2", "decode -j 2 " + s + in.decode, "out.pbm"},
                {"png", "decode " + s + in.decode, "out.png"},
                {"convert", "convert " + s + in.convert, "out.tif"},
            };
            std::string first;
            for (const Route& r : routes) {
                SCOPED_TRACE(r.what);
                const std::string out = dir.File(r.output);
                const Outcome run = dir.Run(r.command + Q(in.file) + " " + Q(out));
                if (clean) {
                    EXPECT_EQ(run.exitCode, 0) << run.err;
                    EXPECT_EQ(run.err, "");
                } else if (strict) {
                    EXPECT_EQ(run.exitCode, 1) << run.err;
                    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
                    EXPECT_NE(run.err.find(": damaged data: "), std::string::npos) << run.err;
                    EXPECT_NE(run.err.find("no output written (--strict)"), std::string::npos) << run.err;
                    EXPECT_FALSE(FileExists(out));
                } else {
                    EXPECT_EQ(run.exitCode, 0) << run.err;
                    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
                    EXPECT_NE(run.err.find(": warning: "), std::string::npos) << run.err;
                    EXPECT_NE(run.err.find(" row"), std::string::npos) << run.err;
                }
                // Every route's words are the same.
                if (first.empty()) first = run.err;
                EXPECT_EQ(run.err, first);
                std::remove(out.c_str());
            }
        }
    }
}

// Raw MH, MR and MMR streams cut (inside a row, or after whole rows with no
// end code) or with bytes turned over, and a clean one told too small a
// height: decode and convert warn and exit 0, or with --strict exit 1 and
// write nothing, with the height given and without.
TEST(VerdictTable, CutAndDamagedRawStreamsAreAlwaysReported) {
    ToolDir dir;
    ASSERT_EQ(dir.Run("decode --page 1 " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(dir.File("page.pbm"))).exitCode, 0);
    const Image page = ReadPbmFile(dir.File("page.pbm"));
    dir.Put("top.pbm", PbmBytes(TopRows(page, 200)));
    for (const char* format : {"g3", "g3-2d", "g4"}) {
        SCOPED_TRACE(format);
        const std::string f = std::string(format);
        ASSERT_EQ(dir.Run("encode --format " + f + " " + Q(dir.File("page.pbm")) + " " + Q(dir.File("s"))).exitCode, 0);
        ASSERT_EQ(dir.Run("encode --no-rtc --format " + f + " " + Q(dir.File("top.pbm")) + " " + Q(dir.File("top"))).exitCode, 0);
        const std::vector<uint8_t> whole = ReadFileBytes(dir.File("s"));
        struct Case {
            std::string what;
            std::vector<uint8_t> bytes;
            std::vector<std::string> heights;
        };
        const Case cases[] = {
            {"cut inside a row", Prefix(whole, whole.size() / 2), {"", "--height 400 "}},
            {"cut after whole rows", ReadFileBytes(dir.File("top")), {"", "--height 400 "}},
            {"bytes turned over", Flipped(whole, 0, whole.size()), {"", "--height 400 "}},
            {"told too small a height", whole, {"--height 300 "}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string in = dir.Put("in", c.bytes);
            for (const std::string& height : c.heights)
                for (const char* command : {"decode --format ", "convert --input-format "})
                    for (const char* strict : {"", "--strict "}) {
                        const std::string line = std::string(command) + f + " --width 1728 " + height + strict;
                        SCOPED_TRACE(line);
                        const std::string out = dir.File(std::string(command) == "decode --format " ? "o.pbm" : "o.tif");
                        const Outcome run = dir.Run(line + Q(in) + " " + Q(out));
                        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
                        if (*strict != '\0') {
                            EXPECT_EQ(run.exitCode, 1) << run.err;
                            EXPECT_NE(run.err.find(": damaged data: "), std::string::npos) << run.err;
                            EXPECT_FALSE(FileExists(out));
                        } else {
                            EXPECT_EQ(run.exitCode, 0) << run.err;
                            EXPECT_NE(run.err.find(": warning: "), std::string::npos) << run.err;
                        }
                        std::remove(out.c_str());
                    }
        }
        // Cut after whole rows and told their height, the stream is whole.
        const Outcome told = dir.Run("decode --format " + f + " --width 1728 --height 200 --strict " +
                                     Q(dir.File("top")) + " " + Q(dir.File("o.pbm")));
        EXPECT_EQ(told.exitCode, 0) << told.err;
        EXPECT_EQ(told.err, "");
        EXPECT_EQ(ReadPbmFile(dir.File("o.pbm")), TopRows(page, 200));
    }
}

}  // namespace
}  // namespace rawfax::test
