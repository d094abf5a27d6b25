// rawfax encode into TIFF files: libtiff (tifftopnm, tiffinfo) reads back
// the same bitmap and the tags a reader needs, in every scheme and bit
// order; which outputs are TIFF; standard input and output; nothing left
// behind on failure. The raw side is tested in tests/encode.
#include <gtest/gtest.h>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Runs tiffinfo on the file and hands back its whole output for the callers to search. The exit
// code is checked with EXPECT because a gtest ASSERT can't be used in a function that returns a
// value, so after a failure the text is still returned and the test goes on.
std::string TiffInfo(const std::string& tiff) {
    const ToolRun run = RunCommand("tiffinfo " + Q(tiff));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// Looks at the four-byte signature only: II or MM for the byte order, then 42 as a 16-bit number
// in that order. The size test comes first so that an empty or very short output gives false
// instead of an out-of-range read.
bool IsTiff(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                                 (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42));
}

TEST(EncodeTiff, LibtiffReadsBackTheBitmapAndTheTags) {
    struct Scheme {
        const char* format;
        const char* compression;  // as tiffinfo names it
        const char* options;      // tiffinfo's options line
    };
    // The number in the options line is a sum of flags: EOL padding alone is 4, and 2-d encoding
    // adds 1 to make 5.
    const Scheme schemes[] = {
        {"g3", "CCITT Group 3", "Group 3 Options: EOL padding (4 = 0x4)"},
        {"g3-2d", "CCITT Group 3", "Group 3 Options: 2-d encoding+EOL padding (5 = 0x5)"},
        {"g4", "CCITT Group 4", "Group 4 Options: (0 = 0x0)"},
    };
    // A width that is no multiple of 8, a real fax-width page and a scan.
    const char* images[] = {"generated/noise13x30.pbm", "generated/strokes.pbm", "pdfrs/6.pbm"};
    // One folder serves all 18 runs (3 images, 3 schemes, 2 bit orders). Each run writes out.tif
    // again.
    ToolDir dir;
    for (const char* name : images) {
        const Image image = ReadPbmFile(DataPath(name));
        for (const Scheme& s : schemes) {
            // The bit order must change the FillOrder tag and nothing a reader sees: both passes
            // are compared with the same image.
            for (bool lsbFirst : {false, true}) {
                SCOPED_TRACE(std::string(name) + " " + s.format + (lsbFirst ? " lsb-first" : ""));
                const std::string tiff = dir.File("out.tif");
                const Outcome run = dir.Run(std::string("encode --format ") + s.format +
                                            (lsbFirst ? " --lsb-first " : " ") + Q(DataPath(name)) + " " + Q(tiff));
                // Stops the test here, since without a written file the checks below would only
                // add noise.
                ASSERT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(FirstDifferentRow(DecodeWithTifftopnm(dir, tiff), image), -1);

                const std::string info = TiffInfo(tiff);
                const std::string size = "Image Width: " + std::to_string(image.width) +
                                         " Image Length: " + std::to_string(image.height);
                // Rows per strip equal to the image height means that the whole page is stored as
                // a single strip.
                const std::string strip = "Rows/Strip: " + std::to_string(image.height);
                // Each tag is searched for on its own, so other lines and their order in the
                // tiffinfo output don't matter. Width and length form one string and must stand
                // side by side.
                for (const std::string& tag :
                     {size, std::string("Bits/Sample: 1"), std::string("Samples/Pixel: 1"),
                      std::string("Compression Scheme: ") + s.compression, std::string(s.options),
                      std::string("Photometric Interpretation: min-is-white"),
                      std::string(lsbFirst ? "FillOrder: lsb-to-msb" : "FillOrder: msb-to-lsb"), strip})
                    EXPECT_NE(info.find(tag), std::string::npos) << tag << " in\n" << info;
                EXPECT_EQ(info.find("Strip 1"), std::string::npos);
                EXPECT_EQ(dir.Names(), std::vector<std::string>({"out.tif"}));
            }
        }
    }
}

// The bitmap is what our own decoder sees too, through rawfax decode.
TEST(EncodeTiff, TheToolDecodesItsTiffBack) {
    // Read once, outside the loops, because all six combinations must decode to this same page.
    const Image page = ReadPbmFile(DataPath("generated/strokes.pbm"));
    ToolDir dir;
    for (const char* format : {"g3", "g3-2d", "g4"}) {
        // The option carries its own leading space, so the empty case adds nothing to the command.
        for (const char* order : {"", " --lsb-first"}) {
            SCOPED_TRACE(std::string(format) + order);
            ASSERT_EQ(dir.Run(std::string("encode --format ") + format + order + " " +
                              Q(DataPath("generated/strokes.pbm")) + " " + Q(dir.File("p.tif")))
                          .exitCode,
                      0);
            // The decode command is told neither the format nor the bit order, so it has to take
            // both from the TIFF.
            const Outcome run = dir.Run("decode " + Q(dir.File("p.tif")) + " " + Q(dir.File("p.pbm")));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(FirstDifferentRow(ReadPbmFile(dir.File("p.pbm")), page), -1);
        }
    }
}

TEST(EncodeTiff, ResolutionDefaultsByFormatAndOptions) {
    struct Case {
        const char* arguments;
        const char* resolution;  // as tiffinfo prints it
    };
    // The two resolutions are independent: with --yres 98 alone, g3 keeps its default of 204
    // across. Both g3 kinds share one default, while g4 has its own.
    const Case cases[] = {
        {"--format g3", "Resolution: 204, 196 pixels/inch"},
        {"--format g3-2d", "Resolution: 204, 196 pixels/inch"},
        {"--format g4", "Resolution: 200, 200 pixels/inch"},
        {"--format g4 --xres 300 --yres 150", "Resolution: 300, 150 pixels/inch"},
        {"--format g3 --yres 98", "Resolution: 204, 98 pixels/inch"},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = dir.Run(std::string("encode ") + c.arguments + " " +
                                    Q(DataPath("generated/checker.pbm")) + " " + Q(dir.File("r.tif")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string info = TiffInfo(dir.File("r.tif"));
        EXPECT_NE(info.find(c.resolution), std::string::npos) << info;
    }
}

// A TIFF when the name ends in .tif or .tiff (any case) or --tiff is given;
// a raw stream otherwise, the same bytes whether to a file or to stdout.
TEST(EncodeTiff, TheOutputNameOrTiffOptionChoosesTheContainer) {
    ToolDir dir;
    const std::string in = Q(DataPath("generated/checker.pbm"));
    // This raw stream must exist before the loop, as each case that isn't a TIFF is compared with
    // it byte for byte.
    ASSERT_EQ(dir.Run("encode --format g4 " + in + " " + Q(dir.File("reference.g4"))).exitCode, 0);
    const std::vector<uint8_t> raw = ReadFileBytes(dir.File("reference.g4"));
    // If the reference were itself a TIFF, the comparisons below would prove nothing.
    ASSERT_FALSE(IsTiff(raw));
    struct Case {
        const char* output;  // "-": standard output
        const char* option;
        bool tiff;
    };
    // Only the end of the name counts, so out.tiff.g4 stays raw, and so does a file called just
    // tif, which has no dot. The option wins over the name, as out.g4 with --tiff shows. Options
    // end in a space because the input path follows directly.
    const Case cases[] = {
        {"out.tif", "", true},   {"OUT.TIFF", "", true},      {"out.tiff.g4", "", false},
        {"out.g4", "", false},   {"out.g4", "--tiff ", true}, {"-", "", false},
        {"-", "--tiff ", true},  {"tif", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + c.output);
        const bool toStdout = std::string(c.output) == "-";
        const std::string out = toStdout ? "-" : Q(dir.File(c.output));
        const Outcome run = dir.Run(std::string("encode --format g4 ") + c.option + in + " " + out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> bytes = toStdout ? Bytes(run.out) : ReadFileBytes(dir.File(c.output));
        EXPECT_EQ(IsTiff(bytes), c.tiff);
        if (!c.tiff) {
            EXPECT_EQ(bytes, raw);
        } else {
            // tifftopnm is given a path, so the bytes are written to a file first. That lets
            // standard output and named files go through the same check.
            const std::string tiff = dir.Put("check.tif", bytes);
            EXPECT_EQ(FirstDifferentRow(DecodeWithTifftopnm(dir, tiff), ReadPbmFile(DataPath("generated/checker.pbm"))),
                      -1);
            std::remove(tiff.c_str());
        }
        // Removing the output keeps a case from reading an earlier one's file: out.g4 is used
        // twice, once raw and once as TIFF. It also leaves just the reference for the folder
        // check.
        if (!toStdout) std::remove(dir.File(c.output).c_str());
        EXPECT_EQ(dir.Names(), std::vector<std::string>({"reference.g4"}));
    }
}

TEST(EncodeTiff, ReadsThePbmFromStandardInput) {
    ToolDir dir;
    const std::string pbm = DataPath("gopher/bw-gopher.pbm");
    ASSERT_EQ(dir.Run("encode --format g3-2d " + Q(pbm) + " " + Q(dir.File("file.tif"))).exitCode, 0);
    const Outcome run = dir.Run("encode --format g3-2d - " + Q(dir.File("stdin.tif")), pbm);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Equal bytes mean that nothing in the TIFF may depend on how the input was supplied, such as
    // its name.
    EXPECT_EQ(ReadFileBytes(dir.File("stdin.tif")), ReadFileBytes(dir.File("file.tif")));
}

// No TIFF file, no temporary beside it and no coded stream in the
// temporary folder after a failure.
TEST(EncodeTiff, FailuresLeaveNoFileBehind) {
    struct Case {
        const char* what;
        std::vector<uint8_t> pbm;
        const char* problem;
    };
    const std::vector<uint8_t> good = ReadFileBytes(DataPath("generated/checker.pbm"));
    // The first case keeps its header and loses the last three raster bytes, so the error shows up
    // only at the end of the data. The second fails on the height. The third has a readable
    // header, but its zero rows can't make a TIFF.
    const Case cases[] = {
        {"truncated PBM", Prefix(good, good.size() - 3), "PBM raster is truncated"},
        {"malformed PBM", Bytes("P4\n41 twelve\n"), "malformed PBM header"},
        {"PBM without rows", Bytes("P4\n41 0\n"), "a TIFF image needs at least one row"},
    };
    for (const Case& c : cases) {
        for (const char* out : {"out.tif", "-"}) {
            SCOPED_TRACE(std::string(c.what) + " to " + out);
            // A fresh folder for each pass, so that the input is the one file expected in it
            // afterwards.
            ToolDir dir;
            const std::string in = dir.Put("in.pbm", c.pbm);
            // Standard output has no name ending to choose the container, so the option has to ask
            // for a TIFF.
            const std::string target = std::string(out) == "-" ? "--tiff -" : Q(dir.File(out));
            const Outcome run = dir.Run("encode --format g4 " + Q(in) + " " + target);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(in + ": " + c.problem), std::string::npos) << run.err;
            // Nothing may reach standard output before the input has proved good, even when the
            // fault lies in its last bytes.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm"}));
        }
    }
    // Here the input is fine and the output can't be created, so the message must name the output
    // path. The empty folder also shows that the missing subfolder wasn't made.
    ToolDir dir;
    const std::string out = dir.File("no-such-folder/out.tif");
    const Outcome run = dir.Run("encode --format g4 " + Q(DataPath("generated/checker.pbm")) + " " + Q(out));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(out + ": cannot create"), std::string::npos) << run.err;
    EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace rawfax::test
