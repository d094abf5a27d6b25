// The filter entry points: fltInfo, fltLoad and fltSave, as the host kernel
// calls them with its request records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/bits.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"
#include "tests/support/tool_runner.h"

namespace rawfax::test {
namespace {

using host::KernelCall;
using host::KernelService;

// The info callback gets no user value: the description it hands out lives here.
RawFaxInfo describedInfo{};
// The value DescribeFile hands back as its verdict. A load goes on at 1; the failure test sets 0,
// -13 and 9 here to stop it.
int32_t infoResult = 1;
int32_t infoCalls = 0;

// Plugged in as getRawFaxInfo. It fills the record even when the verdict is a refusal, so a test
// that changes infoResult changes nothing but the return value.
int32_t DescribeFile(int32_t, RawFaxInfo* info) {
    ++infoCalls;
    *info = describedInfo;
    return infoResult;
}

// What KeepRows gathers, reached through the request's userData. bytesPerRow must be set before a
// load whose pixels matter: left at 0, KeepRows still counts its calls but appends no bytes.
struct Rows {
    int32_t bytesPerRow = 0;
    std::vector<uint8_t> pixels;
    int32_t calls = 0;
};

// Appends each delivery to what came before, so the pixels end up in delivery order however the
// rows are split up. With 20 bytes per row, a call with rowCount 3 adds 60 bytes.
int32_t KeepRows(HostBitmap*, uint8_t* rows, int32_t rowCount, intptr_t user) {
    auto* r = reinterpret_cast<Rows*>(user);
    ++r->calls;
    r->pixels.insert(r->pixels.end(), rows, rows + static_cast<size_t>(rowCount) * r->bytesPerRow);
    return 1;
}

// Counts one service exactly. Alloc and AllocZeroed are separate services, so a count of one
// leaves out the other.
int64_t Count(const std::vector<KernelCall>& log, KernelService service) {
    return std::count_if(log.begin(), log.end(), [service](const KernelCall& c) { return c.service == service; });
}

// Wraps every filter test in a leak check: the kernel's live blocks after the body must equal
// those before it, on failing paths as well as good ones.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::KernelControlReset();
        infoResult = 1;
        infoCalls = 0;
        // Matches the gopher Group 4 file that the load tests open: 153 pixels by 55 rows. The two
        // 200s are resolutions, and the load test looks for one of them in the bitmap afterwards.
        describedInfo = RawFaxInfo{FORMAT_FAX_G4, 153, 55, 1, 200, 200, 0, 0};
        live_ = host::KernelControlLiveBlocks();
    }
    // The reset comes first so that no write limit or other control set by a test carries over
    // into the next one.
    void TearDown() override {
        host::KernelControlReset();
        EXPECT_EQ(host::KernelControlLiveBlocks(), live_);
    }
    int64_t live_ = 0;
};

TEST_F(FilterTest, InfoReturnsZero) {
    EXPECT_EQ(fltInfo(nullptr), 0);
    int anything = 5;
    EXPECT_EQ(fltInfo(&anything), 0);
}

// Decodes one file twice, through fltLoad and through the harness's raw loader, and compares the
// pixels. The filter is thereby held to the raw loader's result, not to a stored copy.
TEST_F(FilterTest, LoadMatchesTheRawLoaderByteForByte) {
    const std::string path = DataPath("gopher/bw-gopher.ccitt_group4");
    // 153 pixels at one bit each need (153 + 7) / 8 = 20 bytes per row, the same figure KeepRows
    // is given below. The resolutions start at zero.
    HostBitmap bitmap{153, 55, 1, 20, {}, {}, 0, 0, 0};
    Rows viaFilter;
    viaFilter.bytesPerRow = 20;
    FilterLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = KeepRows;
    request.userData = reinterpret_cast<intptr_t>(&viaFilter);
    request.getRawFaxInfo = DescribeFile;
    request.bufferSize = 4096;
    host::KernelControlStartLog();
    EXPECT_EQ(fltLoad(&request), FAX_OK);
    // Taken before the direct load further down, whose own kernel calls would otherwise spoil the
    // counts of one open and one close.
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(Count(log, KernelService::Open), 1);
    EXPECT_EQ(Count(log, KernelService::Close), 1);
    EXPECT_EQ(log.front().service, KernelService::Open);
    // The log keeps the flags of an open as its argument, so this pins down the mode in which the
    // filter opens the file.
    EXPECT_EQ(log.front().argument, 0x8000);
    EXPECT_EQ(infoCalls, 1);

    RawLoad how;
    how.format = FORMAT_FAX_G4;
    how.width = 153;
    how.height = 55;
    const LoadOutcome direct = LoadRawFile(path, how);
    ASSERT_EQ(direct.result, FAX_OK);
    EXPECT_EQ(viaFilter.pixels, direct.image.pixels);
    // The bitmap began with 0 here, so the 200 can only have come from the info callback's record
    // by way of the load.
    EXPECT_EQ(bitmap.xResolution, 200);
}

// The open comes before the info callback, so when it fails neither callback may run and the error
// is the one for opening to read.
TEST_F(FilterTest, LoadOfAMissingFileCallsNoCallback) {
    HostBitmap bitmap{8, 1, 1, 1, {}, {}, 0, 0, 0};
    Rows rows;
    FilterLoadRequest request{};
    request.fileName = "/nonexistent/rawfax/missing.g4";
    request.bitmap = &bitmap;
    request.rowCallback = KeepRows;
    request.userData = reinterpret_cast<intptr_t>(&rows);
    request.getRawFaxInfo = DescribeFile;
    EXPECT_EQ(fltLoad(&request), FAX_ERR_OPEN_READ);
    EXPECT_EQ(infoCalls, 0);
    EXPECT_EQ(rows.calls, 0);
}

// Any verdict other than 1 ends the load, even the positive 9, and fltLoad returns it unchanged.
// The file is already open by then, so it must be closed on this path too.
TEST_F(FilterTest, InfoCallbackFailureClosesTheFileAndIsReturned) {
    const std::string path = DataPath("gopher/bw-gopher.ccitt_group4");
    for (int32_t verdict : {0, -13, 9}) {
        infoResult = verdict;
        HostBitmap bitmap{153, 55, 1, 20, {}, {}, 0, 0, 0};
        Rows rows;
        FilterLoadRequest request{};
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = KeepRows;
        request.userData = reinterpret_cast<intptr_t>(&rows);
        request.getRawFaxInfo = DescribeFile;
        // Started afresh for each verdict, so that the counts below belong to one load and do not
        // add up over the loop.
        host::KernelControlStartLog();
        EXPECT_EQ(fltLoad(&request), verdict);
        const auto log = host::KernelControlTakeLog();
        EXPECT_EQ(Count(log, KernelService::Open), 1);
        EXPECT_EQ(Count(log, KernelService::Close), 1);
        // The verdict is acted on before any Alloc call, so a refusal has no such block to give
        // back.
        EXPECT_EQ(Count(log, KernelService::Alloc), 0);
        EXPECT_EQ(rows.calls, 0);
    }
}

TEST_F(FilterTest, LoadFailuresStillCloseTheFile) {
    // The loader refuses a 4-bit bitmap after the file is open.
    const std::string path = DataPath("gopher/bw-gopher.ccitt_group4");
    // Only the bitmap is at fault: the info record still describes one bit per pixel. A row of 153
    // pixels at 4 bits takes 77 bytes, which fit in the 80 given.
    HostBitmap bitmap{153, 55, 4, 80, {}, {}, 0, 0, 0};
    Rows rows;
    FilterLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = KeepRows;
    request.userData = reinterpret_cast<intptr_t>(&rows);
    request.getRawFaxInfo = DescribeFile;
    host::KernelControlStartLog();
    EXPECT_EQ(fltLoad(&request), FAX_ERR_PARAMETER);
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(Count(log, KernelService::Close), 1);
}

// The file name is filled in, so the refusal cannot be put down to that. A null request gets the
// same error.
TEST_F(FilterTest, LoadWithoutItsCallbacksIsRefusedBeforeOpening) {
    FilterLoadRequest request{};
    request.fileName = "whatever";
    host::KernelControlStartLog();
    EXPECT_EQ(fltLoad(&request), FAX_ERR_PARAMETER);
    EXPECT_EQ(fltLoad(nullptr), FAX_ERR_PARAMETER);
    // An empty log shows that the parameters are checked before the first kernel call: nothing was
    // opened or allocated that would need undoing.
    EXPECT_TRUE(host::KernelControlTakeLog().empty());
}

// A host that lends the rows of an in-memory image to the saver.
struct Lender {
    HostBitmap bitmap{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row;
    int32_t ends = 0;
};

// Lends the lender's own one-row buffer and bitmap by pointer. The lender comes in through
// hostValue2, so it must stay alive, and its row vector must keep its size, until the save is
// over.
int32_t LendStart(HostBitmap*, HostBitmap** source, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                  intptr_t hostValue2, intptr_t, intptr_t*) {
    auto* l = reinterpret_cast<Lender*>(hostValue2);
    *source = &l->bitmap;
    *rowBuffer = l->row.data();
    return 1;
}

int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t index, int32_t, intptr_t,
                intptr_t hostValue2, intptr_t) {
    auto* l = reinterpret_cast<Lender*>(hostValue2);
    // Rows lie one after another in pixels, so at 20 bytes per row, row 3 starts at byte 60.
    std::memcpy(rowBuffer, l->pixels.data() + static_cast<size_t>(index) * l->bitmap.bytesPerRow,
                static_cast<size_t>(l->bitmap.bytesPerRow));
    return 1;
}

// There is nothing to release: the buffers belong to the Lender, which the test owns.
int32_t EndLoan(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t* handle) {
    (void)handle;
    return 1;
}

// Builds a lender from the PBM form of the gopher image. Nothing in it points into itself, so
// returning it by value is fine; its address is first taken in SaveRequest.
Lender GopherLender() {
    Lender l;
    const Image image = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    l.bitmap = HostBitmap{image.width, image.height, 1, image.bytesPerRow(), {}, {}, 0, 0, 0};
    l.bitmap.colors[0] = {255, 255, 255, 0};
    l.pixels = image.pixels;
    l.row.assign(static_cast<size_t>(image.bytesPerRow()), 0);
    return l;
}

// The request keeps bare pointers to the path's characters and to the lender. Both must outlive
// it, so callers pass named variables and not temporaries.
FilterSaveRequest SaveRequest(const std::string& path, Lender& lender, int32_t format) {
    FilterSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &lender.bitmap;
    request.bitsPerPixel = 1;
    request.format = format;
    request.hostValue2 = reinterpret_cast<intptr_t>(&lender);
    request.saveStart = LendStart;
    request.saveEnd = EndLoan;
    request.saveRow = LendRow;
    return request;
}

// Saves the same rows through fltSave and through Q_SaveRawFax in each of the three formats. Equal
// files show that the filter passes its request's fields on without changing the coding.
TEST_F(FilterTest, SaveMatchesTheRawSaverByteForByte) {
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4}) {
        TempDir dir;
        const std::string viaFilter = dir.File("filter.fax");
        Lender lender = GopherLender();
        FilterSaveRequest request = SaveRequest(viaFilter, lender, format);
        host::KernelControlStartLog();
        ASSERT_EQ(fltSave(&request), FAX_OK);
        const auto log = host::KernelControlTakeLog();
        EXPECT_EQ(log.front().service, KernelService::Open);
        EXPECT_EQ(log.front().argument, 0x8302);
        EXPECT_EQ(Count(log, KernelService::Close), 1);

        const std::string direct = dir.File("direct.fax");
        // Opened with the same flags that the filter's open was just seen to use, so that the two
        // files differ in nothing but the route taken.
        const int32_t file = KernelOpen(direct.c_str(), 0x8302, 0x80);
        int32_t written = 0;
        ASSERT_EQ(Q_SaveRawFax(&request, file, &lender.bitmap, 1, format, 0, request.hostValue2, 0, &written, 0,
                               nullptr, 0),
                  FAX_OK);
        // Closed before the file is read back, so the comparison sees the finished file.
        KernelClose(file);
        const std::vector<uint8_t> filterBytes = ReadFileBytes(viaFilter);
        EXPECT_EQ(filterBytes, ReadFileBytes(direct)) << format;
        // The byte count reported by the direct save must also be the length of the filter's file.
        EXPECT_EQ(static_cast<int32_t>(filterBytes.size()), written);
    }
}

TEST_F(FilterTest, SaveOfAFourBitBitmapCreatesNoFile) {
    TempDir dir;
    const std::string path = dir.File("never.fax");
    Lender lender = GopherLender();
    FilterSaveRequest request = SaveRequest(path, lender, FORMAT_FAX_G4);
    // Only the request's depth changes; the lender's bitmap stays at one bit. The refusal
    // therefore rests on the request's field.
    request.bitsPerPixel = 4;
    host::KernelControlStartLog();
    EXPECT_EQ(fltSave(&request), FAX_ERR_BITS_PER_PIXEL);
    // The depth is checked before the file is created. A later check would leave an empty file
    // behind.
    EXPECT_TRUE(host::KernelControlTakeLog().empty());
    EXPECT_FALSE(FileExists(path));
}

// The directory does not exist, so the open fails and must give the write-side error, not the
// read-side one that a load gives.
TEST_F(FilterTest, SaveThatCannotCreateItsFileFails) {
    Lender lender = GopherLender();
    const std::string path = "/nonexistent/rawfax/out.fax";
    FilterSaveRequest request = SaveRequest(path, lender, FORMAT_FAX_G4);
    EXPECT_EQ(fltSave(&request), FAX_ERR_OPEN_WRITE);
}

TEST_F(FilterTest, SaveWriteFailureIsReportedAndTheFileClosed) {
    TempDir dir;
    const std::string path = dir.File("short.fax");
    Lender lender = GopherLender();
    FilterSaveRequest request = SaveRequest(path, lender, FORMAT_FAX_G3_1D);
    // Lets 10 bytes through, fewer than the coded image needs, so the save fails after part of its
    // output has reached the file.
    host::KernelControlLimitWrites(10, false);
    host::KernelControlStartLog();
    EXPECT_EQ(fltSave(&request), FAX_ERR_WRITE);
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(Count(log, KernelService::Close), 1);
    // What was written stays in the file.
    EXPECT_EQ(ReadFileBytes(path).size(), 10u);
}

// The module's version beside the filter: the one its header names.
TEST(ModuleVersion, IsTheHeaders) {
    EXPECT_EQ(Q_RawFaxVersion(), static_cast<uint32_t>(RAWFAX_VERSION));
    // The version is packed as major, minor and patch from the top, the last two in a byte each:
    // 1.2.3 would be 0x010203. The major part is not masked, so stray high bits would fail here.
    EXPECT_EQ(Q_RawFaxVersion() >> 16, static_cast<uint32_t>(RAWFAX_VERSION_MAJOR));
    EXPECT_EQ((Q_RawFaxVersion() >> 8) & 0xFF, static_cast<uint32_t>(RAWFAX_VERSION_MINOR));
    EXPECT_EQ(Q_RawFaxVersion() & 0xFF, static_cast<uint32_t>(RAWFAX_VERSION_PATCH));
}

}  // namespace
}  // namespace rawfax::test
