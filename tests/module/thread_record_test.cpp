// The per-thread record and the table references it holds: thread attach
// and detach, DllMain's reasons, and the reference count through loads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "decode/decode_tables.h"
#include "module/module_entry.h"
#include "rawfax/host_kernel.h"
#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"

namespace rawfax::test {
namespace {

// DllMain takes a plain void pointer, so the const is cast away.
void* ThisModule() { return const_cast<void*>(platform::PlatformThisModule()); }

// The size of the gopher picture. Its 55 rows are the number of callbacks that the reference count
// tests expect.
RawLoad GopherLoad() {
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = 153;
    how.height = 55;
    return how;
}

const std::string kGopher = "gopher/bw-gopher.ccitt_group3";

class ThreadRecord : public ModuleTest {};

// The attach happened before the test body, so the record must already exist here, and the public
// accessor and the raw slot must agree on it.
TEST_F(ThreadRecord, ModuleIsAttachedToTheProcess) {
    EXPECT_EQ(attachCount, 1);
    EXPECT_EQ(moduleHandle, platform::PlatformThisModule());
    ASSERT_NE(CurrentThreadState(), nullptr);
    EXPECT_EQ(CurrentThreadState(), SlotRecord());
    // The attaching thread took its table reference at the attach.
    EXPECT_EQ(CurrentThreadState()->tableRefCount, 1);
    EXPECT_NE(CurrentThreadState()->RunActionTable, nullptr);
}

TEST_F(ThreadRecord, ANewThreadGetsAZeroedRecordHoldingOneTableReference) {
    // Read on the main thread and captured, because CurrentThreadState() inside the lambda returns
    // the new thread's record.
    const FaxThreadState* mainRecord = CurrentThreadState();
    ASSERT_NE(mainRecord, nullptr);
    ASSERT_NE(mainRecord->RunActionTable, nullptr);
    OnNewThread([&] {
        // SlotRecord() has to be looked at first: the call to CurrentThreadState() is what creates
        // the record.
        EXPECT_EQ(SlotRecord(), nullptr) << "a thread has a record before it calls in";
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, mainRecord);
        EXPECT_EQ(SlotRecord(), r);
        EXPECT_EQ(CurrentThreadState(), r) << "a second call makes a second record";
        EXPECT_EQ(r->tableRefCount, 1);
        EXPECT_EQ(r->readBudget, 0);
        EXPECT_EQ(r->bufferSize, 0);
        EXPECT_EQ(r->buffer, nullptr);
        EXPECT_EQ(r->file, 0);
        EXPECT_EQ(r->bytesWritten, 0);
        // Every thread's pointers lead to the module's one copy of the tables.
        EXPECT_EQ(r->ModeActionTable, mainRecord->ModeActionTable);
        EXPECT_EQ(r->ModeStateTable, mainRecord->ModeStateTable);
        EXPECT_EQ(r->UncompActionTable, mainRecord->UncompActionTable);
        EXPECT_EQ(r->UncompStateTable, mainRecord->UncompStateTable);
        EXPECT_EQ(r->RunActionTable, mainRecord->RunActionTable);
        EXPECT_EQ(r->RunStateTable, mainRecord->RunStateTable);
    });
}

// Compares counts taken before, during and after a thread's life, so it relies on OnNewThread
// returning only once the thread has ended and its record is gone.
TEST_F(ThreadRecord, RecordIsFreedWhenItsThreadEnds) {
    const int64_t live = host::KernelControlLiveBlocks();
    // Indexed by resource id, 1 to 6; element 0 is not used.
    int loaded[7] = {};
    for (int id = 1; id <= 6; ++id) loaded[id] = platform::PlatformControlLoadedResources(id);
    OnNewThread([&] {
        ASSERT_NE(CurrentThreadState(), nullptr);
        // The record is the one new block. The table references show up in the resource counts
        // instead, where resource 5 stands for all six.
        EXPECT_EQ(host::KernelControlLiveBlocks(), live + 1);
        EXPECT_EQ(platform::PlatformControlLoadedResources(5), loaded[5] + 1);
    });
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
    // Its tables go with it: the attach's reference is never released by a call.
    for (int id = 1; id <= 6; ++id) EXPECT_EQ(platform::PlatformControlLoadedResources(id), loaded[id]) << id;
    // A thread that never calls in costs nothing.
    OnNewThread([] {});
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

// All eight threads must hold their records at the same moment. If one ended early, its freed
// block could be handed to a later thread, and equal addresses would look like a shared record.
TEST_F(ThreadRecord, ThreadsAliveTogetherHaveRecordsOfTheirOwn) {
    constexpr int kThreads = 8;
    const int64_t live = host::KernelControlLiveBlocks();
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::vector<const FaxThreadState*> records(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Needs no lock: each thread writes its own element, and the main thread reads them
            // only after the joins.
            records[i] = CurrentThreadState();
            std::unique_lock<std::mutex> lock(m);
            ++arrived;
            cv.notify_all();
            // Stay alive until every thread holds its record.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kThreads; });
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<const FaxThreadState*> distinct(records.begin(), records.end());
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

// ---- DllMain's reasons, driven on threads of their own ---------------------------

struct ReasonCase {
    const char* name;
    bool recordFirst;      // the thread calls in (gets its record) first
    uint32_t reason;
    bool allocationsFail;  // while DllMain runs
    int32_t result;
    bool recordAfter;      // the slot holds a record afterwards
    int64_t blocksAdded;   // live blocks DllMain leaves, against before it
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

// blocksAdded is counted from just before the DllMain call. In the detach case the record already
// exists by then, so freeing it gives -1; an attach that creates one gives +1. Reasons DllMain
// does not know must succeed and leave the record alone.
constexpr ReasonCase kReasonCases[] = {
    {"ThreadAttachGivesARecord", false, DLL_THREAD_ATTACH, false, 1, true, 1},
    {"ThreadAttachWithoutMemoryIsRefused", false, DLL_THREAD_ATTACH, true, 0, false, 0},
    {"ThreadDetachFreesTheRecord", true, DLL_THREAD_DETACH, false, 1, false, -1},
    {"ThreadDetachWithoutARecord", false, DLL_THREAD_DETACH, false, 1, false, 0},
    {"UnknownReason4", true, 4, false, 1, true, 0},
    {"UnknownReason99", true, 99, false, 1, true, 0},
    {"UnknownReasonAllOnes", true, 0xFFFFFFFFu, false, 1, true, 0},
};

class DllMainReasons : public ModuleTest, public testing::WithParamInterface<ReasonCase> {};

// Runs one case on a fresh thread, so that neither the main thread's record nor an earlier case
// can affect the slot.
TEST_P(DllMainReasons, OnANewThread) {
    const ReasonCase& c = GetParam();
    const int64_t liveBefore = host::KernelControlLiveBlocks();
    OnNewThread([&] {
        FaxThreadState* first = c.recordFirst ? CurrentThreadState() : nullptr;
        if (c.recordFirst) {
            ASSERT_NE(first, nullptr);
        }
        // Taken after the optional first record is made; liveBefore, outside, is the count without
        // this thread.
        const int64_t live = host::KernelControlLiveBlocks();
        // With 0, the very next allocation fails. The reset after DllMain gives memory back before
        // the checks that need a record.
        if (c.allocationsFail) host::KernelControlFailAllocAfter(0);
        EXPECT_EQ(DllMain(ThisModule(), c.reason, nullptr), c.result);
        host::KernelControlReset();
        // This must come before the CurrentThreadState() call at the end, which would create a
        // missing record and hide the result.
        EXPECT_EQ(SlotRecord() != nullptr, c.recordAfter);
        if (c.recordFirst && c.recordAfter) {
            // An unknown reason must keep the very same record, not replace it with a new one.
            EXPECT_EQ(SlotRecord(), first);
        }
        EXPECT_EQ(host::KernelControlLiveBlocks(), live + c.blocksAdded);
        if (c.reason == DLL_THREAD_ATTACH && c.result == 1) {
            EXPECT_EQ(SlotRecord()->tableRefCount, 1);
        }
        // However the thread was left, calling in again gives it a record.
        ASSERT_NE(CurrentThreadState(), nullptr);
    });
    // And its end frees whatever it had.
    EXPECT_EQ(host::KernelControlLiveBlocks(), liveBefore);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reasons, DllMainReasons, testing::ValuesIn(kReasonCases),
                         [](const testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// Without a record, every entry point that needs one must report lack of memory. Nothing of the
// failure may stick, so the first call after the reset builds a normal record with one table
// reference.
TEST_F(ThreadRecord, ThreadWithoutMemoryGetsNoRecordUntilMemoryReturns) {
    OnNewThread([] {
        host::KernelControlFailAllocAfter(0);
        EXPECT_EQ(CurrentThreadState(), nullptr);
        EXPECT_EQ(AcquireDecodeTables(), FAX_ERR_NO_MEMORY);
        FilterLoadRequest request{};
        request.bufferSize = 4096;
        RawFaxInfo info{FORMAT_FAX_G3_1D, 8, 1, 1, 200, 200, 0, 0};
        HostBitmap bitmap{};
        auto ignore = [](HostBitmap*, uint8_t*, int32_t, intptr_t) -> int32_t { return 1; };
        // The file handle is -1, yet the expected result is still lack of memory.
        EXPECT_EQ(Q_LoadRawFax(&request, -1, &info, &bitmap, ignore, 1, 0), FAX_ERR_NO_MEMORY);
        host::KernelControlReset();
        ASSERT_NE(CurrentThreadState(), nullptr);
        EXPECT_EQ(CurrentThreadState()->tableRefCount, 1);
    });
}

// ---- Table references -------------------------------------------------------------

TEST_F(ThreadRecord, ReferenceCountIsOneBeforeALoadTwoDuringItAndOneAfter) {
    const Image reference = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    OnNewThread([&] {
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->tableRefCount, 1);
        std::vector<int32_t> seen;
        RawLoad how = GopherLoad();
        how.onRow = [&](int32_t) {
            seen.push_back(CurrentThreadState()->tableRefCount);
            return 1;
        };
        const LoadOutcome out = LoadRawFile(DataPath(kGopher), how);
        EXPECT_EQ(out.result, FAX_OK);
        EXPECT_EQ(out.image, reference);
        // One callback per row, 55 in all, and each of them sees a count of 2.
        EXPECT_EQ(seen, std::vector<int32_t>(55, 2));
        EXPECT_EQ(r->tableRefCount, 1);
    });
}

// Walks the count up to 3, down to 0, past 0 and back up, and checks at each step that the
// record's pointers and the loaded resources change together.
TEST_F(ThreadRecord, AcquireAndReleaseCount) {
    OnNewThread([] {
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr);
        const ResourceCounts held = LiveResources();
        // The position in the list is the resource id: one less of each of the tables 1 to 6, and
        // entry 0 unchanged.
        const ResourceCounts none = Plus(held, {0, -1, -1, -1, -1, -1, -1});
        struct Step {
            bool acquire;  // else release
            int32_t count;
            bool tablesLoaded;
        };
        // The thread starts at 1 from its attach, so the first acquire gives 2. The tables stay
        // loaded for any count above 0.
        constexpr Step kSteps[] = {
            {true, 2, true},   {true, 3, true},   {false, 2, true}, {false, 1, true},
            {false, 0, false},  // the last reference frees the tables
            {false, 0, false},  // and the count never goes below 0
            {true, 1, true},    // the next acquire loads them again
            {false, 0, false},
        };
        for (size_t i = 0; i < std::size(kSteps); ++i) {
            const Step& s = kSteps[i];
            if (s.acquire) {
                EXPECT_EQ(AcquireDecodeTables(), FAX_OK) << "step " << i;
            } else {
                ReleaseDecodeTables();
            }
            EXPECT_EQ(r->tableRefCount, s.count) << "step " << i;
            EXPECT_EQ(r->RunActionTable != nullptr, s.tablesLoaded) << "step " << i;
            EXPECT_EQ(r->ModeStateTable != nullptr, s.tablesLoaded) << "step " << i;
            EXPECT_EQ(LiveResources(), s.tablesLoaded ? held : none) << "step " << i;
        }
    });
}

// With resource 4 missing, the thread's attach-time acquire fails, and so
// does every later one: resources 1 to 3 are loaded and freed again, 5 and 6
// never touched, and no reference is held.
TEST_F(ThreadRecord, MissingTableFreesTheOnesLoadedAndHoldsNoReference) {
    HiddenResource hidden(4);
    const ResourceCounts live = LiveResources();
    const ResourceCounts loads = ResourceLoads();
    OnNewThread([&] {
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr) << "a failed table load does not refuse the thread";
        EXPECT_EQ(r->tableRefCount, 0);
        EXPECT_EQ(LiveResources(), live);
        // Load counts only grow, and the failed attempt at resource 4 is not among them. The
        // second acquire therefore brings resources 1 to 3 to 2 each, while the live counts stay
        // where they were.
        EXPECT_EQ(ResourceLoads(), Plus(loads, {0, 1, 1, 1, 0, 0, 0}));

        EXPECT_EQ(AcquireDecodeTables(), FAX_ERR_NO_MEMORY);
        EXPECT_EQ(r->tableRefCount, 0);
        EXPECT_EQ(LiveResources(), live);
        EXPECT_EQ(ResourceLoads(), Plus(loads, {0, 2, 2, 2, 0, 0, 0}));
        for (const uint8_t* table : {r->ModeActionTable, r->ModeStateTable, r->UncompActionTable,
                                     r->UncompStateTable, r->RunActionTable, r->RunStateTable})
            EXPECT_EQ(table, nullptr);

        ReleaseDecodeTables();  // holds nothing: changes nothing
        EXPECT_EQ(r->tableRefCount, 0);
        EXPECT_EQ(LiveResources(), live);
    });
}

// The load must give up before it allocates or reads, so the kernel log may hold neither
// allocations nor reads nor seeks.
TEST_F(ThreadRecord, LoadWithoutTablesFailsBeforeAllocatingAnything) {
    HiddenResource hidden(4);
    OnNewThread([&] {
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr);
        // The rest of the test means nothing if the thread did get its tables.
        ASSERT_EQ(r->tableRefCount, 0);
        int32_t rows = 0;
        RawLoad how = GopherLoad();
        how.onRow = [&](int32_t) {
            ++rows;
            return 1;
        };
        // The log also covers the harness's own open and close of the file, so the loop below
        // rules out particular services and does not demand an empty log.
        host::KernelControlStartLog();
        const LoadOutcome out = LoadRawFile(DataPath(kGopher), how);
        const std::vector<host::KernelCall> log = host::KernelControlTakeLog();
        EXPECT_EQ(out.result, FAX_ERR_NO_MEMORY);
        EXPECT_EQ(rows, 0);
        // The bitmap is described before the tables are asked for.
        EXPECT_EQ(out.bitmap.infoHeader.biSize, 40u);
        EXPECT_EQ(out.bitmap.view, 2);
        for (const host::KernelCall& call : log) {
            EXPECT_NE(call.service, host::KernelService::Alloc);
            EXPECT_NE(call.service, host::KernelService::AllocZeroed);
            EXPECT_NE(call.service, host::KernelService::Read);
            EXPECT_NE(call.service, host::KernelService::Seek);
        }
        EXPECT_EQ(r->tableRefCount, 0);
    });
}

// A thread whose attach-time load failed loads the tables for each load and
// frees them when the load ends.
TEST_F(ThreadRecord, ThreadWithoutTablesLoadsThemForEachLoad) {
    const Image reference = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    // Held by pointer so that the new thread can bring the resource back in the middle of the
    // test, after its attach has failed.
    std::unique_ptr<HiddenResource> hidden = std::make_unique<HiddenResource>(4);
    const ResourceCounts live = LiveResources();
    OnNewThread([&] {
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->tableRefCount, 0);
        hidden.reset();
        // The second load shows that the first one's release left the record ready to load the
        // tables again.
        for (int load = 0; load < 2; ++load) {
            std::vector<int32_t> counts;
            bool tablesHeld = true;
            RawLoad how = GopherLoad();
            how.onRow = [&](int32_t) {
                counts.push_back(CurrentThreadState()->tableRefCount);
                // Gathers the result over all rows into one flag, checked once after the load.
                tablesHeld = tablesHeld && LiveResources() == Plus(live, {0, 1, 1, 1, 1, 1, 1});
                return 1;
            };
            const LoadOutcome out = LoadRawFile(DataPath(kGopher), how);
            EXPECT_EQ(out.result, FAX_OK);
            EXPECT_EQ(out.image, reference);
            // The count is 1 here and not 2, because the thread holds no reference of its own.
            EXPECT_EQ(counts, std::vector<int32_t>(55, 1));
            EXPECT_TRUE(tablesHeld);
            EXPECT_EQ(r->tableRefCount, 0);
            EXPECT_EQ(LiveResources(), live);
        }
    });
}

}  // namespace
}  // namespace rawfax::test
