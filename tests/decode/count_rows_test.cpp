// Q_CountRawFaxRows: the rows a stream holds, found from the data alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/bits.h"
#include "tests/support/load_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/manifest.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

struct Counted {
    int32_t result;
    int32_t rows;
};

// A height of 0 leaves the count unbounded.
Counted CountRows(const std::string& path, int32_t format, int32_t width, int32_t offset = 0, int32_t flags = 0,
                  int32_t height = 0) {
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    EXPECT_GE(file, 0);
    RawFaxInfo info{format, width, height, 1, 0, 0, offset, flags};
    FilterLoadRequest request{};
    request.bufferSize = 2048;
    Counted c{0, -1};
    c.result = Q_CountRawFaxRows(&request, file, &info, &c.rows);
    KernelClose(file);
    return c;
}

Counted CountBits(const std::string& bits, int32_t format, int32_t width, int32_t height = 0) {
    TempFile file(PackBits(bits));
    return CountRows(file.path(), format, width, 0, 0, height);
}

std::vector<FixtureCase> RawCases() {
    std::vector<FixtureCase> cases;
    for (const std::string folder : {"", "generated"})
        for (const FixtureCase& c : ReadManifest(folder))
            if (c.container == "raw") cases.push_back(c);
    return cases;
}

class CountFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Loading the counted rows loses nothing of the image: the reference's rows
// up to the count are decoded, and those past it are white. (Some pages end
// their data before their stated height; a damaged stream may decode a row
// more than its image has.)
TEST_P(CountFixtureTest, LoadingTheCountedRowsKeepsTheImage) {
    const FixtureCase& c = GetParam();
    const int64_t live = host::KernelControlLiveBlocks();
    const int32_t flags = c.lsb ? RAWFAX_LSB_FIRST : 0;
    const Counted counted = CountRows(c.Path(), c.FormatCode(), c.width, c.offset, flags);
    ASSERT_EQ(counted.result, FAX_OK);
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
    EXPECT_GE(counted.rows, c.height * 98 / 100);
    if (c.expected == "libtiff") return;  // pixels are checked against libtiff by the tool tests

    RawLoad how;
    how.format = c.FormatCode();
    how.width = c.width;
    how.height = counted.rows;
    how.dataOffset = c.offset;
    how.flags = flags;
    const LoadOutcome out = LoadRawFile(c.Path(), how);
    ASSERT_EQ(out.result, FAX_OK);
    const Image reference = ReadPbmFile(c.ExpectedPath());
    const size_t bpr = static_cast<size_t>(reference.bytesPerRow());
    const size_t shared = bpr * std::min(counted.rows, reference.height);
    EXPECT_TRUE(std::equal(out.image.pixels.begin(), out.image.pixels.begin() + shared, reference.pixels.begin()));
    EXPECT_TRUE(std::all_of(reference.pixels.begin() + shared, reference.pixels.end(), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CountFixtureTest, ::testing::ValuesIn(RawCases()),
                         [](const auto& info) { return FixtureTestName(info.param); });

TEST(CountRows, StopsAtTheEndMarkers) {
    const std::string line = MhLineBits({2, 3, 3});
    const std::string e = kEol;
    // Group 4 rows of "111" copy a reference with one black run: a first row
    // (white 2, black 4, V0) gives them one.
    const std::string g4First = "001 0111 011 1";
    struct Case {
        const char* name;
        std::string bits;
        int32_t format;
        int32_t rows;
    };
    const Case cases[] = {
        {"MhWithRtc", e + line + e + line + e + e + e + e + e + e + line + e, FORMAT_FAX_G3_1D, 2},
        {"MhWithoutRtc", e + line + e + line + e + line, FORMAT_FAX_G3_1D, 3},
        {"MhCutInsideALine", e + line + e + line + e + "0111 10", FORMAT_FAX_G3_1D, 2},
        {"MrWithRtc", e + "1" + line + e + "0" + "111" + e + "1" + e + "1" + e + "1", FORMAT_FAX_G3_2D, 2},
        // The data's end is the end of the rows, also where a tag bit or a
        // two-dimensional line would come next.
        {"MrWithoutRtc", e + "1" + line + e + "0" + "111", FORMAT_FAX_G3_2D, 2},
        {"MrEndingBeforeATagBit", e + "1" + line + e, FORMAT_FAX_G3_2D, 1},
        {"MrEndingAfterATagBit", e + "1" + line + e + "0", FORMAT_FAX_G3_2D, 1},
        {"MrEndingInsideAFill", e + "1" + line + "0000", FORMAT_FAX_G3_2D, 1},
        {"G4WithEofb", g4First + "111 111 111" + e + e + "111", FORMAT_FAX_G4, 4},
        {"G4WithoutEofb", g4First + "111 111", FORMAT_FAX_G4, 3},
        {"EmptyStream", "", FORMAT_FAX_G4, 0},
        {"EofbAtRowZero", e + e, FORMAT_FAX_G4, 0},
        {"RtcAtRowZero", e + e + e + e + e + e, FORMAT_FAX_G3_1D, 0},
    };
    for (const Case& c : cases) {
        const Counted counted = CountBits(c.bits, c.format, 8);
        EXPECT_EQ(counted.result, FAX_OK) << c.name;
        EXPECT_EQ(counted.rows, c.rows) << c.name;
    }
}

// Two-dimensional Group 3 strips as libtiff codes them, without RTC: the
// count is the rows coded, never a row more.
TEST(CountRows, EndsWithTheDataOfATwoDimensionalStream) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t width;
        int32_t rows;
    };
    const Case cases[] = {
        {"OneBlackRowOfFour", {0x00, 0x19, 0xAB}, 4, 1},
        {"TwoRowsOfEight", PackBits(std::string(kEol) + "1" + MhLineBits({2, 3, 3}) + kEol + "0" + "111"), 8, 2},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        for (int32_t height : {0, 1000000}) {
            const Counted counted = CountRows(file.path(), FORMAT_FAX_G3_2D, c.width, 0, 0, height);
            EXPECT_EQ(counted.result, FAX_OK) << c.name;
            EXPECT_EQ(counted.rows, c.rows) << c.name << " height " << height;
        }
    }
}

// A stated height bounds the count, so a host can ask whether the data holds
// all of it without decoding past it.
TEST(CountRows, StopsAtAStatedHeight) {
    const std::string line = MhLineBits({2, 3, 3});
    const std::string e = kEol;
    const std::string threeRows = e + line + e + line + e + line + e;
    for (const auto& [height, rows] : {std::pair{0, 3}, {-5, 3}, {1, 1}, {2, 2}, {3, 3}, {9, 3}}) {
        const Counted counted = CountBits(threeRows, FORMAT_FAX_G3_1D, 8, height);
        EXPECT_EQ(counted.result, FAX_OK) << height;
        EXPECT_EQ(counted.rows, rows) << height;
    }
}

TEST(CountRows, RefusesWhatALoadRefuses) {
    TempFile file(PackBits("1"));
    const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    FilterLoadRequest request{};
    int32_t rows = 7;
    for (int32_t width : {0, -1, 30001}) {
        RawFaxInfo info{FORMAT_FAX_G4, width, 1, 1, 0, 0, 0, 0};
        EXPECT_EQ(Q_CountRawFaxRows(&request, handle, &info, &rows), FAX_ERR_PARAMETER);
        EXPECT_EQ(rows, 0);
    }
    RawFaxInfo info{FORMAT_FAX_G4, 8, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(Q_CountRawFaxRows(&request, handle, &info, nullptr), FAX_ERR_PARAMETER);
    KernelClose(handle);
}

}  // namespace
}  // namespace rawfax::test
