// Q_SaveRawFax: the host's callbacks, the row order, inversion and the flags,
// the buffer policy and every failure path, with the host controls.
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"
#include "tests/support/bits.h"

namespace rawfax::test {
namespace {

using host::KernelService;

// The kernel controls are reset on both sides of a test, so an allocation failure or write limit
// set by one test cannot reach the next, even when an assertion leaves the test early.
class SaveRawFaxTest : public ::testing::Test {
protected:
    void SetUp() override { host::KernelControlReset(); }
    void TearDown() override { host::KernelControlReset(); }
};

SaveHow InFormat(int32_t format) {
    SaveHow how;
    how.format = format;
    return how;
}

// The first count is the one seen at the end callback and catches a block released too late; the
// second, taken after the save, catches a block that was not released at all.
void ExpectEverythingFreed(const SaveOutcome& out) {
    EXPECT_EQ(out.liveAtEnd, out.liveBefore) << "the end callback comes after every release";
    EXPECT_EQ(out.liveAfter, out.liveBefore);
}

TEST_F(SaveRawFaxTest, FetchesRowsBottomUpForViewTwoAndInOrderOtherwise) {
    struct Case {
        int32_t view;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {2, {"start", "row 2", "row 1", "row 0", "end"}},
        {0, {"start", "row 0", "row 1", "row 2", "end"}},
        {1, {"start", "row 0", "row 1", "row 2", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        SaveHow how;
        how.view = c.view;
        const SaveOutcome out = SaveImage(NoiseImage(40, 3, 1), how);
        EXPECT_EQ(out.result, FAX_OK);
        EXPECT_EQ(out.events, c.events);
        EXPECT_TRUE(out.endSawLoan);
        EXPECT_EQ(out.liveAtStart, out.liveBefore) << "nothing is taken before the start callback";
        // The row callbacks see the hostValue1 the start callback left.
        EXPECT_EQ(out.rowHostValues, std::vector<intptr_t>(3, 4242));
        ExpectEverythingFreed(out);
    }
}

// The end callback is the host's last word on its side of the save (its
// rows, its own file): a failure there is the save's result, while a save
// that failed already keeps its own.
TEST_F(SaveRawFaxTest, AnEndCallbackThatFailsIsTheResult) {
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G4}) {
        SCOPED_TRACE(format);
        SaveHow how = InFormat(format);
        // The rows are coded without trouble here, so the only failure the save can report is the
        // one from the end callback.
        how.onEnd = [] { return FAX_ERR_WRITE; };
        const SaveOutcome out = SaveImage(NoiseImage(40, 3, 1), how);
        EXPECT_EQ(out.result, FAX_ERR_WRITE);
        EXPECT_EQ(out.events.back(), "end");
        ExpectEverythingFreed(out);
        // onEnd still fails in this second save. Row 1 fails first, so FAX_FAILURE must come back
        // and the later FAX_ERR_WRITE must not replace it.
        how.onRow = [](int32_t row) { return row == 1 ? FAX_FAILURE : 1; };
        EXPECT_EQ(SaveImage(NoiseImage(40, 3, 1), how).result, FAX_FAILURE);
    }
}

TEST_F(SaveRawFaxTest, BottomUpSaveCodesTheRowsInFetchOrder) {
    const Image image = NoiseImage(64, 5, 2);
    Image flipped = image;
    const size_t bpr = static_cast<size_t>(image.bytesPerRow());
    // Builds the expected picture by mirroring the rows: with 5 rows, row 0 is copied from row 4
    // and row 4 from row 0, while row 2 stays in place.
    for (int32_t y = 0; y < image.height; ++y)
        std::copy(image.pixels.begin() + (image.height - 1 - y) * bpr,
                  image.pixels.begin() + (image.height - y) * bpr, flipped.pixels.begin() + y * bpr);
    SaveHow how;
    how.view = 2;
    const SaveOutcome out = SaveImage(image, how);
    ASSERT_EQ(out.result, FAX_OK);
    // The decoder puts the first coded row on top, so a bottom-up save of the image has to decode
    // as its mirrored copy.
    const DecodedImage back = DecodeOwn(out.bytes, FORMAT_FAX_G3_1D, 64, 5);
    EXPECT_EQ(back.image, flipped);
}

TEST_F(SaveRawFaxTest, ReportsTheBytesWrittenOnSuccess) {
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
        SCOPED_TRACE(format);
        const SaveOutcome out = SaveImage(TextImage(1728, 400, 4), InFormat(format));
        ASSERT_EQ(out.result, FAX_OK);
        EXPECT_EQ(out.bytesWritten, static_cast<int32_t>(out.bytes.size()));
        SaveHow withoutCount = InFormat(format);
        // The byte count is an optional output. Leaving it out must change neither the result nor
        // the stream.
        withoutCount.passBytesWritten = false;
        const SaveOutcome quiet = SaveImage(TextImage(1728, 400, 4), withoutCount);
        EXPECT_EQ(quiet.result, FAX_OK);
        EXPECT_EQ(quiet.bytes, out.bytes);
    }
}

TEST_F(SaveRawFaxTest, AnImageWithoutRowsIsTheEndOfDataAlone) {
    SaveHow how;
    how.format = FORMAT_FAX_G4;
    const SaveOutcome out = SaveImage(WhiteImage(1728, 0), how);
    EXPECT_EQ(out.result, FAX_OK);
    // These 24 bits are two end-of-line codes, 000000000001 twice, which is how a G4 stream ends.
    // They fill three bytes exactly, so there is no padding.
    EXPECT_EQ(out.bytes, std::vector<uint8_t>({0x00, 0x10, 0x01}));
    EXPECT_EQ(out.bytesWritten, 3);
    EXPECT_EQ(out.events, std::vector<std::string>({"start", "end"}));
}

TEST_F(SaveRawFaxTest, PaletteWithBlackAtZeroComplementsEveryRow) {
    const Image image = TextImage(300, 40, 5);
    SaveHow host;
    host.blackIsZero = true;  // the host lends 0 bits as black
    const SaveOutcome out = SaveImage(image, host);
    ASSERT_EQ(out.result, FAX_OK);
    // The second save lends the same picture with 1 bits as black. Equal streams show that the
    // complement was undone before coding.
    EXPECT_EQ(out.bytes, SaveImage(image).bytes);
}

TEST_F(SaveRawFaxTest, LsbFirstReversesEveryOutputByte) {
    const Image image = NoiseImage(200, 20, 6);
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
        SCOPED_TRACE(format);
        SaveHow how = InFormat(format);
        const SaveOutcome plain = SaveImage(image, how);
        how.flags = SAVEFAX_LSB_FIRST;
        const SaveOutcome reversed = SaveImage(image, how);
        ASSERT_EQ(reversed.result, FAX_OK);
        // Bit order is applied to finished bytes: the codes and the stream length stay the same,
        // and only the bits within each byte are mirrored.
        EXPECT_EQ(reversed.bytes, ReverseEachByte(plain.bytes));
        // Decoding with the matching flag checks the reversed stream on its own, apart from the
        // comparison with the plain one.
        EXPECT_EQ(DecodeOwn(reversed.bytes, format, 200, 20, RAWFAX_LSB_FIRST).image, image);
    }
}

// Checks from inside the row filter that inversion covered the whole
// fetched row, past the coded width.
struct WidthProbe {
    int32_t lastByte;
    uint8_t expected;
    int32_t mismatches;
};
// The save hands userData through as an integer, so the probe's address travels in it; the probe
// must outlive the save. Differences are only counted here and judged by the test afterwards.
// Returning 1 lets the save go on.
int32_t ProbeLastByte(HostBitmap*, uint8_t* row, intptr_t userData) {
    auto* probe = reinterpret_cast<WidthProbe*>(userData);
    if (row[probe->lastByte] != probe->expected) ++probe->mismatches;
    return 1;
}

TEST_F(SaveRawFaxTest, Width16CodesTheRoundedWidthAndInvertsTheWholeRow) {
    Image image = NoiseImage(1730, 6, 7);
    // The two pixels past 1728 are white in the image; lent complemented they
    // arrive black, and inversion must make them white again.
    for (int32_t y = 0; y < image.height; ++y) {
        SetPixel(image, 1728, y, false);
        SetPixel(image, 1729, y, false);
    }
    // A row of 1730 pixels takes 217 bytes, while the rounded width of 1728 takes 216. Byte 216 is
    // therefore the one past the coded width, holding pixels 1728 and 1729, and it must be all
    // white once inverted.
    WidthProbe probe{216, 0x00, 0};
    SaveHow how;
    how.flags = SAVEFAX_WIDTH16;
    how.blackIsZero = true;
    how.rowFilter = ProbeLastByte;
    how.filterUserData = reinterpret_cast<intptr_t>(&probe);
    const SaveOutcome out = SaveImage(image, how);
    ASSERT_EQ(out.result, FAX_OK);
    EXPECT_EQ(probe.mismatches, 0);

    Image cropped = WhiteImage(1728, 6);
    // The two images have different strides, 217 and 216 bytes, so the rows are copied one at a
    // time without the last byte.
    for (int32_t y = 0; y < 6; ++y)
        std::copy_n(image.pixels.begin() + y * 217, 216, cropped.pixels.begin() + y * 216);
    EXPECT_EQ(DecodeOwn(out.bytes, FORMAT_FAX_G3_1D, 1728, 6).image, cropped);
    // The stream is the one a 1728-pixel bitmap gives.
    EXPECT_EQ(out.bytes, SaveImage(cropped).bytes);
}

TEST_F(SaveRawFaxTest, NarrowImagesCodeEveryRow) {
    // At these widths a row is a single byte, and below 8 a partial one, so the row ends inside
    // the first byte that is scanned.
    for (int32_t width = 1; width <= 8; ++width) {
        SCOPED_TRACE(width);
        const Image image = NoiseImage(width, 6, 100 + width);
        const SaveOutcome out = SaveImage(image);
        ASSERT_EQ(out.result, FAX_OK);
        // Six EOLs for the rows, then six of RTC.
        int eols = 0;
        // Counts the end-of-line codes in the raw bits. The search resumes 12 bits after a match,
        // so the back-to-back codes at the end are counted one by one: 6 for the rows and 6 for
        // the closing sequence make 12.
        const std::string bits = BitString(out.bytes);
        for (size_t at = bits.find("000000000001"); at != std::string::npos;
             at = bits.find("000000000001", at + 12))
            ++eols;
        EXPECT_EQ(eols, 12);
        EXPECT_EQ(DecodeOwn(out.bytes, FORMAT_FAX_G3_1D, width, 6).image, image);
    }
}

TEST_F(SaveRawFaxTest, RowFilterSeesEachRowBeforeItIsCoded) {
    // A filter that blanks every row makes the stream of an all-white image.
    auto blank = [](HostBitmap* source, uint8_t* row, intptr_t) -> int32_t {
        // Clears the whole row, including the partial last byte: a width of 100 gives (100 + 7) /
        // 8 = 13 bytes.
        std::fill(row, row + (source->width + 7) / 8, 0);
        return 1;
    };
    SaveHow how;
    how.rowFilter = blank;
    const SaveOutcome out = SaveImage(NoiseImage(100, 4, 8), how);
    ASSERT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.bytes, SaveImage(WhiteImage(100, 4)).bytes);
}

// A failure path and what the save must show for it.
struct FailureCase {
    const char* path;
    std::function<void(SaveHow&)> arrange;  // host behaviour
    std::function<void()> kernel;           // kernel controls
    int32_t result;
    std::vector<std::string> events;
};

TEST_F(SaveRawFaxTest, EveryFailureEndsWithTheEndCallbackAndFreesEverything) {
    const Image image = NoiseImage(1728, 60, 9);  // more than one write buffer
    auto row = [](int n) { return "row " + std::to_string(n); };
    // A callback's own return value becomes the result of the save, as 0, -5 and 7 show; for the
    // row filter even a positive value other than 1 stops it. Failing allocations after 0 hits the
    // write buffer, and after 1 lets the buffer through and hits the stream state, which reports a
    // different error. The end callback is expected in each case, even when the start callback
    // declined.
    const FailureCase cases[] = {
        {"start callback declines", [](SaveHow& h) { h.onStart = [] { return 0; }; }, nullptr, 0,
         {"start", "end"}},
        {"start callback fails", [](SaveHow& h) { h.onStart = [] { return -5; }; }, nullptr, -5,
         {"start", "end"}},
        {"no write buffer", nullptr, [] { host::KernelControlFailAllocAfter(0); }, FAX_ERR_NO_MEMORY,
         {"start", "end"}},
        {"no memory for the stream state", nullptr, [] { host::KernelControlFailAllocAfter(1); },
         FAX_FAILURE, {"start", "end"}},
        {"row callback fails on row 2", [](SaveHow& h) { h.onRow = [](int32_t y) { return y == 2 ? 0 : 1; }; },
         nullptr, 0, {"start", row(0), row(1), row(2), "end"}},
        {"row filter fails", [](SaveHow& h) { h.rowFilter = [](HostBitmap*, uint8_t*, intptr_t) { return 7; }; },
         nullptr, 7, {"start", row(0), "end"}},
        {"row width 16 leaves nothing to code",
         [](SaveHow& h) {
             h.flags = SAVEFAX_WIDTH16;
             // Rounding 15 down to a multiple of 16 gives 0. The width is that of the lent source,
             // so this can only be found after the start callback, and the end callback must
             // follow.
             h.sourceWidth = 15;
         },
         nullptr, FAX_ERR_PARAMETER, {"start", "end"}},
    };
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G4}) {
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.path << ", format " << format);
            // Clears what the previous case set up; otherwise its allocation failure would also
            // break a case that is about a callback.
            host::KernelControlReset();
            SaveHow how;
            how.format = format;
            if (c.arrange) c.arrange(how);
            if (c.kernel) c.kernel();
            const SaveOutcome out = SaveImage(image, how);
            host::KernelControlReset();
            EXPECT_EQ(out.result, c.result);
            EXPECT_EQ(out.events, c.events);
            EXPECT_EQ(out.bytesWritten, -1) << "no count on failure";
            // The loan is required only where rows were fetched. Cases with just the start and end
            // events are excused, as they include starts that declined or failed.
            EXPECT_TRUE(out.endSawLoan || c.events.size() == 2);
            ExpectEverythingFreed(out);
        }
    }
}

TEST_F(SaveRawFaxTest, StartCallbackAboveOneGoesOn) {
    SaveHow how;
    // For the start callback, 2 counts as success, unlike the row filter, where 7 ended the save.
    // Two rows between start and end make four events.
    how.onStart = [] { return 2; };
    const SaveOutcome out = SaveImage(NoiseImage(30, 2, 1), how);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.events.size(), 4u);
}

TEST_F(SaveRawFaxTest, WriteBufferShrinksBy1024UntilItFits) {
    const Image image = NoiseImage(1728, 50, 10);
    const SaveOutcome normal = SaveImage(image);
    // Requests above 5000 bytes fail. The buffer starts at 32768 and drops by 1024 a try: the 28th
    // try, 5120, is still too large, and the 29th, 4096, succeeds.
    host::KernelControlFailAllocAbove(5000);
    host::KernelControlStartLog();
    const SaveOutcome small = SaveImage(image);
    const auto log = host::KernelControlTakeLog();
    ASSERT_EQ(small.result, FAX_OK);
    // The buffer size decides only how the stream is cut into writes, not what is in it.
    EXPECT_EQ(small.bytes, normal.bytes);
    std::vector<int64_t> sizes;
    for (const auto& call : log)
        if (call.service == KernelService::Alloc) sizes.push_back(call.argument);
    // At least 29, not exactly, because the log also holds the allocations made after the buffer
    // was found.
    ASSERT_GE(sizes.size(), 29u);
    for (size_t i = 0; i < 29; ++i) EXPECT_EQ(sizes[i], 32768 - 1024 * static_cast<int64_t>(i));
    EXPECT_EQ(sizes[28], 4096);
    // Every full buffer is written whole.
    std::vector<int64_t> writes;
    for (const auto& call : log)
        if (call.service == KernelService::Write) writes.push_back(call.argument);
    ASSERT_GE(writes.size(), 2u);
    // The last write is left out of the check, since it carries whatever remains and may be
    // shorter.
    for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 4096);
}

TEST_F(SaveRawFaxTest, GivesUpWhenNoBufferOf1024BytesCanBeHad) {
    host::KernelControlFailAllocAfter(0);
    host::KernelControlStartLog();
    const SaveOutcome out = SaveImage(NoiseImage(64, 2, 1));
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(out.result, FAX_ERR_NO_MEMORY);
    std::vector<int64_t> sizes;
    for (const auto& call : log)
        if (call.service == KernelService::Alloc) sizes.push_back(call.argument);
    // From 32768 down to 1024 in steps of 1024 is 32 tries. An exact count also shows that nothing
    // else is allocated once the buffer has been given up.
    ASSERT_EQ(sizes.size(), 32u);
    EXPECT_EQ(sizes.front(), 32768);
    EXPECT_EQ(sizes.back(), 1024);
}

TEST_F(SaveRawFaxTest, WriteFailuresAreReportedNotHidden) {
    struct Case {
        const char* what;
        int64_t limit;   // bytes the file takes
        bool hardFailure;
    };
    // The image codes to well over one 32768-byte buffer.
    const Image image = NoiseImage(1728, 300, 11);
    const SaveOutcome whole = SaveImage(image, InFormat(FORMAT_FAX_G4));
    // Above 70000 bytes the stream needs more than two full buffers of 32768. The limit of 40000
    // then falls inside the second full buffer, and a limit one byte below the total is reached
    // only by the final write.
    ASSERT_GT(whole.bytes.size(), 70000u);
    const Case cases[] = {
        {"first full buffer falls short", 1000, false},
        {"first full buffer fails", 1000, true},
        {"a later full buffer falls short", 40000, false},
        {"only the final write falls short", static_cast<int64_t>(whole.bytes.size()) - 1, false},
        {"the final write fails", static_cast<int64_t>(whole.bytes.size()) - 1, true},
        {"the disk is full from the start", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::KernelControlReset();
        // The flag chooses how the limit shows itself: as a write that takes fewer bytes than
        // asked, or as one that reports an error. Both must end in FAX_ERR_WRITE.
        host::KernelControlLimitWrites(c.limit, c.hardFailure);
        const SaveOutcome out = SaveImage(image, InFormat(FORMAT_FAX_G4));
        host::KernelControlReset();
        EXPECT_EQ(out.result, FAX_ERR_WRITE);
        EXPECT_EQ(out.events.front(), "start");
        EXPECT_EQ(out.events.back(), "end");
        EXPECT_EQ(out.bytesWritten, -1);
        // What the file took before the failure stays in it, up to the limit exactly.
        EXPECT_EQ(out.bytes.size(), static_cast<size_t>(c.limit));
        ExpectEverythingFreed(out);
    }
    // A write failure early stops the save: no more rows are fetched.
    host::KernelControlLimitWrites(1000, false);
    const SaveOutcome early = SaveImage(image, InFormat(FORMAT_FAX_G4));
    // A complete save of 300 rows gives 302 events with start and end. Fewer than 300 means that
    // fetching stopped before the last rows.
    EXPECT_LT(early.events.size(), 300u);
}

TEST_F(SaveRawFaxTest, ThreadsSavingAtOnceEachCodeTheirOwnStream) {
    constexpr int kThreads = 6;
    std::vector<Image> images;
    std::vector<std::vector<uint8_t>> alone;
    const int32_t formats[] = {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4};
    for (int t = 0; t < kThreads; ++t) {
        images.push_back(TextImage(1728, 300 + 40 * t, 50 + t));
        // The reference streams are made one after another, before a thread exists. With t % 3
        // each of the three formats is used by two threads, on images of different heights.
        alone.push_back(SaveImage(images.back(), InFormat(formats[t % 3])).bytes);
    }
    // Sized before the threads start, so each thread writes its own element and the vector is not
    // moved under them; no lock is needed.
    std::vector<std::vector<uint8_t>> together(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing its own t while the threads
    // run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Repeating the save makes it likelier that the threads overlap. The result of the
            // last round is the one compared.
            for (int round = 0; round < 3; ++round) together[t] = SaveImage(images[t], InFormat(formats[t % 3])).bytes;
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(together[t], alone[t]) << "thread " << t;
}

// Host callbacks that record whether they were called, for the refusals that
// come before any.
int32_t g_calls = 0;
int32_t CountStart(HostBitmap*, HostBitmap**, int32_t, intptr_t*, uint8_t**, int32_t, intptr_t,
                   intptr_t, intptr_t*) {
    ++g_calls;
    return 1;
}
int32_t CountRow(HostBitmap*, HostBitmap*, uint8_t*, int32_t, int32_t, intptr_t, intptr_t, intptr_t) {
    ++g_calls;
    return 1;
}
int32_t CountEnd(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) {
    ++g_calls;
    return 1;
}

TEST_F(SaveRawFaxTest, UnusableArgumentsAreRefusedBeforeAnyCallback) {
    // The bitmap and the request are usable as they stand, so each case below is refused for the
    // one argument that it changes.
    HostBitmap bitmap{};
    bitmap.width = 8;
    bitmap.height = 1;
    FilterSaveRequest request{};
    request.saveStart = CountStart;
    request.saveRow = CountRow;
    request.saveEnd = CountEnd;
    FilterSaveRequest noRow = request;
    noRow.saveRow = nullptr;
    struct Case {
        const char* what;
        const FilterSaveRequest* request;
        HostBitmap* bitmap;
        int32_t bitsPerPixel;
    };
    const Case cases[] = {
        {"8 bits per pixel", &request, &bitmap, 8},
        {"0 bits per pixel", &request, &bitmap, 0},
        {"no request", nullptr, &bitmap, 1},
        {"no bitmap", &request, nullptr, 1},
        {"no row callback", &noRow, &bitmap, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls = 0;
        // The file handle is -1 throughout; the refusal has to come before the file matters.
        EXPECT_EQ(Q_SaveRawFax(c.request, -1, c.bitmap, c.bitsPerPixel, FORMAT_FAX_G4, 0, 0, 0,
                               nullptr, 0, nullptr, 0),
                  FAX_ERR_PARAMETER);
        EXPECT_EQ(g_calls, 0);
    }
    // The options record: one too short to hold its size, or a K out of range,
    // is refused before any callback.
    struct Options {
        const char* what;
        RawFaxSaveOptions options;
    };
    const Options refused[] = {
        {"size 0", {0, 0, 0}},
        {"size 3, short of the size field", {3, 0, 0}},
        {"K below 0", {sizeof(RawFaxSaveOptions), 0, -1}},
        {"K above 65535", {sizeof(RawFaxSaveOptions), 0, 65536}},
    };
    for (const Options& c : refused) {
        SCOPED_TRACE(c.what);
        g_calls = 0;
        // A K outside 0 to 65535 is tried with the two-dimensional G3 format, the one where K
        // shapes the stream.
        EXPECT_EQ(Q_SaveRawFaxEx(&request, -1, &bitmap, FORMAT_FAX_G3_2D, 0, 0, 0, &c.options, nullptr),
                  FAX_ERR_PARAMETER);
        EXPECT_EQ(g_calls, 0);
    }
}

// A start callback that lends no source bitmap or no row buffer.
int32_t LendHalf(HostBitmap* bitmap, HostBitmap** source, int32_t, intptr_t* hostValue1,
                 uint8_t** rowBuffer, int32_t, intptr_t, intptr_t, intptr_t*) {
    ++g_calls;
    // Static because the lent buffer is used after this callback has returned.
    static uint8_t row[16];
    if (*hostValue1 == 1) *source = bitmap;
    else *rowBuffer = row;
    return 1;
}

TEST_F(SaveRawFaxTest, AStartThatLendsNothingToCodeIsRefusedAndEnded) {
    HostBitmap bitmap{};
    bitmap.width = 8;
    bitmap.height = 1;
    FilterSaveRequest request{};
    request.saveStart = LendHalf;
    request.saveRow = CountRow;
    request.saveEnd = CountEnd;
    // Here lend is the first host value, which the start callback reads to decide what to leave
    // out.
    for (intptr_t lend : {1, 2}) {
        g_calls = 0;
        const int64_t live = host::KernelControlLiveBlocks();
        EXPECT_EQ(Q_SaveRawFax(&request, -1, &bitmap, 1, FORMAT_FAX_G4, lend, 0, 0, nullptr, 0,
                               nullptr, 0),
                  FAX_ERR_PARAMETER);
        // CountRow would raise the number above 2, so this also shows that no row was asked for.
        // The end callback is still due, because the start callback succeeded.
        EXPECT_EQ(g_calls, 2) << "start and end only";
        EXPECT_EQ(host::KernelControlLiveBlocks(), live);
    }
}

// The options record at every size the rule of the additions names: each
// field the size leaves out (or cuts through) takes its default, and bytes
// past the known fields are never read. The record's flags and K differ
// from the defaults, so that each field read shows in the coded bytes.
TEST_F(SaveRawFaxTest, TheOptionsRecordIsReadAsFarAsItsSizeCovers) {
    const Image image = NoiseImage(64, 9, 5);
    // Stands for a caller with a longer record: the known fields come first, then words that the
    // save does not know.
    struct Longer {
        RawFaxSaveOptions options;
        uint32_t future[2];
    };
    SaveHow plain;
    plain.format = FORMAT_FAX_G3_2D;
    SaveHow reversed = plain;
    reversed.flags = SAVEFAX_LSB_FIRST;
    const std::vector<uint8_t> asDefaults = SaveImage(image, plain).bytes;
    const std::vector<uint8_t> asFlagsAlone = SaveImage(image, reversed).bytes;
    // The extra words are all ones, so that taking them for a field would show in the result or in
    // the bytes.
    Longer whole{{sizeof(RawFaxSaveOptions), SAVEFAX_LSB_FIRST, 2}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    SaveHow exact = plain;
    exact.options = &whole.options;
    const SaveOutcome asRecord = SaveImage(image, exact);
    ASSERT_EQ(asRecord.result, FAX_OK);
    ASSERT_NE(asRecord.bytes, asFlagsAlone);  // K 2 is not the stream's 4

    struct Case {
        uint32_t size;
        int32_t result;
        const std::vector<uint8_t>* bytes;  // null when refused
    };
    const Case cases[] = {
        {0, FAX_ERR_PARAMETER, nullptr},
        {3, FAX_ERR_PARAMETER, nullptr},
        {4, FAX_OK, &asDefaults},                                    // size alone
        {6, FAX_OK, &asDefaults},                                    // cuts flags
        {offsetof(RawFaxSaveOptions, k), FAX_OK, &asFlagsAlone},     // K left out: the stream's
        {offsetof(RawFaxSaveOptions, k) + 2, FAX_OK, &asFlagsAlone}, // cuts K
        {sizeof(RawFaxSaveOptions), FAX_OK, &asRecord.bytes},
        {sizeof(RawFaxSaveOptions) + 4, FAX_OK, &asRecord.bytes},    // longer: the rest ignored
        {sizeof(Longer), FAX_OK, &asRecord.bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Only the size changes; the flags and K keep their values behind it. A save that read
        // past the given size would find LSB_FIRST or 2 there and give other bytes: size 6 ends
        // halfway through the flags and must still code as the defaults do.
        Longer record = whole;
        record.options.size = c.size;
        SaveHow how = plain;
        how.options = &record.options;
        const SaveOutcome saved = SaveImage(image, how);
        EXPECT_EQ(saved.result, c.result);
        // A refused record must give no events at all, which places the refusal before the start
        // callback.
        if (c.bytes != nullptr) EXPECT_EQ(saved.bytes, *c.bytes);
        else EXPECT_TRUE(saved.events.empty());
        // The record belongs to the caller, and the save must not write a size of its own into it.
        EXPECT_EQ(record.options.size, c.size);
    }
}

}  // namespace
}  // namespace rawfax::test
