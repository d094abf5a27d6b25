// What every rawfax command shares: --help, usage errors (exit 2, before
// any file is touched) and exit 1 when standard output refuses the bytes.
// Encode's own usage errors are in tests/encode/encode_tool_test.cpp.
#include <gtest/gtest.h>

#include "tests/support/bits.h"
#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Each command line runs with the two output streams captured apart. Help must land on standard
// output and leave standard error empty, so that piping it to a pager or a file loses nothing.
TEST(Tool, HelpGoesToStandardOutputAndExitsZero) {
    struct Case {
        const char* arguments;
        std::vector<std::string> mentions;
    };
    // Help and version win over whatever else is missing: "convert --format g4 --version" names
    // neither input nor output and must still exit 0. The texts are looked up as substrings, so
    // help may grow without touching this table, but a listed option that drops out of it fails.
    const Case cases[] = {
        {"--help", {"usage: rawfax <command>", "decode", "encode", "convert", "info", "'-'", "Exit status"}},
        {"help", {"usage: rawfax <command>"}},
        {"-h", {"usage: rawfax <command>"}},
        {"decode --help", {"usage: rawfax decode [--page P] [-j N] [--strict] IN.tif OUT.pbm", "--format", "--height",
                           "'-'"}},
        {"decode --format g4 -h", {"usage: rawfax decode"}},
        {"encode --help", {"usage: rawfax encode", "--tiff", "--xres", "--yres", "'-'"}},
        {"info --help", {"usage: rawfax info IN.tif"}},
        {"convert --help",
         {"usage: rawfax convert", "--format", "--rows-per-strip", "--input-format", "%d", "--page", "-j N", "--strict"}},
        {"--version", {"rawfax 0."}},
        {"decode --version", {"rawfax 0."}},
        {"convert --format g4 --version", {"rawfax 0."}},
    };
    ToolDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = dir.Run(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        for (const std::string& text : c.mentions) EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

TEST(Tool, UsageErrorsExitTwoAndTouchNothing) {
    ToolDir dir;
    // The input is a real, readable bitmap, so an exit status of 2 cannot be put down to a file
    // that could not be opened.
    const std::string in = Q(dir.Put("in.pbm", ReadFileBytes(DataPath("generated/checker.pbm"))));
    const std::string out = Q(dir.File("out"));
    const std::string tif = Q(dir.File("out.tif"));
    // Most cases spoil one thing in an otherwise plausible command line. In "--format g4 --yres IN
    // OUT" the input path stands where the number belongs, and 99999999999 for --offset is more
    // than 32 bits hold (4294967295). The --xres 0 and --yres cases write to out.tif, so that the
    // bad value is what gets refused and not a resolution given for a raw output.
    const std::string usageErrors[] = {
        "",
        "frobnicate",
        "decode",
        "decode " + in,
        "decode " + in + " " + out + " " + out,
        "decode --format g5 " + in + " " + out,
        "decode --format",
        "decode --format g4 --width 0 " + in + " " + out,
        "decode --format g4 --width many " + in + " " + out,
        "decode --format g4 --height -1 " + in + " " + out,
        "decode --format g4 --offset 99999999999 " + in + " " + out,
        "decode --format g4 --height",
        "decode --height 5 " + in + " " + out,
        "decode --inverted " + in + " " + out,
        "decode --tiff " + in + " " + out,
        "encode --format g4 --xres 300 " + in + " " + out,
        "encode --format g4 --xres 0 " + in + " " + tif,
        "encode --format g4 --yres " + in + " " + tif,
        "info",
        "info " + in + " " + in,
        "info --width 8 " + in,
        "info --format g5 " + in,
        "info --format g4 --width 0 " + in,
    };
    for (const std::string& arguments : usageErrors) {
        SCOPED_TRACE(arguments);
        const Outcome run = dir.Run(arguments);
        EXPECT_EQ(run.exitCode, 2);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test: the message must open with one of the two prefixes, not merely contain
        // it.
        EXPECT_TRUE(run.err.rfind("rawfax: ", 0) == 0 || run.err.rfind("usage: ", 0) == 0) << run.err;
        EXPECT_EQ(run.out, "");
        // The folder is shared by all cases, so a file that one of them leaves behind makes this
        // fail for the later ones too; the first failing trace is the one to look at.
        EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm"}));
    }
}

// --input-lsb-first is the input's bit order in every command that reads raw
// streams, --lsb-first the output's; decode and info keep --lsb-first as
// their first spelling of the input's.
TEST(Tool, BitOrderOptionsMeanTheSameInEveryCommand) {
    ToolDir dir;
    const std::vector<uint8_t> stream = ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4"));
    // Only the bits within each byte turn round, the bytes keep their order: 0x1E (00011110)
    // becomes 0x78 (01111000). The result is the same stream coded least significant bit first.
    const std::string reversed = Q(dir.Put("lsb.g4", ReverseEachByte(stream)));
    const std::vector<uint8_t> reference = ReadFileBytes(DataPath("gopher/bw-gopher.pbm"));
    // A raw stream has no header to take its size from. The spaces at both ends matter, because
    // the string is pasted between other arguments.
    const std::string raw = " --width 153 --height 55 ";
    const std::string decodes[] = {
        "decode --format g4" + raw + "--input-lsb-first " + reversed,
        "decode --format g4" + raw + "--lsb-first " + reversed,
        "convert --input-format g4" + raw + "--input-lsb-first " + reversed,
    };
    for (const std::string& arguments : decodes) {
        SCOPED_TRACE(arguments);
        const Outcome run = dir.Run(arguments + " " + Q(dir.File("out.pbm")));
        // A failed run ends the test here, before the output it may not have written is read.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadFileBytes(dir.File("out.pbm")), reference);
    }
    const Outcome infoNew = dir.Run("info --format g4" + raw + "--input-lsb-first " + reversed);
    const Outcome infoOld = dir.Run("info --format g4" + raw + "--lsb-first " + reversed);
    ASSERT_EQ(infoNew.exitCode, 0) << infoNew.err;
    EXPECT_NE(infoNew.out.find("153 x 55 pixels"), std::string::npos) << infoNew.out;
    // Both runs read the same path, so their whole reports can be compared: the two spellings must
    // not differ in a single line.
    EXPECT_EQ(infoNew.out, infoOld.out);
    // In convert, --lsb-first codes the output least significant bit first.
    const std::string pbm = Q(DataPath("gopher/bw-gopher.pbm"));
    ASSERT_EQ(dir.Run("convert --format g4 " + pbm + " " + Q(dir.File("msb.g4"))).exitCode, 0);
    ASSERT_EQ(dir.Run("convert --format g4 --lsb-first " + pbm + " " + Q(dir.File("lsb.out.g4"))).exitCode, 0);
    // Both files hold the same code bits and differ only in how these are packed, so turning round
    // each byte of one must give the other exactly, padding included.
    EXPECT_EQ(ReadFileBytes(dir.File("lsb.out.g4")), ReverseEachByte(ReadFileBytes(dir.File("msb.g4"))));
    // A missing value is named by the option that lacks it.
    const Outcome missing = dir.Run("convert --input-format");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "rawfax: convert: --input-format needs a value\n");
}

// Standard output that refuses the bytes: exit 1 and a message that says so,
// for every command that writes there.
TEST(Tool, AStandardOutputThatCannotBeWrittenFails) {
    const std::string commands[] = {
        "decode " + Q(DataPath("gopher/bw-gopher_ccittGroup4.tiff")) + " -",
        "encode --format g4 " + Q(DataPath("gopher/bw-gopher.pbm")) + " -",
        "encode --format g4 --tiff " + Q(DataPath("gopher/bw-gopher.pbm")) + " -",
    };
    // The folder serves only as the tool's TMPDIR, so whatever is found in it afterwards was left
    // by the tool.
    TempDir dir;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The command is put together by hand so that standard output can be /dev/full, where
        // Linux fails every write for lack of space. What is left for the output checked below is
        // the message on standard error.
        const ToolRun run =
            RunCommand("TMPDIR=" + Q(dir.path()) + " " + Q(ToolPath()) + " " + command + " >/dev/full");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("rawfax: standard output: cannot write"), std::string::npos) << run.output;
        // The -A flag lists hidden files as well, so empty output means that no temporary file
        // outlived the failed write.
        EXPECT_EQ(RunCommand("ls -A " + Q(dir.path())).output, "");
    }
}

}  // namespace
}  // namespace rawfax::test
