// Crafted streams that have broken other fax decoders: run arrays
// overflowed by a0 moving backwards or runs past the width, size arithmetic
// overflowed by huge widths, endless loops on corrupt data. Each one here
// decodes to a stated outcome or fails with a stated result, in bounded time,
// with every block given back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "common/thread_state.h"
#include "host/kernel_control.h"
#include "tests/support/bits.h"
#include "tests/support/load_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

const std::string E = kEol;

std::string Repeat(const std::string& bits, int times) {
    std::string out;
    out.reserve(bits.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) out += bits;
    return out;
}

// Bytes built once per case (some are large).
using Bytes = std::function<std::vector<uint8_t>()>;

Bytes FromBits(std::string bits) {
    return [bits] { return PackBits(bits); };
}

Bytes RepeatBytes(std::vector<uint8_t> unit, size_t times, std::vector<uint8_t> tail = {}) {
    return [unit, times, tail] {
        std::vector<uint8_t> out;
        out.reserve(unit.size() * times + tail.size());
        for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
}

struct HostileCase {
    const char* name;
    int32_t format;
    int32_t width;
    int32_t height;
    Bytes data;
    int32_t result;
    int64_t blackPixels;  // in the rows delivered; -1: not stated
    int32_t rowsDelivered;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

int64_t BlackPixels(const Image& image) {
    int64_t n = 0;
    for (uint8_t b : image.pixels) n += __builtin_popcount(b);
    return n;
}

const HostileCase kHostileCases[] = {
    // a0 moving backwards: VL3 again and again over a reference with close
    // changes. The second row never reaches the width: once its change list
    // would overflow, the line is bad data, after the first row.
    {"VerticalCodesMovingA0LeftRepeatedly", FORMAT_FAX_G4, 100, 4,
     FromBits("001 0111 011 1 " + Repeat("0000010 010 ", 30000)), FAX_ERR_BAD_CODE, 4, 1},
    {"VerticalLeftOfA0InGroup3", FORMAT_FAX_G3_2D, 64, 3,
     FromBits(E + "1" + MhLineBits({10, 4, 50}) + E + "0" + Repeat("0000010", 5000)), FAX_OK, 4, 3},
    // A line starting black: the white run of 0 must still decode.
    {"ZeroLengthFirstRun", FORMAT_FAX_G3_1D, 16, 2, FromBits(E + MhLineBits({0, 16}) + E + MhLineBits({0, 1, 15}) + E),
     FAX_OK, 17, 2},
    {"ZeroLengthFirstRunInHorizontalMode", FORMAT_FAX_G4, 16, 1, FromBits("001 00110101 " + BlackRunBits(16)),
     FAX_OK, 16, 1},
    // Runs summing past the width are cut there.
    {"HorizontalRunsSummingPastTheWidth", FORMAT_FAX_G4, 16, 2,
     FromBits("001 " + WhiteRunBits(10) + BlackRunBits(2000) + " 1 1"), FAX_OK, 12, 2},
    {"OneDimensionalRunsPastTheWidth", FORMAT_FAX_G3_1D, 16, 2,
     FromBits(E + MhLineBits({5, 2560, 2560, 30}) + E + MhLineBits({1, 1, 14}) + E), FAX_OK, 12, 2},
    // A million 2560 make-up codes and never a terminating code.
    {"MillionMakeUpCodesWithoutATerminatingCode", FORMAT_FAX_G3_1D, 1728, 3,
     [] {
         std::vector<uint8_t> data = PackBits("0000" + E);
         const std::vector<uint8_t> two = PackBits(Repeat("000000011111", 2));
         for (int i = 0; i < 500000; ++i) data.insert(data.end(), two.begin(), two.end());
         return data;
     },
     FAX_OK, 0, 3},
    // Codes past the point where a0 reaches the width.
    {"ExtraCodesAfterTheWidthInGroup3", FORMAT_FAX_G3_2D, 16, 2,
     FromBits(E + "0" + "001 " + WhiteRunBits(0) + BlackRunBits(16) + " 1 1 0001 011" + E + "1" + MhLineBits({16}) + E),
     FAX_OK, 16, 2},
    {"PassAndVr3AtTheLineEnd", FORMAT_FAX_G4, 16, 3, FromBits("0001 0000011 001 0111 011 0000011 0000011"), FAX_OK, 4, 3},
    {"InvalidCodeInsideHorizontalMode", FORMAT_FAX_G4, 16, 3, FromBits("1 001 000000001 0000000"), FAX_ERR_BAD_CODE, 0, 1},
    {"InvalidBlackCodeInsideHorizontalMode", FORMAT_FAX_G4, 16, 3, FromBits("001 0111 00000000001 000000"),
     FAX_ERR_BAD_CODE, 0, 0},
    // Widths at and past every limit.
    {"WidthZero", FORMAT_FAX_G3_1D, 0, 1, FromBits(E), FAX_ERR_PARAMETER, 0, 0},
    {"WidthOne", FORMAT_FAX_G4, 1, 2, FromBits("001 00110101 010 1 1"), FAX_OK, 2, 2},
    {"WidthSeven", FORMAT_FAX_G3_1D, 7, 1, FromBits(E + MhLineBits({3, 4}) + E), FAX_OK, 4, 1},
    {"Width29999", FORMAT_FAX_G4, 29999, 2, FromBits("001 00110101 " + BlackRunBits(29999) + " 1 1"), FAX_OK, 59998, 2},
    {"Width30000", FORMAT_FAX_G3_2D, 30000, 2, FromBits(E + "1" + MhLineBits({0, 30000}) + E + "0 1 1" + E), FAX_OK,
     60000, 2},
    {"Width30001TwoDimensional", FORMAT_FAX_G4, 30001, 1, FromBits("1"), FAX_ERR_PARAMETER, 0, 0},
    {"Width30001OneDimensional", FORMAT_FAX_G3_1D, 30001, 1, FromBits(E + MhLineBits({1, 30000}) + E), FAX_OK, 30000, 1},
    {"Width65536TwoDimensional", FORMAT_FAX_G3_2D, 65536, 1, FromBits(E), FAX_ERR_PARAMETER, 0, 0},
    {"Width65536OneDimensional", FORMAT_FAX_G3_1D, 65536, 1, FromBits(E + MhLineBits({65535, 1}) + E), FAX_OK, 1, 1},
    {"WidthInt32Max", FORMAT_FAX_G3_1D, INT32_MAX, 1, FromBits(E), FAX_ERR_PARAMETER, 0, 0},
    {"NegativeHeight", FORMAT_FAX_G4, 8, -1, FromBits("1"), FAX_ERR_PARAMETER, 0, 0},
    // Files with nearly nothing in them.
    {"EmptyFile", FORMAT_FAX_G3_2D, 16, 3, [] { return std::vector<uint8_t>{}; }, FAX_OK, 0, 3},
    {"OneByteFile", FORMAT_FAX_G4, 16, 3, [] { return std::vector<uint8_t>{0xA7}; }, FAX_OK, 1, 3},
    {"DataCutInsideAThirteenBitCode", FORMAT_FAX_G3_1D, 1728, 2,
     FromBits(E + WhiteRunBits(0) + std::string(BlackRunBits(1728)).substr(0, 9)), FAX_OK, 0, 2},
    {"FourKibOfZerosGroup3", FORMAT_FAX_G3_1D, 1728, 4, RepeatBytes({0}, 4096), FAX_OK, 0, 4},
    {"FourKibOfZerosGroup4", FORMAT_FAX_G4, 1728, 5000, RepeatBytes({0}, 4096), FAX_OK, 0, 5000},
    {"MillionEols", FORMAT_FAX_G3_1D, 64, 100, RepeatBytes(PackBits(E + E), 500000), FAX_OK, 0, 100},
    {"MillionEolsTwoDimensional", FORMAT_FAX_G3_2D, 64, 100, RepeatBytes(PackBits(E + "1" + E + "1"), 500000), FAX_OK,
     0, 100},
    // The end-of-data sequences where the first row should be.
    {"RtcAtRowZero", FORMAT_FAX_G3_1D, 64, 3, FromBits(Repeat(E, 6)), FAX_OK, 0, 3},
    {"RtcAtRowZeroTwoDimensional", FORMAT_FAX_G3_2D, 64, 3, FromBits(Repeat(E + "1", 6)), FAX_OK, 0, 3},
    {"EofbAtRowZero", FORMAT_FAX_G4, 64, 3, FromBits(E + E), FAX_OK, 0, 3},
    // Extension codes: uncompressed mode past the width, and the others.
    {"UncompressedModePastTheWidth", FORMAT_FAX_G4, 12, 2,
     FromBits("0000001111 " + Repeat("01", 40) + " 0000001 1 1"), FAX_OK, 6, 2},
    // The data ends before an exit code: the line is incomplete, and blank like every row after it.
    {"UncompressedModeWithoutAnExit", FORMAT_FAX_G4, 12, 2, FromBits("0000001111 " + Repeat("1", 500)), FAX_OK, 0, 2},
    {"OtherExtensionCodes", FORMAT_FAX_G4, 16, 3, FromBits("001 0111 11 00000010 000000110 0000001110 1"), FAX_OK, 2, 3},
    // EOLs inside two-dimensional lines end the usable data.
    {"EolInsideATwoDimensionalLine", FORMAT_FAX_G3_2D, 16, 3,
     FromBits(E + "1" + MhLineBits({2, 3, 11}) + E + "0" + "1" + E + "1" + MhLineBits({0, 16}) + E), FAX_OK, 3, 3},
    {"EolInsideHorizontalMode", FORMAT_FAX_G3_2D, 16, 2, FromBits(E + "0" + "001 0111" + E + "1" + MhLineBits({16}) + E),
     FAX_OK, 0, 2},
};

class HostileStreamTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileStreamTest, EndsCleanlyInBoundedTime) {
    const HostileCase& c = GetParam();
    const std::vector<uint8_t> data = c.data();
    const int64_t live = host::KernelControlLiveBlocks();
    const int32_t refs = CurrentThreadState()->tableRefCount;
    RawLoad how;
    how.format = c.format;
    how.width = c.width;
    how.height = c.height;
    how.bufferSize = 4096;
    const auto start = std::chrono::steady_clock::now();
    const LoadOutcome out = LoadRaw(data, how);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.image.height, c.rowsDelivered);
    if (c.blackPixels >= 0) {
        EXPECT_EQ(BlackPixels(out.image), c.blackPixels);
    }
    // No pixel is ever set past the width.
    if (c.width > 0 && c.width % 8 != 0 && out.image.height > 0) {
        const int32_t bpr = out.image.bytesPerRow();
        for (int32_t y = 0; y < out.image.height; ++y) {
            EXPECT_EQ(out.image.pixels[static_cast<size_t>(y + 1) * bpr - 1] & (0xFF >> (c.width % 8)), 0) << y;
        }
    }
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
    EXPECT_EQ(CurrentThreadState()->tableRefCount, refs);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileStreamTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A description of 2^31 - 1 rows over ten bytes of junk: once the data has
// ended every further row is blank, and each costs only its delivery. The
// load goes on until the host stops it; rows are never dropped, because a
// host counts on receiving every row of the image it described.
TEST(HostileHeight, RowsAfterTheDataEndAreCheapAndTheHostCanStopThem) {
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = 8;
    how.height = INT32_MAX;
    constexpr int32_t kStopAfter = 2000000;
    how.onRow = [](int32_t call) { return call < kStopAfter ? 1 : 0; };
    const std::vector<uint8_t> junk = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const auto start = std::chrono::steady_clock::now();
    const LoadOutcome out = LoadRaw(junk, how);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.image.height, kStopAfter);
    EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace rawfax::test
