// TIFF files whose tags say one framing and whose strips hold another: the
// first strip breaks at its first row as the tags say, decodes whole and
// cleanly another way, and the image is read that way, with a warning that
// names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {
namespace {

// libtiff's test image whose T4Options promise EOLs its lines do not have
// (libtiff's own test suite, with the bitmap its tests expect).
TEST(MislabelledTiff, Group3StripsWithoutTheirEols) {
    ToolDir dir;
    const std::string in = Q(DataPath("oddities/testfax3_bug54_1dnoEOL.tif"));
    ASSERT_EQ(dir.Run("convert " + Q(DataPath("oddities/ref_testfax3_bug54_1dnoEOL.png")) + " " +
                      Q(dir.File("ref.pbm")))
                  .exitCode,
              0);
    for (const char* options : {"", "--strict ", "--page 1 ", "-j 2 "}) {
        SCOPED_TRACE(options);
        const Outcome run = dir.Run(std::string("decode ") + options + in + " " + Q(dir.File("out.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(": warning: its first strip breaks at its first row read as its tags say (MH with "
                               "EOLs, first pixel in the most significant bit), and decodes whole and cleanly as MH "
                               "without EOLs"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")), ReadPbmFile(dir.File("ref.pbm")));
    }
    // Its first strip alone, left to --format auto: the 37 rows it found.
    const std::vector<uint8_t> file = ReadFileBytes(DataPath("oddities/testfax3_bug54_1dnoEOL.tif"));
    const std::string strip = dir.Put("strip.g3", std::vector<uint8_t>(file.begin() + 8, file.begin() + 8 + 79));
    const Outcome run = dir.Run("decode --format auto " + Q(strip) + " " + Q(dir.File("strip.pbm")));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("taken as MH without EOLs, 1728 pixels wide, first pixel in the most significant bit: 37 "
                           "rows decode cleanly"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadPbmFile(dir.File("strip.pbm")), TopRows(ReadPbmFile(dir.File("ref.pbm")), 37));
}

// A little-endian TIFF with the SHORT value of one tag of its first
// directory changed.
std::vector<uint8_t> WithTag(std::vector<uint8_t> tiff, uint16_t tag, uint16_t value) {
    const auto u16 = [&](size_t i) { return static_cast<uint32_t>(tiff[i] | tiff[i + 1] << 8); };
    const size_t ifd = u16(4) | u16(6) << 16;
    const uint32_t entries = u16(ifd);
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = ifd + 2 + 12 * e;
        if (u16(at) != tag) continue;
        tiff[at + 8] = static_cast<uint8_t>(value);
        tiff[at + 9] = static_cast<uint8_t>(value >> 8);
        return tiff;
    }
    ADD_FAILURE() << "no tag " << tag;
    return tiff;
}

// CCITT RLE strips labelled as Group 3 (files like this are about): read
// as Compression 2, and said; the same strips labelled with the other bit
// order, read in theirs.
TEST(MislabelledTiff, CompressionTwoLabelledAsGroupThree) {
    ToolDir dir;
    const std::vector<uint8_t> rle = ReadFileBytes(DataPath("variants/noise13x30.rle.tif"));
    const std::vector<uint8_t> lsb = ReadFileBytes(DataPath("variants/noise13x30.rle.lsb.tif"));
    const Image expected = ReadPbmFile(DataPath("variants/noise13x30.pbm"));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* used;
    };
    const Case cases[] = {
        {"Compression 3", WithTag(rle, 259, 3), "decodes whole and cleanly as CCITT RLE (Compression 2"},
        {"FillOrder 1 on strips of the other", WithTag(lsb, 266, 1),
         "decodes whole and cleanly as CCITT RLE (Compression 2: MH without EOLs, rows on byte boundaries), first "
         "pixel in the least significant bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.Put("in.tif", c.bytes);
        const Outcome run = dir.Run("decode " + Q(in) + " " + Q(dir.File("out.pbm")));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.used), std::string::npos) << run.err;
        EXPECT_EQ(ReadPbmFile(dir.File("out.pbm")), expected);
    }
}

}  // namespace
}  // namespace rawfax::test
