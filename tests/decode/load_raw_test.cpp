// Q_LoadRawFax: the bitmap description, the buffer policy, the recovery rule
// and the clean-up on every path, driven through the host kernel's controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/thread_state.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/bits.h"
#include "tests/support/load_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

using host::KernelCall;
using host::KernelService;

std::vector<uint8_t> SmallMhStream(int rows) {
    return PackBits(MhStreamBits(std::vector<std::vector<int>>(rows, {2, 3, 3})));
}

// Sets the size alone and leaves the rest to RawLoad's defaults. Tests of MR or MMR must set the
// format themselves.
RawLoad Mh(int32_t width, int32_t height) {
    RawLoad how;
    how.width = width;
    how.height = height;
    return how;
}

// Keeps the calls in the order they were logged, so a test can compare the order of two services
// as well as count the calls of one.
std::vector<KernelCall> Only(const std::vector<KernelCall>& log, std::initializer_list<KernelService> keep) {
    std::vector<KernelCall> out;
    for (const KernelCall& c : log)
        if (std::find(keep.begin(), keep.end(), c.service) != keep.end()) out.push_back(c);
    return out;
}

// Holds each test to leaving the process as it found it. Failure paths are checked this way too,
// so a test that makes an allocation fail need not look for leaks itself.
class LoadRawTest : public ::testing::Test {
protected:
    // The counts are baselines: blocks and references that were there before the test are not held
    // against it.
    void SetUp() override {
        host::KernelControlReset();
        liveBefore_ = LiveBlocksBesideThreadRecords();
        refsBefore_ = CurrentThreadState()->tableRefCount;
    }
    // The reset comes first, so that no failure or script set by the test is still in force while
    // the counts are taken.
    void TearDown() override {
        host::KernelControlReset();
        // Every path frees what it took and releases its table reference.
        EXPECT_EQ(LiveBlocksBesideThreadRecords(), liveBefore_);
        EXPECT_EQ(CurrentThreadState()->tableRefCount, refsBefore_);
    }
    int64_t liveBefore_ = 0;
    int32_t refsBefore_ = 0;
};

TEST_F(LoadRawTest, DescribesTheBitmapBeforeDecoding) {
    const std::vector<uint8_t> data = SmallMhStream(2);
    // Default, view flag alone, then inverted with LSB-first data. Together they reach both values
    // of the view and both palettes.
    for (int32_t flags : {0, int{RAWFAX_VIEW0}, RAWFAX_INVERTED | RAWFAX_LSB_FIRST}) {
        RawLoad how = Mh(8, 2);
        how.flags = flags;
        host::KernelControlStartLog();
        // The bytes are reversed to match the flag, so the same codes reach the decoder and the
        // expected pixels stay the same in each round.
        const LoadOutcome out =
            LoadRaw((flags & RAWFAX_LSB_FIRST) ? ReverseEachByte(data) : data, how);
        const auto log = host::KernelControlTakeLog();
        ASSERT_EQ(out.result, FAX_OK);
        // The inverted round expects 0x38 as well: inversion is done in the palette, and the row
        // bytes are delivered unchanged.
        EXPECT_EQ(out.image.pixels, (std::vector<uint8_t>{0x38, 0x38}));
        const HostBitmap& b = out.bitmap;
        EXPECT_EQ(b.view, (flags & RAWFAX_VIEW0) ? 0 : 2);
        EXPECT_EQ(b.xResolution, 200);
        const bool inverted = (flags & RAWFAX_INVERTED) != 0;
        // Colour 0 is white and colour 1 black unless the load is inverted, which swaps the two.
        EXPECT_EQ(b.colors[0].rgbRed, inverted ? 0 : 255);
        EXPECT_EQ(b.colors[1].rgbRed, inverted ? 255 : 0);
        EXPECT_EQ(b.colors[1].rgbBlue, inverted ? 255 : 0);
        EXPECT_EQ(b.colors[0].rgbReserved, 0);
        EXPECT_EQ(b.infoHeader.biSize, 40u);
        EXPECT_EQ(b.infoHeader.biBitCount, 1);
        EXPECT_EQ(b.infoHeader.biPlanes, 1);
        EXPECT_EQ(b.infoHeader.biWidth, 0);  // left alone
        // The colours are announced once, before the first allocation.
        const auto calls = Only(log, {KernelService::BitmapColorsChanged, KernelService::Alloc});
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().service, KernelService::BitmapColorsChanged);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const KernelCall& c) { return c.service == KernelService::BitmapColorsChanged; }),
                  1);
    }
}

TEST_F(LoadRawTest, ReadBufferShrinksBy1024AfterEachFailure) {
    // With a limit of 5000, the requests for 8192, 7168, 6144 and 5120 bytes fail and 4096 is the
    // first to fit.
    host::KernelControlFailAllocAbove(5000);
    host::KernelControlStartLog();
    RawLoad how = Mh(8, 2);
    how.bufferSize = 8192;
    const LoadOutcome out = LoadRaw(SmallMhStream(2), how);
    const auto allocs = Only(host::KernelControlTakeLog(), {KernelService::Alloc});
    EXPECT_EQ(out.result, FAX_OK);
    ASSERT_GE(allocs.size(), 5u);
    const int64_t sizes[] = {8192, 7168, 6144, 5120, 4096};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(allocs[i].argument, sizes[i]);
        EXPECT_EQ(allocs[i].result, i == 4 ? 1 : 0);
    }
    EXPECT_EQ(allocs[5].argument, 8 + 8);  // then the row buffer: width + 8
}

TEST_F(LoadRawTest, NoReadBufferOfAtLeast1024BytesFails) {
    struct Case {
        int32_t request;
        std::vector<int64_t> attempts;
    };
    // The request drops by 1024 until it would fall below 1024: 3000 fails, 1976 fails, and 952 is
    // not tried. A positive request that is already smaller, such as 1000, is still tried once as
    // it stands. Zero and negative requests become 1024.
    const Case cases[] = {{3000, {3000, 1976}}, {1000, {1000}}, {0, {1024}}, {-5, {1024}}};
    for (const Case& c : cases) {
        host::KernelControlReset();
        // No allocation succeeds from here on, so the log shows the whole series of attempts. The
        // reset above clears the log and limits of the previous case.
        host::KernelControlFailAllocAfter(0);
        host::KernelControlStartLog();
        RawLoad how = Mh(8, 2);
        how.bufferSize = c.request;
        // The temporary file exists before allocations start failing.
        TempFile file(SmallMhStream(2));
        const LoadOutcome out = LoadRawFile(file.path(), how);
        const auto allocs = Only(host::KernelControlTakeLog(), {KernelService::Alloc});
        EXPECT_EQ(out.result, FAX_ERR_NO_MEMORY) << c.request;
        std::vector<int64_t> sizes;
        for (const KernelCall& a : allocs) sizes.push_back(a.argument);
        EXPECT_EQ(sizes, c.attempts) << c.request;
        // The failure comes before any row is handed to the callback.
        EXPECT_TRUE(out.rowCounts.empty());
    }
}

TEST_F(LoadRawTest, ZeroOrNegativeBufferSizeUsesTheSmallestBuffer) {
    host::KernelControlStartLog();
    RawLoad how = Mh(8, 3);
    how.bufferSize = 0;
    const LoadOutcome out = LoadRaw(SmallMhStream(3), how);
    const auto reads = Only(host::KernelControlTakeLog(), {KernelService::Read});
    EXPECT_EQ(out.result, FAX_OK);
    ASSERT_FALSE(reads.empty());
    // The first read asks for as many bytes as the buffer holds, which shows the size that was
    // chosen.
    EXPECT_EQ(reads.front().argument, 1024);
}

// One allocation succeeds, the read buffer, and the second, the row buffer, fails. That the read
// buffer is given back is checked in TearDown.
TEST_F(LoadRawTest, NoRowBufferFreesTheReadBuffer) {
    TempFile file(SmallMhStream(2));
    host::KernelControlFailAllocAfter(1);
    const LoadOutcome out = LoadRawFile(file.path(), Mh(8, 2));
    EXPECT_EQ(out.result, FAX_ERR_NO_MEMORY);
}

// The third allocation is the stream state. Its failure gives FAX_FAILURE, where the buffers and
// the change lists give FAX_ERR_NO_MEMORY, so the results must not be merged.
TEST_F(LoadRawTest, NoMemoryForTheStreamStateFailsWithFailure) {
    TempFile file(SmallMhStream(2));
    host::KernelControlFailAllocAfter(2);
    const LoadOutcome out = LoadRawFile(file.path(), Mh(8, 2));
    EXPECT_EQ(out.result, FAX_FAILURE);
}

TEST_F(LoadRawTest, NoMemoryForAChangeListFailsAndFreesTheRest) {
    // After 3 successes the reference list fails; after 4 the reference list is held and the
    // current list fails. Group 4 is used because its load allocates both.
    for (int successes : {3, 4}) {
        TempFile file(PackBits("1 1 1"));
        host::KernelControlFailAllocAfter(successes);
        RawLoad how = Mh(8, 2);
        how.format = FORMAT_FAX_G4;
        const LoadOutcome out = LoadRawFile(file.path(), how);
        // Ends the failing allocations before the next round builds its file, and lets the live
        // blocks be counted per round, so a leak is pinned to its case.
        host::KernelControlReset();
        EXPECT_EQ(out.result, FAX_ERR_NO_MEMORY);
        EXPECT_EQ(LiveBlocksBesideThreadRecords(), liveBefore_);
    }
}

TEST_F(LoadRawTest, CleanUpOrderAfterSuccess) {
    host::KernelControlStartLog();
    RawLoad how = Mh(8, 1);
    how.format = FORMAT_FAX_G4;
    const LoadOutcome out = LoadRaw(PackBits("1"), how);
    const auto calls = Only(host::KernelControlTakeLog(), {KernelService::Alloc, KernelService::Free});
    ASSERT_EQ(out.result, FAX_OK);
    // Read buffer, row buffer, state, reference list, current list; then the
    // lists, the state, the row buffer and the read buffer are freed.
    std::vector<int64_t> sizes;
    for (const KernelCall& c : calls)
        if (c.service == KernelService::Alloc) sizes.push_back(c.argument);
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes[0], 4096);
    // The row buffer is the width plus 8, here 8 + 8. The two lists below have a fixed size that
    // does not follow the width of 8.
    EXPECT_EQ(sizes[1], 16);
    EXPECT_EQ(sizes[3], 131072);
    EXPECT_EQ(sizes[4], 131072);
    // Five allocations and five frees.
    EXPECT_EQ(calls.size(), 10u);
}

TEST_F(LoadRawTest, DataEndingEarlyDeliversEveryRowAndSucceeds) {
    RawLoad how = Mh(8, 100);
    const LoadOutcome out = LoadRaw(SmallMhStream(10), how);
    EXPECT_EQ(out.result, FAX_OK);
    // Rows arrive one per callback, and the 90 rows without data are delivered like the 10 decoded
    // ones.
    EXPECT_EQ(out.rowCounts, std::vector<int32_t>(100, 1));
    for (int32_t y = 0; y < 100; ++y) EXPECT_EQ(out.image.pixels[y], y < 10 ? 0x38 : 0) << y;
}

TEST_F(LoadRawTest, EarlyEolInATwoDimensionalLineBlanksTheRest) {
    // MR: a 1D line, then a 2D line cut short by an EOL.
    const std::string bits = std::string(kEol) + "1" + MhLineBits({2, 3, 3}) + kEol + "0" + "1" + kEol + "1" +
                             MhLineBits({0, 8}) + kEol;
    // The third line in the data is all black, so a load that took up decoding again at the next
    // EOL would show 0xFF. The cut row is blank from its start too, although one V0 code was read
    // before the EOL.
    RawLoad how = Mh(8, 4);
    how.format = FORMAT_FAX_G3_2D;
    const LoadOutcome out = LoadRaw(PackBits(bits), how);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.image.pixels, (std::vector<uint8_t>{0x38, 0x00, 0x00, 0x00}));
}

// Unlike an early EOL, an invalid code fails the load: the row it stands in is not delivered and
// no blank rows follow, which leaves the one good row.
TEST_F(LoadRawTest, BadCodeEndsTheLoadWithItsResult) {
    // Group 4: a good row, then horizontal mode with an invalid run code.
    RawLoad how = Mh(8, 3);
    how.format = FORMAT_FAX_G4;
    const LoadOutcome out = LoadRaw(PackBits("1 001 000000001 0000000"), how);
    EXPECT_EQ(out.result, FAX_ERR_BAD_CODE);
    EXPECT_EQ(out.rowCounts.size(), 1u);
}

TEST_F(LoadRawTest, RowCallbackStopsTheLoad) {
    // The callback goes on with 1. Zero, a negative and another positive value each stop the load
    // and come back unchanged as its result. The fourth row has been handed over by then, hence
    // four row counts.
    for (int32_t verdict : {0, -5, 7}) {
        RawLoad how = Mh(8, 10);
        how.onRow = [verdict](int32_t call) { return call == 4 ? verdict : 1; };
        const LoadOutcome out = LoadRaw(SmallMhStream(10), how);
        EXPECT_EQ(out.result, verdict);
        EXPECT_EQ(out.rowCounts.size(), 4u);
    }
}

TEST_F(LoadRawTest, YieldsUntilTheHostSaysZeroAtMost2301Times) {
    struct Case {
        std::vector<int32_t> script;
        int64_t callsForFirstRow;
    };
    // An empty script yields once per row. With 1, 1, 0 the first row takes three calls, the last
    // being the one that gets the zero.
    const Case cases[] = {{{}, 1}, {{1, 1, 0}, 3}, {std::vector<int32_t>(5000, 1), 2301}};
    for (const Case& c : cases) {
        host::KernelControlReset();
        host::KernelControlScriptYield(c.script);
        host::KernelControlStartLog();
        const LoadOutcome out = LoadRaw(SmallMhStream(2), Mh(8, 2));
        const auto yields = Only(host::KernelControlTakeLog(), {KernelService::Yield});
        EXPECT_EQ(out.result, FAX_OK);
        // The limit is per row: the first row uses 2301 of the 5000 ones, the 2699 left keep the
        // second row at the limit again, and the total is 4602. The shorter scripts are used up by
        // the first row, so the second yields once.
        const int64_t second = c.script.size() >= 2302 ? 2301 : 1;
        EXPECT_EQ(static_cast<int64_t>(yields.size()), c.callsForFirstRow + second);
    }
}

struct RefusedCase {
    const char* name;
    int32_t format;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};
// GoogleTest finds this overload by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class LoadRawRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LoadRawRefusalTest, RefusedBeforeAnythingIsTouched) {
    const RefusedCase& c = GetParam();
    TempFile file(SmallMhStream(2));
    const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    // Logging starts after the file is opened, so an empty log means that the refused load made no
    // logged kernel call, neither a read nor an allocation.
    host::KernelControlStartLog();
    RawFaxInfo info{c.format, c.width, c.height, 1, 0, 0, 0, 0};
    HostBitmap bitmap{};
    // A marker that the loader would overwrite with 0 or 2 if it described the bitmap before
    // checking its parameters.
    bitmap.view = 77;
    FilterLoadRequest request{};
    request.bufferSize = 4096;
    const int32_t result = Q_LoadRawFax(&request, handle, &info, &bitmap,
                                        [](HostBitmap*, uint8_t*, int32_t, intptr_t) { return 1; },
                                        c.bitsPerPixel, 0);
    const auto log = host::KernelControlTakeLog();
    KernelClose(handle);
    EXPECT_EQ(result, FAX_ERR_PARAMETER);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(bitmap.view, 77);
}

// The row buffer takes width + 8 bytes, which for INT32_MAX does not fit in 32 bits. The
// two-dimensional limit lies between 30000, which decodes in WidestTwoDimensionalLinesDecode, and
// 30001. The names become parts of test names, so they may hold letters, digits and underscores
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRawRefusalTest,
    ::testing::Values(RefusedCase{"FourBitsPerPixel", FORMAT_FAX_G3_1D, 8, 2, 4},
                      RefusedCase{"WidthZero", FORMAT_FAX_G3_1D, 0, 2, 1},
                      RefusedCase{"NegativeWidth", FORMAT_FAX_G4, -8, 2, 1},
                      RefusedCase{"NegativeHeight", FORMAT_FAX_G3_1D, 8, -1, 1},
                      RefusedCase{"WidthBeyondTheRowBuffer", FORMAT_FAX_G3_1D, INT32_MAX, 1, 1},
                      RefusedCase{"TwoDimensionalPastTheSentinels", FORMAT_FAX_G3_2D, 30001, 1, 1},
                      RefusedCase{"GroupFourPastTheSentinels", FORMAT_FAX_G4, 65536, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadRawTest, WidestTwoDimensionalLinesDecode) {
    for (int32_t width : {29999, 30000}) {
        RawLoad how = Mh(width, 2);
        how.format = FORMAT_FAX_G4;
        // Row 1 all white (V0); row 2 horizontal: white 0, black to the width.
        const std::string bits = "1" + std::string("001") + WhiteRunBits(0) + BlackRunBits(width);
        const LoadOutcome out = LoadRaw(PackBits(bits), how);
        ASSERT_EQ(out.result, FAX_OK) << width;
        // Both widths take 3750 bytes a row, so the second row starts at the same byte in each
        // round.
        const int32_t bpr = (width + 7) / 8;
        EXPECT_EQ(std::count(out.image.pixels.begin(), out.image.pixels.begin() + bpr, 0), bpr);
        EXPECT_EQ(out.image.pixels[bpr], 0xFF);
        // The padding bits after the last pixel stay 0: 29999 leaves 7 pixels in the last byte, so
        // it is 0xFE, while 30000 fills it.
        EXPECT_EQ(out.image.pixels[2 * bpr - 1], width % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - width % 8)));
    }
}

TEST_F(LoadRawTest, OneDimensionalStreamsMayBeWiderThanTwoDimensionalOnes) {
    // The same width is refused for Group 4 above. In one dimension it decodes to 65536 / 8 = 8192
    // bytes of 0xFF.
    const int32_t width = 65536;
    const std::string bits = std::string(kEol) + MhLineBits({0, width}) + kEol;
    const LoadOutcome out = LoadRaw(PackBits(bits), Mh(width, 1));
    ASSERT_EQ(out.result, FAX_OK);
    EXPECT_EQ(std::count(out.image.pixels.begin(), out.image.pixels.end(), 0xFF), width / 8);
}

TEST_F(LoadRawTest, EmptyFileDeliversBlankRows) {
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
        RawLoad how = Mh(16, 3);
        how.format = format;
        const LoadOutcome out = LoadRaw({}, how);
        EXPECT_EQ(out.result, FAX_OK);
        // Three rows of 16 pixels at 2 bytes each make the 6 zero bytes.
        EXPECT_EQ(out.image.pixels, std::vector<uint8_t>(6, 0));
    }
}

TEST_F(LoadRawTest, DataOffsetSkipsAHeader) {
    std::vector<uint8_t> data(37, 0xFF);
    const std::vector<uint8_t> stream = SmallMhStream(2);
    data.insert(data.end(), stream.begin(), stream.end());
    RawLoad how = Mh(8, 2);
    how.dataOffset = 37;
    const LoadOutcome out = LoadRaw(data, how);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.image.pixels, (std::vector<uint8_t>{0x38, 0x38}));
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

// Returns the value that lets a load go on, so any other result the caller sees comes from the
// loader and not from the callback.
int32_t KeepNothing(HostBitmap*, uint8_t*, int32_t, intptr_t) { return FAX_OK; }

// Data that ends early gives blank rows and success; a handle that cannot be
// read (never opened, closed, or failing its reads) is an error, for the
// host to hear of, not a page of blank rows.
void ExpectUnreadableHandlesRefused(bool framed) {
    const std::vector<uint8_t> data = SmallMhStream(2);
    TempFile file(data);
    // Opened and closed again to get a handle that was once valid, next to -1, which never was.
    const int32_t closed = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    ASSERT_GE(closed, 0);
    KernelClose(closed);
    for (const int32_t handle : {int32_t{-1}, closed}) {
        // The height of 4 is more than the 2 rows of data, so a loader that took an unreadable
        // handle for the end of data would succeed with blank rows.
        RawFaxInfo info{FORMAT_FAX_G3_1D, 8, 4, 1, 0, 0, 0, 0};
        HostBitmap bitmap{};
        FilterLoadRequest request{};
        request.bufferSize = 4096;
        const int32_t result =
            framed ? Q_LoadRawFaxEx(&request, handle, &info, nullptr, nullptr, &bitmap, KeepNothing, 1, 0)
                   : Q_LoadRawFax(&request, handle, &info, &bitmap, KeepNothing, 1, 0);
        EXPECT_EQ(result, FAX_ERR_OPEN_READ) << handle;
    }
    RawLoad how = Mh(8, 4);
    how.framed = framed;
    // The file opens normally here and its very first read fails, which must give the same result
    // as a bad handle.
    host::KernelControlFailReadAfter(0);
    EXPECT_EQ(LoadRaw(data, how).result, FAX_ERR_OPEN_READ);
    // Without this reset the two loads below would fail their reads as well.
    host::KernelControlReset();
    // The data ending is not a failed read.
    EXPECT_EQ(LoadRaw(std::vector<uint8_t>(data.begin(), data.begin() + 2), how).result, FAX_OK);
    EXPECT_EQ(LoadRaw({}, how).result, FAX_OK);
}

TEST_F(LoadRawTest, AHandleThatCannotBeReadIsAnError) { ExpectUnreadableHandlesRefused(false); }

// The framed loader the same way. Its first load in a process may keep what
// it derives for later ones, so the blocks are counted after one.
TEST(LoadRawFaxEx, AHandleThatCannotBeReadIsAnError) {
    host::KernelControlReset();
    RawLoad how = Mh(8, 2);
    how.framed = true;
    ASSERT_EQ(LoadRaw(SmallMhStream(2), how).result, FAX_OK);
    // Counted after a load that succeeded, in place of the fixture's baseline, which would be
    // taken before the first framed load and count what that load keeps as a leak.
    const int64_t live = host::KernelControlLiveBlocks();
    ExpectUnreadableHandlesRefused(true);
    host::KernelControlReset();
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

}  // namespace
}  // namespace rawfax::test
