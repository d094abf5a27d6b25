// What the tool takes from its arguments and its inputs, and what it spends
// on them: numbers read strictly, threads and temporary files no more than
// the pages at hand.
#include <gtest/gtest.h>

#include <algorithm>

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
    const ToolRun run = RunCommand("TMPDIR=" + Q(dir.File("tmp")) + " strace -f -qq -e trace=openat,mkdir -o " +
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
