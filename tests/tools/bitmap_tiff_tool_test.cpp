// TIFF pages that are not fax-coded (scanner output on its way to a fax):
// uncompressed, LZW, Deflate and PackBits pages, in either fill order, go
// into encode and convert through libtiff's decoders; grey pages are
// thresholded with a warning; info describes them. libtiff's tiffcp makes
// them from a fax document, and its tifftopnm is the oracle.
#include <gtest/gtest.h>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Runs the command-line tool on documents recoded by outside programs and compares the resulting
// bitmaps byte for byte with a reference. Each test works in its own ToolDir, prepares input
// through Shell, runs the tool through dir.Run and then reads back output files or messages.
// References come from decoding the original fax, from tifftopnm, or from the same picture
// supplied as PNG. The external TIFF and PNM programs must therefore be installed for these tests
// to pass.
std::string Document(const std::string& name) { return DataPath("documents/" + name); }

// A failure is reported but does not stop the caller, which goes on with whatever files exist. For
// a pipeline, a shell normally gives the status of the last command only, so an earlier stage can
// fail unseen here.
std::string Shell(const std::string& line) {
    const ToolRun run = RunCommand(line);
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
    return run.output;
}

std::string Contents(const std::string& path) { return Text(ReadFileBytes(path)); }

TEST(BitmapTiffTool, EveryCompressionComesInAsTheFaxItWas) {
    ToolDir dir;
    const std::string fax = Document("gs-g4.tif");
    // The reference comes straight from the fax file, before any recoding. All the steps are
    // lossless for a black and white page, so each round trip must give exactly these bytes.
    ASSERT_EQ(dir.Run("decode " + Q(fax) + " " + Q(dir.File("expected.pbm"))).exitCode, 0);
    const std::string expected = Contents(dir.File("expected.pbm"));
    // The last two vary the layout as well as the compression: reversed bit order within bytes,
    // and strips of 7 rows, so that the page is spread over many strips.
    const char* recodings[] = {"-c none", "-c lzw", "-c zip", "-c packbits", "-c none -f lsb2msb", "-c lzw -r 7"};
    for (const char* recoding : recodings) {
        SCOPED_TRACE(recoding);
        const std::string in = dir.File("in.tif");
        Shell(std::string("tiffcp ") + recoding + " " + Q(fax) + " " + Q(in));
        for (const char* command : {"convert --format g4", "encode --format g3-2d", "convert --format g3"}) {
            SCOPED_TRACE(command);
            const Outcome run = dir.Run(std::string(command) + " " + Q(in) + " " + Q(dir.File("out.tif")));
            // Fatal because the file names are reused in each round: after a failed command, the
            // comparison could read the output of an earlier one and pass.
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // A page with one bit per pixel needs no thresholding, so no warning is expected.
            EXPECT_EQ(run.err, "");
            ASSERT_EQ(dir.Run("decode " + Q(dir.File("out.tif")) + " " + Q(dir.File("back.pbm"))).exitCode, 0);
            // Plain EXPECT_TRUE keeps a mismatch from printing two whole bitmaps.
            EXPECT_TRUE(Contents(dir.File("back.pbm")) == expected);
            const Outcome info = dir.Run("info " + Q(dir.File("out.tif")));
            EXPECT_NE(info.out.find("204 x 196 dpi, from the file's tags"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("Software: GPL Ghostscript"), std::string::npos) << "the tags go along";
        }
    }
}

TEST(BitmapTiffTool, APackBitsPageAmongFaxPagesIsCodedLikeThem) {
    ToolDir dir;
    const std::string mixed = Document("bad-page-2.tif");
    const Outcome run = dir.Run("convert --format g4 " + Q(mixed) + " " + Q(dir.File("out.tif")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(dir.Run("decode --page 2 " + Q(dir.File("out.tif")) + " " + Q(dir.File("p2.pbm"))).exitCode, 0);
    // tiffcp counts pages from 0, so \",1\" picks the page that the tool calls --page 2. The &&
    // makes a failed extraction show in the exit status instead of leaving tifftopnm to run
    // without its input.
    Shell("tiffcp " + Q(mixed + ",1") + " " + Q(dir.File("p2.tif")) + " && tifftopnm " + Q(dir.File("p2.tif")) +
          " > " + Q(dir.File("oracle.pbm")) + " 2>/dev/null");
    EXPECT_TRUE(Contents(dir.File("p2.pbm")) == Contents(dir.File("oracle.pbm")));

    const Outcome info = dir.Run("info " + Q(mixed));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("page:        2 of 3\nsize:        1728 x 400 pixels\n"
                            "scheme:      not fax-coded (compression 32773, PackBits; 1 bits per sample"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("scheme:      MH"), std::string::npos) << "the fax pages as before";

    // encode takes TIFF files of bitmaps, not fax TIFF files.
    const Outcome coded = dir.Run("encode --format g4 " + Q(mixed) + " " + Q(dir.File("e.tif")));
    // The same file that convert accepted is refused by encode, because it also holds fax pages.
    EXPECT_EQ(coded.exitCode, 1);
    EXPECT_NE(coded.err.find("a TIFF file is coded already"), std::string::npos) << coded.err;
    const Outcome unknown = dir.Run("info " + Q(Document("unreadable-page-2.tif")));
    // info succeeds even when a page cannot be decoded: it reports the compression number and says
    // so, rather than failing.
    ASSERT_EQ(unknown.exitCode, 0) << unknown.err;
    EXPECT_NE(unknown.out.find("compression 65000, code 65000;"), std::string::npos) << unknown.out;
    EXPECT_NE(unknown.out.find("libtiff cannot decode it"), std::string::npos);
}

// A grey page is thresholded as the same page in PNG is, with a warning.
TEST(BitmapTiffTool, GreyPagesAreThresholdedWithAWarning) {
    ToolDir dir;
    const std::string grey = dir.File("grey.tif");
    Shell("pngtopnm " + Q(Document("ramp-grey.png")) + " | pnmtotiff -lzw > " + Q(grey) + " 2>/dev/null");
    // The empty string tests the default threshold. The other carries its own trailing space,
    // which keeps it apart from the file name added next.
    for (const char* threshold : {"", "--threshold 25 "}) {
        SCOPED_TRACE(threshold);
        const Outcome fromTiff = dir.Run(std::string("convert --format g4 ") + threshold + Q(grey) + " " +
                                         Q(dir.File("t.pbm")));
        const Outcome fromPng = dir.Run(std::string("convert --format g4 ") + threshold +
                                        Q(Document("ramp-grey.png")) + " " + Q(dir.File("p.pbm")));
        ASSERT_EQ(fromTiff.exitCode, 0) << fromTiff.err;
        ASSERT_EQ(fromPng.exitCode, 0) << fromPng.err;
        // The warning goes to the error stream while the exit code stays 0, so thresholding counts
        // as success.
        EXPECT_NE(fromTiff.err.find("warning: a grey or colour image, made black where it is darker than"),
                  std::string::npos)
            << fromTiff.err;
        // Both routes must agree at each threshold, which shows that grey levels from TIFF reach
        // the comparison with the same values as those from PNG.
        EXPECT_TRUE(Contents(dir.File("t.pbm")) == Contents(dir.File("p.pbm")));
    }
}

}  // namespace
}  // namespace rawfax::test
