// rawfax encode: the tool as the saver's host, its exit statuses and that it
// leaves no output behind on failure.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "rawfax/rawfax.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"
#include "tests/support/bits.h"
#include "tests/support/load_harness.h"

namespace rawfax::test {
namespace {

// A private directory for one test's files, removed with its contents.
class WorkDir {
public:
    WorkDir() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // `pattern` holds the real path afterwards.
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/rawfax-encode-XXXXXX";
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        path_ = pattern;
    }
    // rmdir removes only an empty directory, so the files go first. This handles plain files; a
    // test that made a subdirectory would leave it behind.
    ~WorkDir() {
        for (const std::string& name : Names()) std::remove((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Sorted, because readdir promises no order and the tests compare against fixed lists. Apart
    // from the two directory entries, names with a leading dot are kept, so a hidden temporary
    // file left by the tool would show up.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps spaces and shell characters in a path literal. The string itself must not contain a single
// quote, which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// `shellSetUp` runs in the shell first (for example a file size limit).
ToolRun RunTool(const WorkDir& dir, const std::string& arguments, const std::string& shellSetUp = "") {
    // The captured output goes into the test's own directory and is deleted again below, so that
    // Names() lists only the test's input and what the tool left.
    const std::string out = dir / ".stdout", err = dir / ".stderr";
    const std::string command = shellSetUp + Quote(RAWFAX_TOOL_PATH) + " " + arguments + " >" +
                                Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    ToolRun run;
    // std::system returns a wait status, not an exit code. The status stays distinct at -1 when
    // the command did not exit normally.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The raw PBM raster has the layout of Image.pixels, with rows padded to whole bytes, the leftmost
// pixel in the top bit and 1 for black, so the pixels are appended unchanged.
std::string P4(const Image& image) {
    std::string pbm = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    pbm.append(image.pixels.begin(), image.pixels.end());
    return pbm;
}

// The plain variant writes one digit per pixel. Its header carries a comment line, so the tool's
// reader has to skip one.
std::string P1(const Image& image) {
    std::string pbm = "P1\n# made by a test\n" + std::to_string(image.width) + " " +
                      std::to_string(image.height) + "\n";
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) pbm += PixelAt(image, x, y) ? "1 " : "0 ";
        pbm += "\n";
    }
    return pbm;
}

TEST(EncodeTool, WritesStreamsThatDecodeToTheInput) {
    struct Case {
        const char* format;
        int32_t loadFormat;
        bool lsbFirst;
    };
    const Case cases[] = {{"g3", FORMAT_FAX_G3_1D, false},
                          {"g3-2d", FORMAT_FAX_G3_2D, false},
                          {"g4", FORMAT_FAX_G4, false},
                          {"g4", FORMAT_FAX_G4, true}};
    const Image image = TextImage(1728, 120, 31);
    WorkDir dir;
    WriteBytes(dir / "in.pbm", P4(image));
    // The cases share out.raw, so each run also has to replace the file of the run before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.lsbFirst ? " lsb-first" : ""));
        const ToolRun run = RunTool(dir, std::string("encode --format ") + c.format +
                                             (c.lsbFirst ? " --lsb-first " : " ") +
                                             Quote(dir / "in.pbm") + " " + Quote(dir / "out.raw"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        RawLoad how;
        how.format = c.loadFormat;
        how.width = image.width;
        how.height = image.height;
        how.flags = RAWFAX_VIEW0 | (c.lsbFirst ? RAWFAX_LSB_FIRST : 0);
        const LoadOutcome back = LoadRawFile(dir / "out.raw", how);
        EXPECT_EQ(back.result, FAX_OK);
        // -1 means that no row differs.
        EXPECT_EQ(FirstDifferentRow(back.image, image), -1);
        // The tool's stream is the saver's: the same bytes as saving the bitmap directly.
        SaveHow save;
        save.format = c.loadFormat;
        save.flags = c.lsbFirst ? SAVEFAX_LSB_FIRST : 0;
        EXPECT_EQ(ReadFileBytes(dir / "out.raw"), SaveImage(image, save).bytes);
    }
    // After four runs only the input and the last output remain, so the tool leaves no temporary
    // file of its own.
    EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm", "out.raw"}));
}

TEST(EncodeTool, ReadsPlainPbmToo) {
    // A width of 13 takes two bytes per row with three bits of padding, which the reader must
    // build itself from the digits of a plain PBM.
    const Image image = NoiseImage(13, 9, 4);
    WorkDir dir;
    WriteBytes(dir / "in.pbm", P1(image));
    const ToolRun run = RunTool(dir, "encode --format g4 " + Quote(dir / "in.pbm") + " " + Quote(dir / "out.g4"));
    ASSERT_EQ(run.status, 0) << run.err;
    SaveHow save;
    save.format = FORMAT_FAX_G4;
    EXPECT_EQ(ReadFileBytes(dir / "out.g4"), SaveImage(image, save).bytes);
}

TEST(EncodeTool, BadInputExitsOneWithAMessageAndNoOutput) {
    const Image image = NoiseImage(20, 4, 5);
    // Twenty pixels take 3 bytes per row, so the raster is 12 bytes and the truncated case below
    // is short by exactly one.
    const std::string good = P4(image);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The bad inputs cover the header, the raster and sizes that cannot be met. In the last one
    // 2147483641 + 7 = 2147483648, one more than a signed 32-bit integer holds, so rounding that
    // width up to whole bytes in such an integer would overflow.
    const Case cases[] = {
        {"truncated raster", good.substr(0, good.size() - 1)},
        {"not a PBM", "P5\n2 2\n255\n0000"},
        {"malformed header", "P4\n20 x\n"},
        {"no width", "P4\n0 4\n"},
        // Its stream would be the end codes alone, which the decoder cannot
        // tell from data that is not fax at all.
        {"no rows", "P4\n20 0\n"},
        {"empty file", ""},
        {"plain PBM with a stray character", "P1\n2 1\n0 7\n"},
        // Headers that would have the tool allocate far more than the file holds.
        {"header promising 4 GiB", "P4\n65536 500000\n"},
        {"plain header promising a billion pixels", "P1\n40000 40000\n0 1"},
        {"width past what rows can hold", "P4\n2147483641 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so that an output left by one cannot be blamed on
        // another.
        WorkDir dir;
        WriteBytes(dir / "in.pbm", c.bytes);
        const ToolRun run = RunTool(dir, "encode --format g3 " + Quote(dir / "in.pbm") + " " + Quote(dir / "out.g3"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(dir / "in.pbm"), std::string::npos) << run.err;
        // One newline means one line of message, however many things are wrong with the input.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm"}));
    }
    WorkDir dir;
    // An input that does not exist is a run-time error with status 1, not a usage error with
    // status 2.
    const ToolRun missing = RunTool(dir, "encode --format g3 " + Quote(dir / "none.pbm") + " " + Quote(dir / "out.g3"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.pbm"), std::string::npos);
    EXPECT_TRUE(dir.Names().empty());
}

TEST(EncodeTool, AFailedWriteExitsOneAndRemovesThePartialFile) {
    // Noise codes to far more than one write buffer; the file size limit cuts
    // the first buffer short (and the ignored signal makes that a plain error).
    WorkDir dir;
    WriteBytes(dir / "in.pbm", P4(NoiseImage(1728, 200, 6)));
    // The shell runs the prefix first, and the tool inherits both the file size limit and the
    // ignored signal. Without the trap the signal would kill the tool before it could report the
    // error or clean up.
    const ToolRun run = RunTool(dir, "encode --format g4 " + Quote(dir / "in.pbm") + " " + Quote(dir / "out.g4"),
                                "trap '' XFSZ; ulimit -f 8; ");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("FAX_ERR_WRITE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(dir / "out.g4"), std::string::npos) << run.err;
    // The first buffer was partly written, so out.g4 did exist for a time; its absence shows that
    // the tool deleted it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm"}));
}

TEST(EncodeTool, UsageErrorsExitTwoAndHelpExitsZero) {
    WorkDir dir;
    // The input is valid, so a status of 2 can come only from the arguments and not from reading
    // the file.
    WriteBytes(dir / "in.pbm", P4(WhiteImage(8, 1)));
    const std::string in = Quote(dir / "in.pbm"), out = Quote(dir / "out");
    const std::string usageErrors[] = {
        "encode " + in + " " + out,                      // no format
        "encode --format g5 " + in + " " + out,          // unknown format
        "encode --format",                               // format without value
        "encode --format g4 " + in,                      // one file
        "encode --format g4 " + in + " " + out + " x",   // three files
        "encode --format g4 --width 8 " + in + " " + out,  // unknown option
    };
    for (const std::string& arguments : usageErrors) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(RunTool(dir, arguments).status, 2);
    }
    // Help that was asked for goes to standard output with status 0, and needs no format or files.
    const ToolRun help = RunTool(dir, "encode --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: rawfax encode --format g3|g3-2d|g4 [--lsb-first] IN.pbm OUT"),
              std::string::npos);
    EXPECT_NE(RunTool(dir, "--help").out.find("encode"), std::string::npos);
    // Checked once after all the runs: none of the rejected command lines may have created the
    // output file.
    EXPECT_EQ(dir.Names(), std::vector<std::string>({"in.pbm"}));
}

}  // namespace
}  // namespace rawfax::test
