// The descriptive tags of a fax TIFF (sender, time, machine) through
// convert and encode, shown by info and changed by --set; libtiff's
// tiffset and tiffinfo write and read them for the test.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// Checks that descriptive TIFF tags survive convert, that --set changes them, and that info lists
// them. TaggedFax uses tiffset to write the tags in kTags to each page of a three-page fax; the
// tests convert that file and look for the tags both in tiffinfo's listing and in info's, so that
// the tool is not judged by its own reading alone. A last test gives bad settings and expects a
// usage error with no output file.
struct Tag {
    int number;
    const char* name;
    const char* value;
};

// The tests count each value as a plain piece of text in tiffinfo's listing, so no value may also
// occur inside another one or elsewhere in that listing.
const Tag kTags[] = {{270, "ImageDescription", "Fax from +1 555 0100"},
                     {269, "DocumentName", "invoice 42"},
                     {285, "PageName", "first"},
                     {306, "DateTime", "2026:12:25 10:11:12"},
                     {305, "Software", "HylaFAX 7.0"},
                     {271, "Make", "ACME"},
                     {272, "Model", "FX-9"},
                     {315, "Artist", "Jane Doe"},
                     {316, "HostComputer", "faxhost"}};

std::string Shell(const std::string& line) {
    const ToolRun run = RunCommand(line);
    // A failing command is reported but does not stop the caller, which still receives the output.
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
    return run.output;
}

// A three-page fax whose every page carries the tags (and Orientation 1).
std::string TaggedFax(const ToolDir& dir) {
    const std::string path = dir.File("tagged.tif");
    // The copy may take over a read-only mode from the fixture, and tiffset changes the file in
    // place.
    Shell("cp " + Q(DataPath("documents/gs-g4.tif")) + " " + Q(path) + " && chmod u+w " + Q(path));
    // tiffset's -d counts directories from 0, so the three pages are 0 to 2.
    for (int page = 0; page < 3; ++page) {
        for (const Tag& t : kTags)
            Shell("tiffset -d " + std::to_string(page) + " -s " + std::to_string(t.number) + " " + Q(t.value) + " " +
                  Q(path));
        Shell("tiffset -d " + std::to_string(page) + " -s 274 1 " + Q(path));
    }
    return path;
}

TEST(MetadataTool, ConvertKeepsTheTagsOfEveryPageAndInfoShowsThem) {
    ToolDir dir;
    const std::string fax = TaggedFax(dir);
    // With no format option, and with two that recode the pages. The options end in a space
    // because the input's path is joined on directly.
    for (const char* format : {"", "--format g3 ", "--format g3-2d --rows-per-strip 64 "}) {
        SCOPED_TRACE(format);
        const std::string out = dir.File("out.tif");
        const Outcome run = dir.Run(std::string("convert ") + format + Q(fax) + " " + Q(out));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Warnings are dropped so that only the listing itself is searched and counted.
        const std::string listed = Shell("tiffinfo " + Q(out) + " 2>/dev/null");
        const Outcome info = dir.Run("info " + Q(out));
        ASSERT_EQ(info.exitCode, 0) << info.err;
        for (const Tag& t : kTags) {
            // Once a page, in tiffinfo's listing and in ours.
            size_t count = 0;
            for (size_t at = listed.find(t.value); at != std::string::npos; at = listed.find(t.value, at + 1)) ++count;
            // Exactly three: a tag lost on one page gives 2, and one written twice on a page gives
            // 4.
            EXPECT_EQ(count, 3u) << t.name;
            const std::string line = std::string(t.name) + ": " + t.value + "\n";
            count = 0;
            for (size_t at = info.out.find(line); at != std::string::npos; at = info.out.find(line, at + 1)) ++count;
            EXPECT_EQ(count, 3u) << line;
        }
        EXPECT_NE(info.out.find("Orientation: 1\n"), std::string::npos);
        EXPECT_NE(listed.find("Orientation: row 0 top, col 0 lhs"), std::string::npos);
    }
}

TEST(MetadataTool, SetReplacesAddsAndRemovesOnEveryPage) {
    ToolDir dir;
    const std::string fax = TaggedFax(dir);
    const std::string out = dir.File("out.tif");
    // One call covers several forms: a tag name in lower case, an empty value that removes the
    // tag, a numeric tag, and a value with a real line break, which the shell's single quotes
    // keep.
    const Outcome run = dir.Run("convert --set artist='John Roe' --set Model= --set Orientation=3 "
                                "--set ImageDescription='two\nlines' " + Q(fax) + " " + Q(out));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Outcome info = dir.Run("info " + Q(out));
    const std::string listed = Shell("tiffinfo " + Q(out) + " 2>/dev/null");
    EXPECT_EQ(listed.find("Jane Doe"), std::string::npos);
    EXPECT_EQ(listed.find("FX-9"), std::string::npos);
    // Software is not named in any --set, so it must come through unchanged.
    EXPECT_NE(listed.find("HylaFAX 7.0"), std::string::npos);
    EXPECT_NE(listed.find("row 0 bottom, col 0 rhs"), std::string::npos);  // Orientation 3
    EXPECT_NE(info.out.find("Artist: John Roe\n"), std::string::npos);
    // The line break in the value is shown as a backslash and an n, so the tag still takes up one
    // line.
    EXPECT_NE(info.out.find("ImageDescription: two\\nlines\n"), std::string::npos) << "one line for each tag";
    EXPECT_EQ(info.out.find("Model:"), std::string::npos);

    // Pages from bitmaps have no tags but the ones set.
    const std::string coded = dir.File("coded.tif");
    ASSERT_EQ(dir.Run("encode --format g4 --set Make=ACME " + Q(DataPath("gopher/bw-gopher.pbm")) + " " + Q(coded))
                  .exitCode,
              0);
    const Outcome one = dir.Run("info " + Q(coded));
    EXPECT_NE(one.out.find("Make: ACME\n"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("Artist"), std::string::npos);
}

TEST(MetadataTool, BadSettingsAreUsageErrors) {
    ToolDir dir;
    const std::string in = Q(DataPath("documents/gs-g4.tif"));
    // In the bare "convert --set" case the input's path, added after it, lands where the setting
    // belongs. Orientation 9 is the first value above the range.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"convert --set Sender=x", "unknown tag 'Sender'"},
        {"convert --set Artist", "--set needs TAG=VALUE"},
        {"convert --set", "--set needs TAG=VALUE"},
        {"convert --set DateTime=yesterday", "DateTime is \"YYYY:MM:DD HH:MM:SS\""},
        {"convert --set Orientation=9", "Orientation is 1 to 8"},
        {"decode --set Artist=x", "unknown option '--set'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = dir.Run(std::string(c.arguments) + " " + in + " " + Q(dir.File("out.tif")));
        // The input is a readable fax, so the status of 2 comes from the arguments.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A rejected setting must not leave an output file behind, not even a partial one.
        EXPECT_FALSE(FileExists(dir.File("out.tif")));
    }
}

}  // namespace
}  // namespace rawfax::test
