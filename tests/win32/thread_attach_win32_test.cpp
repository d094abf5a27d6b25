// Threads as Windows announces them: the loader runs the module's thread
// attach when a thread starts and its detach when the thread ends, so a new
// thread finds its record waiting, and its end frees it.
#include <gtest/gtest.h>

#include "decode/decode_tables.h"
#include "rawfax/rawfax.h"
#include "tests/module/module_support.h"

namespace rawfax::test {
namespace {

class Win32ThreadAttach : public ModuleTest {};

TEST_F(Win32ThreadAttach, ANewThreadArrivesWithARecordHoldingOneTableReference) {
    const FaxThreadState* mainRecord = CurrentThreadState();
    ASSERT_NE(mainRecord, nullptr);
    OnNewThread([&] {
        FaxThreadState* r = SlotRecord();
        ASSERT_NE(r, nullptr) << "the thread attach gave no record";
        EXPECT_NE(r, mainRecord);
        EXPECT_EQ(CurrentThreadState(), r);
        EXPECT_EQ(r->tableRefCount, 1);
        EXPECT_EQ(r->RunStateTable, mainRecord->RunStateTable);
        EXPECT_EQ(r->buffer, nullptr);
    });
}

TEST_F(Win32ThreadAttach, ThreadEndFreesItsRecordAndTables) {
    const int64_t live = host::KernelControlLiveBlocks();
    const ResourceCounts resources = LiveResources();
    OnNewThread([&] {
        EXPECT_EQ(host::KernelControlLiveBlocks(), live + 1);
        ASSERT_EQ(AcquireDecodeTables(), FAX_OK);
        EXPECT_EQ(CurrentThreadState()->tableRefCount, 2);
    });
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
    EXPECT_EQ(LiveResources(), resources);
}

TEST_F(Win32ThreadAttach, ThreadStartedWithoutMemoryGetsItsRecordAtItsFirstCall) {
    const int64_t live = host::KernelControlLiveBlocks();
    host::KernelControlFailAllocAfter(0);
    OnNewThread([&] {
        EXPECT_EQ(SlotRecord(), nullptr) << "a record without memory";
        host::KernelControlReset();
        FaxThreadState* r = CurrentThreadState();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(SlotRecord(), r);
        EXPECT_EQ(r->tableRefCount, 1);
    });
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

}  // namespace
}  // namespace rawfax::test
