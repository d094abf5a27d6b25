// Every driver, failed at each of its allocations in turn, with a table
// resource missing, and (for saves) with a failing file: each path gives back
// exactly what it took, by the kernel's count of live blocks, the thread's
// table references and the platform's loaded resources.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "common/thread_state.h"
#include "host/kernel_control.h"
#include "platform/platform_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/bits.h"
#include "tests/support/fixtures.h"
#include "tests/support/mh_builder.h"
#include "tests/support/tool_runner.h"

namespace rawfax::test {
namespace {

using host::KernelCall;
using host::KernelService;

// Accepts every delivery and drops it; these tests look at resources and not at pixels.
int32_t IgnoreRows(HostBitmap*, uint8_t*, int32_t, intptr_t) { return 1; }

// Describes the Group 4 gopher file to the FilterLoad driver, which gets its format and size from
// a callback and not as arguments.
int32_t ConstantInfo(int32_t, RawFaxInfo* info) {
    *info = RawFaxInfo{FORMAT_FAX_G4, 153, 55, 1, 0, 0, 0, 0};
    return 1;
}

// A host lending rows of a striped image, counting its end callbacks.
struct Lender {
    HostBitmap bitmap{};
    std::vector<uint8_t> row;
    // Raised by LendStart and matched by ends in EndLoan. Equal counts mean that every loan begun
    // was also ended, including the case where a failure came before the first one.
    int32_t starts = 0;
    int32_t ends = 0;
};

int32_t LendStart(HostBitmap*, HostBitmap** source, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                  intptr_t hostValue2, intptr_t, intptr_t* hostHandle) {
    auto* l = reinterpret_cast<Lender*>(hostValue2);
    ++l->starts;
    *source = &l->bitmap;
    *rowBuffer = l->row.data();
    *hostHandle = hostValue2;  // the end callback finds the lender through it
    return 1;
}

// Makes up the bytes from row and column so that no stored image is needed. Byte 2 of row 1 is (7
// + 26) % 251 = 33. The row vector serves only for its length here.
int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t index, int32_t, intptr_t,
                intptr_t hostValue2, intptr_t) {
    auto* l = reinterpret_cast<Lender*>(hostValue2);
    for (size_t i = 0; i < l->row.size(); ++i) rowBuffer[i] = static_cast<uint8_t>((index * 7 + i * 13) % 251);
    return 1;
}

// A zero handle means LendStart never filled it in, so there is no lender to count for.
int32_t EndLoan(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t* hostHandle) {
    if (*hostHandle != 0) ++reinterpret_cast<Lender*>(*hostHandle)->ends;
    return 1;
}

// The files the drivers work on, made before any fault is injected.
struct Fixture {
    // Must come before out: members are initialised in the order they are declared, and out asks
    // dir for its path.
    TempDir dir;
    std::string g4 = DataPath("gopher/bw-gopher.ccitt_group4");
    std::string mh = DataPath("gopher/bw-gopher.ccitt_group3");
    // Two rows, 16 pixels wide. The tag bit 1 after the first end-of-line marks a row coded by run
    // lengths, 3 + 5 + 8 = 16. The tag 0 marks one coded against the row above, and its three 1
    // codes repeat the colour changes at 3, 8 and 16.
    TempFile mr{PackBits(std::string(kEol) + "1" + MhLineBits({3, 5, 8}) + kEol + "0" + "1 1 1" + kEol + "1")};
    // One tile of 8 by 2 pixels. Runs start with white, so {0, 8} is an all-black row and {8} an
    // all-white one.
    TempFile tiles{PackBits(MhStreamBits({{0, 8}, {8}}))};
    std::string out = dir.File("out.fax");
};

// One way into the module, wrapped so that all can be run alike. The name becomes part of a test's
// name, so it must be unique and hold only letters, digits and underscores.
struct Driver {
    const char* name;
    bool loads;  // takes the decoding tables
    std::function<int32_t(Fixture&, Lender&)> run;
};

// `framed`: through the loader of other framings (null options: the
// format's own framing), which holds the same resources and more.
int32_t LoadFile(const std::string& path, int32_t format, int32_t width, int32_t height, bool framed = false) {
    // The raw loaders take a file that is already open and leave closing it to the caller, so it
    // is opened and closed here.
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    RawFaxInfo info{format, width, height, 1, 0, 0, 0, 0};
    // Row bytes are rounded up to whole bytes: 153 pixels give 20, and 16 give 2.
    HostBitmap bitmap{width, height, 1, (width + 7) / 8, {}, {}, 0, 0, 0};
    FilterLoadRequest request{};
    request.bufferSize = 4096;
    RawFaxLoadReport report{};
    // The report carries its own size, which is filled in before the call.
    report.size = sizeof report;
    const int32_t result =
        framed ? Q_LoadRawFaxEx(&request, file, &info, nullptr, &report, &bitmap, IgnoreRows, 1, 0)
               : Q_LoadRawFax(&request, file, &info, &bitmap, IgnoreRows, 1, 0);
    KernelClose(file);
    return result;
}

// Tiles are 8 pixels wide, so a bitmapWidth of 8 needs one tile across and 16 needs two.
int32_t LoadTiles(const std::string& path, int32_t bitmapWidth, bool framed = false) {
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    // Both tiles point at the start of the file, so one small stream serves as the left and the
    // right tile.
    const uint32_t offsets[2] = {0, 0};
    const uint32_t counts[2] = {1000, 1000};
    RawFaxInfo info{FORMAT_FAX_G3_1D, bitmapWidth, 2, 1, 0, 0, 0, 0};
    FaxTileLayout layout{8, 2, offsets, counts};
    HostBitmap bitmap{bitmapWidth, 2, 1, (bitmapWidth + 7) / 8, {}, {}, 0, 0, 0};
    FilterLoadRequest request{};
    request.bufferSize = 4096;
    RawFaxLoadReport report{};
    report.size = sizeof report;
    const int32_t result =
        framed ? Q_LoadTiledFaxEx(&request, file, &info, &layout, nullptr, &report, &bitmap, IgnoreRows, 1, 0)
               : Q_LoadTiledFax(&request, file, &info, &layout, &bitmap, IgnoreRows, 1, 0);
    KernelClose(file);
    return result;
}

int32_t SaveFile(Fixture& f, Lender& lender, int32_t format) {
    const int32_t file = KernelOpen(f.out.c_str(), 0x8302, 0x80);
    FilterSaveRequest request{};
    request.saveStart = LendStart;
    request.saveEnd = EndLoan;
    request.saveRow = LendRow;
    int32_t written = 0;
    // The lender travels as an argument of the call. The request's own hostValue2 stays 0, unlike
    // in the FilterSave driver, where the request is the only way in.
    const int32_t result = Q_SaveRawFax(&request, file, &lender.bitmap, 1, format, 0,
                                        reinterpret_cast<intptr_t>(&lender), 0, &written, 0, nullptr, 0);
    KernelClose(file);
    return result;
}

// Sizes and formats must match the fixture's files, because the allocation test first needs each
// driver to succeed with nothing failing.
const Driver kDrivers[] = {
    {"LoadRawGroup3", true, [](Fixture& f, Lender&) { return LoadFile(f.mh, FORMAT_FAX_G3_1D, 153, 55); }},
    {"LoadRawGroup3TwoDimensional", true, [](Fixture& f, Lender&) { return LoadFile(f.mr.path(), FORMAT_FAX_G3_2D, 16, 2); }},
    {"LoadRawGroup4", true, [](Fixture& f, Lender&) { return LoadFile(f.g4, FORMAT_FAX_G4, 153, 55); }},
    {"LoadTiledOneAcross", true, [](Fixture& f, Lender&) { return LoadTiles(f.tiles.path(), 8); }},
    {"LoadTiledTwoAcross", true, [](Fixture& f, Lender&) { return LoadTiles(f.tiles.path(), 16); }},
    {"LoadFramedGroup3", true, [](Fixture& f, Lender&) { return LoadFile(f.mh, FORMAT_FAX_G3_1D, 153, 55, true); }},
    {"LoadFramedGroup4", true, [](Fixture& f, Lender&) { return LoadFile(f.g4, FORMAT_FAX_G4, 153, 55, true); }},
    {"LoadFramedTiledOneAcross", true, [](Fixture& f, Lender&) { return LoadTiles(f.tiles.path(), 8, true); }},
    {"LoadFramedTiledTwoAcross", true, [](Fixture& f, Lender&) { return LoadTiles(f.tiles.path(), 16, true); }},
    {"CountRows", true,
     [](Fixture& f, Lender&) {
         const int32_t file = KernelOpen(f.g4.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
         // The height is 0 because the number of rows is what the call is to find out.
         RawFaxInfo info{FORMAT_FAX_G4, 153, 0, 1, 0, 0, 0, 0};
         FilterLoadRequest request{};
         request.bufferSize = 4096;
         int32_t rows = 0;
         const int32_t result = Q_CountRawFaxRows(&request, file, &info, &rows);
         KernelClose(file);
         return result;
     }},
    {"FilterLoad", true,
     [](Fixture& f, Lender&) {
         HostBitmap bitmap{153, 55, 1, 20, {}, {}, 0, 0, 0};
         FilterLoadRequest request{};
         request.fileName = f.g4.c_str();
         request.bitmap = &bitmap;
         request.rowCallback = IgnoreRows;
         // The filter opens and closes the file itself, so this driver has no KernelOpen of its
         // own and covers the filter's own clean-up as well.
         request.getRawFaxInfo = ConstantInfo;
         request.bufferSize = 4096;
         return fltLoad(&request);
     }},
    {"SaveRawGroup3", false, [](Fixture& f, Lender& l) { return SaveFile(f, l, FORMAT_FAX_G3_1D); }},
    {"SaveRawGroup3TwoDimensional", false, [](Fixture& f, Lender& l) { return SaveFile(f, l, FORMAT_FAX_G3_2D); }},
    {"SaveRawGroup4", false, [](Fixture& f, Lender& l) { return SaveFile(f, l, FORMAT_FAX_G4); }},
    {"FilterSave", false,
     [](Fixture& f, Lender& l) {
         FilterSaveRequest request{};
         request.fileName = f.out.c_str();
         request.bitmap = &l.bitmap;
         request.bitsPerPixel = 1;
         request.format = FORMAT_FAX_G3_2D;
         request.hostValue2 = reinterpret_cast<intptr_t>(&l);
         request.saveStart = LendStart;
         request.saveEnd = EndLoan;
         request.saveRow = LendRow;
         return fltSave(&request);
     }},
};

// 100 pixels at one bit take (100 + 7) / 8 = 13 bytes, for both the bitmap's row size and the lent
// buffer. LendRow writes as many bytes as the buffer holds, so the two must agree.
Lender MakeLender() {
    Lender l;
    l.bitmap = HostBitmap{100, 40, 1, 13, {}, {}, 0, 0, 0};
    l.bitmap.colors[0] = {255, 255, 255, 0};
    l.row.assign(13, 0);
    return l;
}

// Test names carry the driver's name; this keeps gtest from printing its bytes.
void PrintTo(const Driver& d, std::ostream* os) { *os << d.name; }

// The drivers that `loads` selects: only loaders take the decoding tables,
// only savers write.
std::vector<Driver> DriversThat(bool loads) {
    std::vector<Driver> chosen;
    for (const Driver& d : kDrivers)
        if (d.loads == loads) chosen.push_back(d);
    return chosen;
}

// The two classes below add nothing but a suite name. Parameters are given per suite, so separate
// names let each test run with just the drivers that suit it.
class ResourceDisciplineTest : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override { host::KernelControlReset(); }
    void TearDown() override { host::KernelControlReset(); }
};
class MissingTableTest : public ResourceDisciplineTest {};
class FailingWriteTest : public ResourceDisciplineTest {};

// Fails the driver at each allocation in turn. If a clean run makes 3 allocations, k takes 0, 1
// and 2, and k = 2 lets two succeed before the rest fail.
TEST_P(ResourceDisciplineTest, EveryAllocationFailureGivesBackWhatWasTaken) {
    const Driver& d = GetParam();
    Fixture fixture;
    // Count the allocations of a successful run.
    Lender first = MakeLender();
    host::KernelControlStartLog();
    // Has to succeed, since the number of allocations is taken from this run. A run that stopped
    // early would leave later allocations untested.
    ASSERT_EQ(d.run(fixture, first), FAX_OK);
    int allocations = 0;
    for (const KernelCall& c : host::KernelControlTakeLog())
        if (c.service == KernelService::Alloc || c.service == KernelService::AllocZeroed) ++allocations;
    // With a count of 0 the loop below would never run and the test would pass without checking
    // anything.
    ASSERT_GT(allocations, 0);

    // Both baselines are read after the clean run, so whatever the thread keeps from its first use
    // is not mistaken for a leak.
    const int64_t live = host::KernelControlLiveBlocks();
    const int32_t refs = CurrentThreadState()->tableRefCount;
    for (int k = 0; k < allocations; ++k) {
        Lender lender = MakeLender();
        // Buffers shrink before they give up: let every retry fail too.
        host::KernelControlFailAllocAfter(k);
        const int32_t result = d.run(fixture, lender);
        // Ends the failure before the checks and before the next round, whose own k must count
        // from a clean start.
        host::KernelControlReset();
        // Any error will do here: which code comes back may depend on the allocation that failed.
        EXPECT_NE(result, FAX_OK) << d.name << ", allocation " << k;
        EXPECT_EQ(host::KernelControlLiveBlocks(), live) << d.name << ", allocation " << k;
        EXPECT_EQ(CurrentThreadState()->tableRefCount, refs) << d.name << ", allocation " << k;
        EXPECT_EQ(lender.ends, lender.starts) << d.name << ", allocation " << k;
    }
}

// Hides each of the six table resources in turn. A driver must then fail with the out-of-memory
// code and give back any tables it had loaded before it met the missing one.
TEST_P(MissingTableTest, MissingTableResourceGivesBackWhatWasTaken) {
    const Driver& d = GetParam();
    Fixture fixture;
    for (int hidden = 1; hidden <= 6; ++hidden) {
        // A fresh thread whose attach could not load the tables either.
        int32_t result = 0;
        int64_t liveBefore = 0, liveAfter = 0;
        int loadedBefore[7] = {}, loadedAfter[7] = {};
        // Hidden before the worker starts, because a thread that already held the tables would not
        // notice that one had gone.
        platform::PlatformControlHideResource(hidden);
        // Read before the worker exists and compared after it has ended, so the worker's record
        // must have come and gone in between.
        liveBefore = host::KernelControlLiveBlocks();
        std::thread worker([&] {
            Lender lender = MakeLender();
            // Read inside the worker, on either side of the run, so that whatever its start and
            // end do to the resources stays out of the comparison.
            for (int id = 1; id <= 6; ++id) loadedBefore[id] = platform::PlatformControlLoadedResources(id);
            result = d.run(fixture, lender);
            for (int id = 1; id <= 6; ++id) loadedAfter[id] = platform::PlatformControlLoadedResources(id);
        });
        worker.join();
        // The worker's own record goes with the thread.
        liveAfter = host::KernelControlLiveBlocks();
        // An id of 0 hides nothing, so the next round starts with all six resources available.
        platform::PlatformControlHideResource(0);
        EXPECT_EQ(result, FAX_ERR_NO_MEMORY) << d.name << ", resource " << hidden;
        EXPECT_EQ(liveAfter, liveBefore) << d.name << ", resource " << hidden;
        for (int id = 1; id <= 6; ++id) EXPECT_EQ(loadedAfter[id], loadedBefore[id]) << d.name << ", hidden " << hidden << ", resource " << id;
    }
}

// Runs each saver six times, over three write limits and both kinds of failure. The report, the
// live blocks and the end callback must come out the same each time.
TEST_P(FailingWriteTest, FailingWritesAreReportedAndGiveBackWhatWasTaken) {
    const Driver& d = GetParam();
    Fixture fixture;
    const int64_t live = host::KernelControlLiveBlocks();
    // The limits cover failure before any byte, after a single byte and further into the output.
    // Every saver must produce more than 100 bytes for the last one to bite.
    for (int64_t limit : {0, 1, 100}) {
        for (bool hard : {false, true}) {
            Lender lender = MakeLender();
            host::KernelControlLimitWrites(limit, hard);
            const int32_t result = d.run(fixture, lender);
            host::KernelControlReset();
            EXPECT_EQ(result, FAX_ERR_WRITE) << d.name << ", limit " << limit;
            EXPECT_EQ(host::KernelControlLiveBlocks(), live) << d.name;
            // Exactly 1: the loan had begun before the write failed, and it must be ended once,
            // neither skipped nor repeated.
            EXPECT_EQ(lender.ends, 1) << d.name;
        }
    }
}

const auto kDriverName = [](const auto& info) { return std::string(info.param.name); };
// Every driver allocates, so the allocation test takes the whole table; the other two suites take
// only their own part of it.
INSTANTIATE_TEST_SUITE_P(Drivers, ResourceDisciplineTest, ::testing::ValuesIn(kDrivers), kDriverName);
INSTANTIATE_TEST_SUITE_P(Loaders, MissingTableTest, ::testing::ValuesIn(DriversThat(true)), kDriverName);
INSTANTIATE_TEST_SUITE_P(Savers, FailingWriteTest, ::testing::ValuesIn(DriversThat(false)), kDriverName);

}  // namespace
}  // namespace rawfax::test
