/*
 * Allocates a record's I/O buffer, settling for a smaller one when memory is short.
 */
#include "common/thread_state.h"

#include "rawfax/host_kernel.h"

namespace rawfax {

uint8_t* AllocateIoBuffer(FaxThreadState& record, int32_t firstSize) {
    constexpr int32_t kStep = 1024;
    for (int32_t size = firstSize;; size -= kStep) {
        record.bufferSize = size;
        auto* buffer = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(size)));
        if (buffer != nullptr) return buffer;
        // Starting at 3000, 1976 is tried next, then null, since 952 is below 1024.
        if (size - kStep < kStep) return nullptr;
    }
}

}  // namespace rawfax
