// Process detach and attach, each run in a child process of its own so that
// the test program keeps its module attached.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// The platform hands out a const pointer while DllMain takes a plain one, hence the cast.
void* ThisModule() { return const_cast<void*>(platform::PlatformThisModule()); }

// The child reports the first check that failed on stderr and exits 1.
[[noreturn]] void Finish(const std::string& failure) {
    // An empty string means that every check passed. The exit code carries the verdict to the
    // parent process; the message is there for the person reading the output.
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    std::exit(failure.empty() ? 0 : 1);
}

// Proves that the module really works after an attach, beyond its counters being right: a Group 3
// decode needs the tables, and the pixels must equal the PBM copy.
bool LoadsGopher() {
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = 153;
    how.height = 55;
    const LoadOutcome out = LoadRawFile(DataPath("gopher/bw-gopher.ccitt_group3"), how);
    return out.result == FAX_OK && out.image == ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
}

// Expects to start with the module attached once and the calling thread holding a record. It
// returns the first failure as text, or an empty string.
std::string DetachThenAttachAgain() {
    // This baseline includes the calling thread's record, which is why one block fewer is expected
    // after the detach.
    const int64_t live = host::KernelControlLiveBlocks();
    if (DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr) != 1) return "detach did not return 1";
    if (attachCount != 0) return "attachCount after detach: " + std::to_string(attachCount);
    if (stateSlot != platform::kInvalidTlsSlot) return "the slot outlived the detach";
    if (host::KernelControlLiveBlocks() != live - 1) return "detach did not free the record";
    // Between detach and attach the entry points must fail cleanly: no record, the out-of-memory
    // code for the tables, and, as the next count shows, no block allocated on the way.
    if (CurrentThreadState() != nullptr) return "a detached module still hands out records";
    if (AcquireDecodeTables() != FAX_ERR_NO_MEMORY) return "a detached module acquired tables";
    if (host::KernelControlLiveBlocks() != live - 1) return "a detached module allocated";

    if (DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr) != 1) return "attach did not return 1";
    if (attachCount != 1) return "attachCount after attach: " + std::to_string(attachCount);
    if (moduleHandle != platform::PlatformThisModule()) return "attach did not keep the module handle";
    const FaxThreadState* r = CurrentThreadState();
    if (r == nullptr) return "no record after attach";
    // The attach takes one table reference on behalf of the new record, before any load asks for
    // the tables.
    if (r->tableRefCount != 1) return "tableRefCount after attach: " + std::to_string(r->tableRefCount);
    // Back to the first baseline: the block freed by the detach has been replaced by one new one.
    if (host::KernelControlLiveBlocks() != live) return "attach did not allocate exactly one record";
    if (!LoadsGopher()) return "no load after attaching again";
    return "";
}

std::string RefusedAttachesLeaveNoSlotBehind() {
    if (DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr) != 1) return "detach did not return 1";
    // Read after the detach, so the baseline does not include a record for this thread.
    const int64_t live = host::KernelControlLiveBlocks();
    // Makes every allocation fail from the first one on, and stays in force for all the attaches
    // in the loop.
    host::KernelControlFailAllocAfter(0);
    // More refusals than there are slots: a slot kept by any of them would
    // leave none for the attach that succeeds.
    for (int i = 0; i < 20; ++i) {
        if (DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr) != 0) return "attach without memory was not refused";
        if (stateSlot != platform::kInvalidTlsSlot) return "a refused attach kept its slot";
        if (attachCount != 0) return "a refused attach was counted";
    }
    // Lifts the allocation failure; without this the attach below would be refused as well.
    host::KernelControlReset();
    if (host::KernelControlLiveBlocks() != live) return "refused attaches left blocks";
    if (DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr) != 1) return "attach after the refusals failed";
    const FaxThreadState* r = CurrentThreadState();
    if (r == nullptr || r->tableRefCount != 1) return "no record with tables after attach";
    if (!LoadsGopher()) return "no load after attaching";
    return "";
}

// Follows attachCount from 1 to 2, back to 1, to 0, and then through one detach too many. Slot and
// record are made once and torn down only when the count reaches 0.
std::string RepeatedAttachKeepsSlotAndRecord() {
    const platform::TlsSlot slot = stateSlot;
    const FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return "no record before the second attach";
    const int64_t live = host::KernelControlLiveBlocks();
    if (DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr) != 1) return "second attach did not return 1";
    if (attachCount != 2) return "attachCount after the second attach: " + std::to_string(attachCount);
    if (stateSlot != slot) return "the second attach took a new slot";
    if (CurrentThreadState() != record) return "the second attach replaced the record";
    if (host::KernelControlLiveBlocks() != live) return "the second attach allocated";
    // The table reference belongs to the record and not to the attach, so a second attach must not
    // add another.
    if (record->tableRefCount != 1) return "tableRefCount after the second attach: " + std::to_string(record->tableRefCount);

    if (DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr) != 1) return "first detach did not return 1";
    if (attachCount != 1) return "attachCount after the first detach: " + std::to_string(attachCount);
    // The count is still 1, so both the slot and this thread's record must be the very ones seen
    // at the start.
    if (stateSlot != slot || CurrentThreadState() != record) return "the first of two detaches tore down";
    if (host::KernelControlLiveBlocks() != live) return "the first of two detaches freed";
    if (!LoadsGopher()) return "no load between the two detaches";

    if (DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr) != 1) return "last detach did not return 1";
    if (attachCount != 0) return "attachCount after the last detach: " + std::to_string(attachCount);
    if (stateSlot != platform::kInvalidTlsSlot) return "the slot outlived the last detach";
    if (host::KernelControlLiveBlocks() != live - 1) return "the last detach did not free the record";
    // With the count already at 0 a further detach still returns 1 and leaves the count there
    // instead of taking it to -1.
    if (DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr) != 1) return "a detach too many did not return 1";
    if (attachCount != 0) return "a detach too many moved attachCount to " + std::to_string(attachCount);
    return "";
}

// Threads that still hold records when another thread, not the one that
// attached, detaches the process: every record goes with the module.
std::string DetachFreesTheRecordsOfEveryThread() {
    constexpr int kThreads = 4;
    const int64_t live = host::KernelControlLiveBlocks();
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // Asking for the state is what gives a new thread its record. The thread then stays
            // alive, so its record is still in use when the module is detached.
            if (CurrentThreadState() != nullptr) ++holding;
            while (!release.load()) std::this_thread::yield();
        });
    while (holding.load() < kThreads) std::this_thread::yield();
    // The calling thread's record is already in live, so four threads add exactly four blocks.
    if (host::KernelControlLiveBlocks() != live + kThreads) return "the threads did not get a record each";
    int32_t detached = 0;
    std::thread([&] { detached = DllMain(ThisModule(), DLL_PROCESS_DETACH, nullptr); }).join();
    // Read while the four threads are still waiting, so their exits cannot have freed anything
    // yet. The count must fall from live + 4 to live - 1: four worker records and the caller's
    // own.
    const int64_t after = host::KernelControlLiveBlocks();
    release = true;
    // All threads are joined before the results are judged, so each return below leaves none
    // running.
    for (std::thread& t : threads) t.join();
    if (detached != 1) return "detach did not return 1";
    if (after != live - 1)
        return "blocks left by the detach: " + std::to_string(after - (live - 1));
    // The ending threads' exit hooks have run by now. They must find their records already gone
    // and not free them a second time.
    if (host::KernelControlLiveBlocks() != after) return "the threads' ends freed blocks again";
    if (DllMain(ThisModule(), DLL_PROCESS_ATTACH, nullptr) != 1) return "attach after the detach failed";
    if (!LoadsGopher()) return "no load after attaching again";
    return "";
}

TEST(ProcessAttach, DetachFreesTheRecordsOfEveryThread) {
    // In this style the child runs the test program anew and goes straight to this test, instead
    // of carrying on from a fork. That suits a body which starts threads and detaches the module.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Finish and the scenario inside it run only in the child, so the parent's module stays
    // attached.
    EXPECT_EXIT(Finish(DetachFreesTheRecordsOfEveryThread()), testing::ExitedWithCode(0), "");
}

TEST(ProcessAttach, RepeatedAttachKeepsSlotAndRecord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Finish(RepeatedAttachKeepsSlotAndRecord()), testing::ExitedWithCode(0), "");
}

TEST(ProcessAttach, DetachThenAttachAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Finish(DetachThenAttachAgain()), testing::ExitedWithCode(0), "");
}

TEST(ProcessAttach, RefusedAttachesLeaveNoSlotBehind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Finish(RefusedAttachesLeaveNoSlotBehind()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rawfax::test
