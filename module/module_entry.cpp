#include "module/module_entry.h"

#include "module/decode_tables.h"
#include "module/module_globals.h"
#include "module/thread_state.h"
#include "rawfax/host_kernel.h"

namespace rawfax {

platform::TlsSlot stateSlot = platform::kInvalidTlsSlot;
platform::ModuleHandle moduleHandle = nullptr;
int attachCount = 0;

namespace {

// Runs the thread detach for a thread that ends while it holds a record.
void DetachExitingThread(void*) { DllMain(const_cast<void*>(moduleHandle), DLL_THREAD_DETACH, nullptr); }

}  // namespace

int32_t CreateThreadState(int32_t forProcess) {
    if (forProcess != 0) {
        stateSlot = platform::PlatformTlsAlloc(DetachExitingThread);
        if (stateSlot == platform::kInvalidTlsSlot) return 0;
    }
    void* record = KernelAllocZeroed(sizeof(FaxThreadState), 1);
    if (record == nullptr) return 0;
    if (!platform::PlatformTlsSetValue(stateSlot, record)) {
        KernelFree(record);
        return 0;
    }
    return 1;
}

void DestroyThreadState(int32_t forProcess) {
    void* record = platform::PlatformTlsGetValue(stateSlot);
    if (record != nullptr) {
        platform::PlatformTlsSetValue(stateSlot, nullptr);
        DropDecodeTables(*static_cast<FaxThreadState*>(record));
        KernelFree(record);
    }
    if (forProcess != 0) {
        platform::PlatformTlsFree(stateSlot);
        stateSlot = platform::kInvalidTlsSlot;
    }
}

}  // namespace rawfax

using namespace rawfax;

extern "C" int32_t RAWFAX_ENTRY_CALL DllMain(void* instance, uint32_t reason, void* /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            if (attachCount > 0) {
                // Attached already (nothing serialises attaches off Windows):
                // keep the slot, its records and the tables, so that no
                // record is orphaned and only the last detach frees them.
                if (platform::PlatformTlsGetValue(stateSlot) == nullptr) {
                    if (CreateThreadState(0) == 0) return 0;
                    AcquireDecodeTables();
                }
                ++attachCount;
                return 1;
            }
            if (CreateThreadState(1) == 0) {
                // Leave no slot behind when the record could not be had.
                if (stateSlot != platform::kInvalidTlsSlot) {
                    platform::PlatformTlsFree(stateSlot);
                    stateSlot = platform::kInvalidTlsSlot;
                }
                return 0;
            }
            if (attachCount == 0) {
                moduleHandle = instance;
                AcquireDecodeTables();
            }
            ++attachCount;
            return 1;
        case DLL_THREAD_ATTACH:
            if (CreateThreadState(0) == 0) return 0;
            AcquireDecodeTables();
            return 1;
        case DLL_THREAD_DETACH:
            DestroyThreadState(0);
            return 1;
        case DLL_PROCESS_DETACH:
            // Only the last of several attaches tears down; a detach of a
            // module not attached has nothing to free.
            if (attachCount <= 0) return 1;
            if (--attachCount > 0) return 1;
            DestroyThreadState(1);
            return 1;
        default:
            return 1;
    }
}
