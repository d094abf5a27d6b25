#include "module/module_entry.h"

#include <atomic>

#include "common/module_globals.h"
#include "common/thread_state.h"
#include "decode/decode_tables.h"
#include "platform/platform.h"
#include "rawfax/host_kernel.h"

namespace rawfax {

platform::TlsSlot stateSlot = platform::kInvalidTlsSlot;
platform::ModuleHandle moduleHandle = nullptr;
int attachCount = 0;

namespace {

// Every record the module makes, whichever thread it belongs to, so that the
// process detach can free the records of threads that never detached: the
// thread that loaded the module when another unloads it, threads still alive
// at the unload, and a thread that called in again after its own detach.
// Lock-free: a record takes an empty slot or pushes a new chunk of slots;
// only its own thread's detach or the process detach empties a slot. The
// chunks come from the system's heap and live until the process detach.
struct RecordChunk {
    static constexpr int kSlots = 62;
    std::atomic<void*> slot[kSlots];
    RecordChunk* next;
};
std::atomic<RecordChunk*> recordChunks{nullptr};

bool ListRecord(void* record) {
    RecordChunk* head = recordChunks.load(std::memory_order_acquire);
    for (RecordChunk* chunk = head; chunk != nullptr; chunk = chunk->next) {
        for (auto& slot : chunk->slot) {
            void* empty = nullptr;
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(empty, record, std::memory_order_acq_rel))
                return true;
        }
    }
    auto* chunk = static_cast<RecordChunk*>(platform::PlatformAllocZeroed(sizeof(RecordChunk)));
    if (chunk == nullptr) return false;
    chunk->slot[0].store(record, std::memory_order_relaxed);
    chunk->next = head;
    while (!recordChunks.compare_exchange_weak(chunk->next, chunk, std::memory_order_acq_rel)) {
    }
    return true;
}

void UnlistRecord(void* record) {
    for (RecordChunk* chunk = recordChunks.load(std::memory_order_acquire); chunk != nullptr; chunk = chunk->next)
        for (auto& slot : chunk->slot) {
            void* listed = record;
            if (slot.compare_exchange_strong(listed, nullptr, std::memory_order_acq_rel)) return;
        }
}

// Frees every record still listed, and the list. Only the process detach
// calls it, when no thread may be inside the module.
void FreeListedRecords() {
    RecordChunk* chunk = recordChunks.exchange(nullptr, std::memory_order_acq_rel);
    while (chunk != nullptr) {
        for (auto& slot : chunk->slot) {
            void* record = slot.exchange(nullptr, std::memory_order_acq_rel);
            if (record == nullptr) continue;
            DropDecodeTables(*static_cast<FaxThreadState*>(record));
            KernelFree(record);
        }
        RecordChunk* next = chunk->next;
        platform::PlatformFree(chunk);
        chunk = next;
    }
}

}  // namespace

FaxThreadState* CurrentThreadState() {
    // No slot: the module is not attached (or its attach failed).
    if (stateSlot == platform::kInvalidTlsSlot) return nullptr;
    auto* record = static_cast<FaxThreadState*>(platform::PlatformTlsGetValue(stateSlot));
    if (record != nullptr) return record;
    // A thread the module has not met: its first call is its thread attach.
    if (DllMain(const_cast<void*>(moduleHandle), DLL_THREAD_ATTACH, nullptr) == 0) return nullptr;
    return static_cast<FaxThreadState*>(platform::PlatformTlsGetValue(stateSlot));
}

int32_t ListedThreadRecords() {
    int32_t count = 0;
    for (RecordChunk* chunk = recordChunks.load(std::memory_order_acquire); chunk != nullptr; chunk = chunk->next)
        for (auto& slot : chunk->slot)
            if (slot.load(std::memory_order_acquire) != nullptr) ++count;
    return count;
}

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
    if (!ListRecord(record)) {
        KernelFree(record);
        return 0;
    }
    if (!platform::PlatformTlsSetValue(stateSlot, record)) {
        UnlistRecord(record);
        KernelFree(record);
        return 0;
    }
    return 1;
}

void DestroyThreadState(int32_t forProcess) {
    void* record = platform::PlatformTlsGetValue(stateSlot);
    if (record != nullptr) {
        platform::PlatformTlsSetValue(stateSlot, nullptr);
        UnlistRecord(record);
        DropDecodeTables(*static_cast<FaxThreadState*>(record));
        KernelFree(record);
    }
    if (forProcess != 0) {
        FreeListedRecords();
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

#if !defined(_WIN32)
namespace {

// The loader's process attach and detach, run when the library is loaded
// and unloaded (or the program starts and ends, when linked statically).
// Here, in the object every program of the module links, so that a static
// link never leaves them out.
__attribute__((constructor)) void AttachModuleToProcess() {
    DllMain(const_cast<void*>(rawfax::platform::PlatformThisModule()), DLL_PROCESS_ATTACH,
            nullptr);
}

__attribute__((destructor)) void DetachModuleFromProcess() {
    DllMain(const_cast<void*>(rawfax::platform::PlatformThisModule()), DLL_PROCESS_DETACH,
            nullptr);
}

}  // namespace
#endif
