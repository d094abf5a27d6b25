#include "common/thread_state.h"

#include "module/module_entry.h"
#include "common/module_globals.h"
#include "rawfax/host_kernel.h"

namespace rawfax {

FaxThreadState* CurrentThreadState() {
    // No slot: the module is not attached (or its attach failed).
    if (stateSlot == platform::kInvalidTlsSlot) return nullptr;
    auto* record = static_cast<FaxThreadState*>(platform::PlatformTlsGetValue(stateSlot));
    if (record != nullptr) return record;
    // A thread the module has not met: its first call is its thread attach.
    if (DllMain(const_cast<void*>(moduleHandle), DLL_THREAD_ATTACH, nullptr) == 0) return nullptr;
    return static_cast<FaxThreadState*>(platform::PlatformTlsGetValue(stateSlot));
}

uint8_t* AllocateIoBuffer(FaxThreadState& record, int32_t firstSize) {
    constexpr int32_t kStep = 1024;
    for (int32_t size = firstSize;; size -= kStep) {
        record.bufferSize = size;
        auto* buffer = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(size)));
        if (buffer != nullptr) return buffer;
        if (size - kStep < kStep) return nullptr;
    }
}

}  // namespace rawfax
