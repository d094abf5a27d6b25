// What the tool takes from its arguments and its inputs, and what it spends
// on them: numbers read strictly, threads and temporary files no more than
// the pages at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Every count the tool takes, each given texts that are not plain decimal
// counts in range: each is a usage error that touches nothing.
TEST(ToolNumbers, OnlyPlainDecimalCountsAreTaken) {
    ToolDir dir;
    const std::string pbm = Q(dir.Put("in.pbm", ReadFileBytes(DataPath("generated/checker.pbm"))));
    const std::string g4 = Q(dir.Put("in.g4", {0x26, 0xa5, 0, 0}));
    const std::string out = Q(dir.File("out.pbm"));
    // A template with N where the number goes.
    const std::string options[] = {
        "encode --format g4 -j N " + pbm + " " + Q(dir.File("o.g4")),
        "encode --format g4 --tiff --rows-per-strip N " + pbm + " " + Q(dir.File("o.tif")),
        "encode --format g4 --tiff --xres N " + pbm + " " + Q(dir.File("o.tif")),
        "encode --format g3-2d --k N " + pbm + " " + Q(dir.File("o.g3")),
        "encode --format g4 --threshold N " + pbm + " " + Q(dir.File("o.g4")),
        "encode --format g4 --page N " + pbm + " " + Q(dir.File("o.g4")),
        "decode --format g4 --width N " + g4 + " " + out,
        "decode --format g4 --height N " + g4 + " " + out,
        "decode --format g4 --offset N " + g4 + " " + out,
        "decode --pdf-params 'K=-1 Columns=N' " + g4 + " " + out,
        "decode --pdf-params 'K=-1 Rows=N' " + g4 + " " + out,
        "convert --input-format g4 --width N " + g4 + " " + out,
    };
    const char* const bad[] = {" 5", "5 ", "+5", "-5", " -1", "\t5", "0x10", "1e3", "5x", "",
                               "2147483648", "4294967295", "99999999999999999999", "5,", "٥"};
    for (const std::string& option : options) {
        for (const char* text : bad) {
            std::string arguments = option;
            const size_t at = arguments.find('N');
            // Inside the quoted PDF parameters the text goes in as it is.
            const bool quoted = arguments.rfind('\'', at) != std::string::npos && arguments.find('\'', at) != std::string::npos;
            arguments.replace(at, 1, quoted ? std::string(text) : Q(text));
            if (quoted && (std::string(text).find_first_of(" \t,") != std::string::npos || *text == '\0')) continue;
            SCOPED_TRACE(arguments);
            const Outcome run = dir.Run(arguments);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.g4", "in.pbm"}));
        }
    }
    // Leading zeros and the largest count are numbers like any other.
    EXPECT_EQ(dir.Run("encode --format g4 -j 007 " + pbm + " " + Q(dir.File("o.g4"))).exitCode, 0);
    EXPECT_EQ(dir.Run("encode --format g4 --tiff --xres 2147483647 " + pbm + " " + Q(dir.File("o.tif"))).exitCode, 0);
}

// The files a run creates in its temporary folder, by strace's record of
// the opens that create (each distinct file once).
size_t FilesCreatedIn(const ToolDir& dir, const std::string& arguments) {
    const std::string log = dir.File("strace.log");
    // LeakSanitizer cannot run under strace.
    const ToolRun run = RunCommand("ASAN_OPTIONS=detect_leaks=0 TMPDIR=" + Q(dir.File("tmp")) + " strace -f -qq -e trace=openat,mkdir -o " +
                                   Q(log) + " " + Q(ToolPath()) + " " + arguments + " </dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string text = Text(ReadFileBytes(log));
    std::remove(log.c_str());
    std::vector<std::string> created;
    for (const std::string& line : Lines(text)) {
        const size_t at = line.find('"' + dir.File("tmp"));
        if (at == std::string::npos || line.find("O_CREAT") == std::string::npos || line.find(" = -1") != std::string::npos)
            continue;
        created.push_back(line.substr(at, line.find('"', at + 1) - at));
    }
    std::sort(created.begin(), created.end());
    return static_cast<size_t>(std::unique(created.begin(), created.end()) - created.begin());
}

TEST(ToolThreads, TheThreadCountAsksForNoMoreFilesThanPages) {
    if (RunCommand("strace -V").exitCode != 0) GTEST_SKIP() << "strace is not installed";
    ToolDir dir;
    RunCommand("mkdir " + Q(dir.File("tmp")));
    const std::string tiny = Q(dir.Put("tiny.pbm", {'P', '4', '\n', '8', ' ', '2', '\n', 0xff, 0x00}));
    EXPECT_LE(FilesCreatedIn(dir, "encode --format g4 -j 100000 " + tiny + " " + Q(dir.File("o.g4"))), 1u);
    EXPECT_LE(FilesCreatedIn(dir, "encode --format g4 -j 2147483647 " + tiny + " " + Q(dir.File("o.g4"))), 1u);
    EXPECT_LE(FilesCreatedIn(dir, "convert -j 100000 " + Q(DataPath("documents/gs-g4.tif")) + " " +
                                      Q(dir.File("o.tif"))),
              3u);
    EXPECT_EQ(RunCommand("ls -A " + Q(dir.File("tmp"))).output, "");
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

std::string Hostile(const std::string& name) { return DataPath("hostile-tool/" + name); }

// Files that ask for far more than their data holds (headers, byte counts,
// sizes given on the command line, endless input): each ends within a
// second, with a refusal or a warned result, in small memory, writing no
// more than the data holds and leaving nothing in the temporary folder.
TEST(ToolHostileInput, EndsFastInSmallMemoryWithWhatTheDataHolds) {
    ToolDir dir;
    RunCommand("mkdir " + Q(dir.File("tmp")) + " " + Q(dir.File("out")));
    const std::string eight = Q(dir.Put("eight.g4", {0x26, 0xa5, 0, 0, 0, 0, 0, 0}));
    // A real MMR stream (153 x 55) asked for more rows than it holds.
    const std::string stream = Q(DataPath("gopher/bw-gopher.ccitt_group4"));
    struct Case {
        const char* name;
        std::string arguments;  // after `rawfax`
        std::string input;      // a shell redirection or pipe for standard input
        int exitCode;
        const char* says;       // on standard error
    };
    const Case cases[] = {
        {"claimed 4 GB strip, 2e9 rows", "decode " + Q(Hostile("w1728_h2e9_g4_claimed.tif")) + " o.pbm", "", 1,
         "coded bytes its strips or tiles claim"},
        {"claimed 30000 x 1.1e6 to PNG", "decode " + Q(Hostile("w30000_h1.1e6_g4_claimed.tif")) + " o.png", "", 1,
         "% missing"},
        {"claimed 30000 x 1.1e6 to TIFF", "convert " + Q(Hostile("w30000_h1.1e6_g4_claimed.tif")) + " o.tif", "", 1,
         "% missing"},
        {"claimed MH 2e9 rows", "decode " + Q(Hostile("huge_g3_claimed.tif")) + " o.pbm", "", 1, "short of"},
        {"MH width beyond its honest byte count", "decode " + Q(Hostile("mh_w2147483639_honest.tif")) + " o.pbm",
         "", 1, "bytes of MH data a row"},
        {"three claimed pages at -j 3", "convert -j 3 " + Q(Hostile("bomb3pages.tif")) + " o.tif", "", 1,
         "page 1: the file ends"},
        {"grey PNG of 1e10 pixels", "encode --format g4 " + Q(Hostile("png_8bit_100k.png")) + " o.g4", "", 1,
         "--max-pixels"},
        {"bilevel PNG of 3.4e10 pixels", "encode --format g3 " + Q(Hostile("png_1bit_1e6x1.png")) + " o.g3", "",
         1, "--max-pixels"},
        {"PNG of 9e8 pixels holding two rows",
         "encode --format g4 " + Q(Hostile("png_1bit_30000sq_2rows.png")) + " o.g4", "", 1, "libpng"},
        {"plain PBM of 3.4e10 pixels through a pipe", "encode --format g4 - o.g4",
         "cat " + Q(Hostile("p1_4g.pbm")) + " |", 1, "--max-pixels"},
        {"plain PBM of 3.4e10 pixels, allowed, through a pipe",
         "encode --format g4 --max-pixels 99999999999 - o.g4", "cat " + Q(Hostile("p1_4g.pbm")) + " |", 1,
         "truncated"},
        {"--height 2^31 - 1 on 8 bytes", "decode --format g4 --width 1728 --height 2147483647 " + eight + " o.pbm", "", 1,
         "is more rows than the 8 bytes of coded data can hold"},
        {"Rows 2^31 - 1 on 8 bytes", "decode --pdf-params 'K=-1 Rows=2147483647' " + eight + " o.pbm", "", 1,
         "is more rows than the 8 bytes of coded data can hold"},
        {"--height 2^31 - 1 on 8 bytes, pages", "decode --format g4 --width 1728 --height 2147483647 -j 2 " + eight + " o.png",
         "", 1, "is more rows than the 8 bytes of coded data can hold"},
        {"--width 2^31 - 9 on 8 bytes of MH", "decode --format g3 --width 2147483639 " + eight + " o.pbm", "", 1,
         "bytes of MH data"},
        {"--height a little past the data", "decode --format g4 --width 153 --height 80 " + stream + " o.pbm", "",
         0, "25 of 80 rows are damaged"},
        {"a strip that claims a fifth more than the file holds",
         "decode " + Q(Hostile("gopher_g4_count_past_end.tif")) + " o.pbm", "", 0, "bytes short of its coded data"},
        {"endless zeros as MMR", "decode --format g4 - o.pbm", "</dev/zero", 1, "zero bytes in a row"},
        {"endless zeros as MH", "decode --format g3 - o.pbm", "</dev/zero", 1, "zero bytes in a row"},
        {"endless zeros of no given format", "decode - o.pbm", "</dev/zero", 1, "zero bytes in a row"},
        {"endless zeros to pages", "convert --input-format g4 - o%d.tif", "</dev/zero", 1, "zero bytes in a row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string times = dir.File("time.txt");
        const ToolRun run = RunCommand("cd " + Q(dir.File("out")) + " && " + c.input + " TMPDIR=" +
                                       Q(dir.File("tmp")) + " /usr/bin/time -f '%e %M' -o " + Q(times) + " " +
                                       Q(ToolPath()) + " " + c.arguments + (c.input.empty() ? " </dev/null" : ""));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        double seconds = 99;
        long kilobytes = 0;
        const std::vector<std::string> lines = Lines(Text(ReadFileBytes(times)));
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(std::sscanf(lines.back().c_str(), "%lf %ld", &seconds, &kilobytes), 2) << lines.back();
        EXPECT_LT(seconds, 1.0);
        EXPECT_LT(kilobytes, 64 * 1024);
        // Nothing but what the data holds: the gopher page decodes to 30 KB.
        const std::string size = RunCommand("du -sk " + Q(dir.File("out"))).output;
        EXPECT_LT(std::atol(size.c_str()), 1024) << size;
        EXPECT_EQ(RunCommand("ls -A " + Q(dir.File("tmp"))).output, "");
        RunCommand("cd " + Q(dir.File("out")) + " && rm -f o*");
    }
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

std::string Digits(int width, int number) {
    std::string digits = std::to_string(number);
    return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0') + digits;
}

// Page numbers in output names, padded to any width; "%%" a percent sign; a
// name that would give two pages one file is a usage error that writes
// nothing.
TEST(ToolPageNames, EveryPageGetsItsOwnName) {
    const std::string document = Q(DataPath("documents/gs-g4.tif"));  // three pages
    struct Case {
        const char* pattern;
        int exitCode;
        std::vector<std::string> names;  // in the folder afterwards, besides a1 to a3
    };
    const Case cases[] = {
        {"p%099d.pbm", 0, {"p" + Digits(99, 1) + ".pbm", "p" + Digits(99, 2) + ".pbm", "p" + Digits(99, 3) + ".pbm"}},
        {"p%040d.png", 0, {"p" + Digits(40, 1) + ".png", "p" + Digits(40, 2) + ".png", "p" + Digits(40, 3) + ".png"}},
        {"p%d.pbm", 0, {"p1.pbm", "p2.pbm", "p3.pbm"}},
        {"p%d-%03d.pbm", 0, {"p1-001.pbm", "p2-002.pbm", "p3-003.pbm"}},
        {"out%%d.pbm", 0, {"out%d.pbm"}},
        {"100%%-%d.pbm", 0, {"100%-1.pbm", "100%-2.pbm", "100%-3.pbm"}},
        {"a%d/../same.pbm", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ToolDir dir;
        RunCommand("mkdir " + Q(dir.File("a1")) + " " + Q(dir.File("a2")) + " " + Q(dir.File("a3")));
        const Outcome run = dir.Run("decode " + document + " " + Q(dir.File(c.pattern)));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::vector<std::string> expected = c.names;
        expected.insert(expected.end(), {"a1", "a2", "a3"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.Names(), expected);
        if (c.exitCode == 2) {
            EXPECT_NE(run.err.find("gives pages 1 and 2 the one name"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// The smaller mistakes: sizes whose row arithmetic would overflow, a PDF
// parameter given twice, a listing that cannot be written, and a temporary
// folder that cannot be used, which the message must blame.
TEST(ToolSmallMends, EachEndsWithTheRightStatusAndMessage) {
    ToolDir dir;
    const std::string g4 = Q(dir.Put("in.g4", {0x26, 0xa5, 0, 0}));
    const std::string pbm = Q(DataPath("generated/checker.pbm"));
    const std::string tiff = Q(DataPath("documents/gs-g4.tif"));
    struct Case {
        std::string command;  // after `rawfax`, with its redirections
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"decode --format g3 --width 2147483647 " + g4 + " o.pbm", 2, "--width needs a number of pixels"},
        {"decode --pdf-params 'K=0 Columns=2147483647' " + g4 + " o.pbm", 2, "bad value '2147483647' for Columns"},
        {"decode --format g4 --width 2147483639 " + g4 + " o.pbm", 1, "up to 30000 pixels wide"},
        {"decode --pdf-params 'K=-1 Columns=8 K=0' " + g4 + " o.pbm", 2, "K is given twice"},
        {"decode --pdf-params 'K=-1 /K=-1' " + g4 + " o.pbm", 2, "K is given twice"},
        {"decode --pdf-params K=-1 --pdf-params Columns=8 " + g4 + " o.pbm", 2, "--pdf-params is given twice"},
        {"info " + tiff + " >/dev/full", 1, "standard output: cannot write"},
        {"encode --format g4 " + pbm + " - >/dev/null", 1, "rawfax: /nonexistent: cannot create a temporary file"},
        {"encode --format g4 - o.g4 <" + pbm, 1, "standard input: cannot copy it to the temporary folder /nonexistent"},
        {"decode --strict " + tiff + " - >/dev/null", 1, "cannot keep it in the temporary folder /nonexistent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run =
            RunCommand("cd " + Q(dir.File("")) + " && TMPDIR=/nonexistent " + Q(ToolPath()) + " " + c.command);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.g4"}));
    }
}

}  // namespace
}  // namespace rawfax::test
