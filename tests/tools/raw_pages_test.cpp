// Pages one after another in one raw stream, each closed by its RTC or
// EOFB: decode writes them as it writes a TIFF file's pages, convert makes
// a document of them, and info lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Returns the whole file as text, so an equality check covers each page's header as well as its
// pixels, and a missing or extra page fails it.
std::string Contents(const std::string& path) { return Text(ReadFileBytes(path)); }

// The TIFF's own decode is the reference: all its pages in pages.pbm, the second alone in
// second.pbm. Each raw stream made from that TIFF must then lead back to the same bytes by every
// route tried.
TEST(RawPages, EveryPageOfARawStreamIsDecoded) {
    ToolDir dir;
    // Already shell-quoted here, so it goes into the command lines as it stands, while `raw` is a
    // plain path quoted at each use.
    const std::string doc = Q(DataPath("documents/gs-g3.tif"));
    ASSERT_EQ(dir.Run("decode " + doc + " " + Q(dir.File("pages.pbm"))).exitCode, 0);
    ASSERT_EQ(dir.Run("decode --page 2 " + doc + " " + Q(dir.File("second.pbm"))).exitCode, 0);
    for (const char* format : {"g3", "g3-2d", "g4"}) {
        SCOPED_TRACE(format);
        const std::string f = format, raw = dir.File("doc." + f);
        ASSERT_EQ(dir.Run("convert --format " + f + " " + doc + " " + Q(raw)).exitCode, 0);
        // The same stream described with its width, without it, and not at all.
        for (const std::string& description : {"--format " + f + " --width 1728 ", "--format " + f + " ",
                                               std::string("--format auto ")}) {
            SCOPED_TRACE(description);
            const Outcome all = dir.Run("decode " + description + Q(raw) + " " + Q(dir.File("all.pbm")));
            ASSERT_EQ(all.exitCode, 0) << all.err;
            // Only a warning is ruled out, not all output: given less than a full description, the
            // tool may say on standard error what it took the stream to be.
            EXPECT_EQ(all.err.find("warning"), std::string::npos) << all.err;
            EXPECT_EQ(Contents(dir.File("all.pbm")), Contents(dir.File("pages.pbm")));
        }
        // With --strict, damage would end in exit 1, so this also shows that page 2 is cut out of
        // the stream whole.
        const Outcome second = dir.Run("decode --page 2 --strict --format " + f + " " + Q(raw) + " " +
                                       Q(dir.File("p2.pbm")));
        ASSERT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(Contents(dir.File("p2.pbm")), Contents(dir.File("second.pbm")));
        const Outcome split = dir.Run("decode -j 2 --format " + f + " " + Q(raw) + " " + Q(dir.File("p%d.png")));
        ASSERT_EQ(split.exitCode, 0) << split.err;
        for (const char* png : {"p1.png", "p2.png", "p3.png"}) EXPECT_TRUE(FileExists(dir.File(png))) << png;
        // Page numbers start at 1, so three files and no fourth mean exactly three pages.
        EXPECT_FALSE(FileExists(dir.File("p4.png")));
        const Outcome tiff = dir.Run("convert --input-format " + f + " " + Q(raw) + " " + Q(dir.File("back.tif")));
        ASSERT_EQ(tiff.exitCode, 0) << tiff.err;
        ASSERT_EQ(dir.Run("decode " + Q(dir.File("back.tif")) + " " + Q(dir.File("back.pbm"))).exitCode, 0);
        EXPECT_EQ(Contents(dir.File("back.pbm")), Contents(dir.File("pages.pbm")));
        const Outcome info = dir.Run("info --format " + f + " " + Q(raw));
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("pages:       3\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("page:        3 of 3\nsize:        1728 x 400 pixels\n"), std::string::npos)
            << info.out;
        // Holds when the text stands anywhere in the output; the 0 is only where the search
        // starts.
        EXPECT_EQ(info.out.find("damage:      none\n", 0) == std::string::npos, false) << info.out;
        // The folder outlives the loop, so pages left here would satisfy the next format's
        // FileExists checks.
        for (const char* name : {"p1.png", "p2.png", "p3.png"}) std::remove(dir.File(name).c_str());
    }
}

// What follows the last end code and is no page is said and left out; it
// is not damage of the pages before it.
TEST(RawPages, WhatFollowsTheLastPageIsSaid) {
    ToolDir dir;
    const std::string doc = Q(DataPath("documents/gs-g4.tif"));
    ASSERT_EQ(dir.Run("convert --format g4 --page 1 " + doc + " " + Q(dir.File("one.g4"))).exitCode, 0);
    std::vector<uint8_t> bytes = ReadFileBytes(dir.File("one.g4"));
    // The std::string drops the literal's closing null, which a loop over the literal itself would
    // append as a 22nd byte.
    for (const char c : std::string("not a fax page at all")) bytes.push_back(static_cast<uint8_t>(c));
    const std::string in = dir.Put("tail.g4", bytes);
    const Outcome run = dir.Run("decode --strict --format g4 --width 1728 " + Q(in) + " " + Q(dir.File("o.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compares all of standard error, so nothing else may be said; `in` appears there unquoted.
    EXPECT_EQ(run.err, "rawfax: " + in + ": the 21 bytes after the end code of page 1 do not decode cleanly as "
                                          "another page; they are left out\n");
    EXPECT_EQ(ReadPbmFile(dir.File("o.pbm")).height, 400);
    const Outcome info = dir.Run("info --format g4 --width 1728 " + Q(in));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("after:       the 21 bytes after the end code of page 1"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace rawfax::test
