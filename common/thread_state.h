// The per-thread working record. Every codec function and driver reaches the
// calling thread's record through CurrentThreadState(); no record is ever
// passed as an argument, and no two threads share one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace rawfax {

// The codec's working area: 40 bytes on the 32-bit build, where it holds a
// decoder state in its first 28 bytes or a whole encoder state. Wider
// pointers need more room here; each codec asserts that its state fits.
constexpr size_t kCodecAreaSize = sizeof(void*) == 4 ? 40 : 56;

// 112 bytes on the 32-bit build.
struct FaxThreadState {
    int32_t readBudget;   // bytes the decoder may still read; -1 (compared unsigned): no limit
    int32_t bufferSize;   // size of the current I/O buffer
    uint8_t* buffer;      // the current I/O buffer
    int32_t file;         // kernel handle of the current stream's file
    int32_t bytesWritten; // bytes handed to KernelWrite since the encoder stream started
    const uint8_t* UncompActionTable;  // resource 3
    const uint8_t* UncompStateTable;   // resource 4
    const uint8_t* ModeActionTable;    // resource 1
    const uint8_t* ModeStateTable;     // resource 2
    const uint8_t* RunActionTable;     // resource 5
    const uint8_t* RunStateTable;      // resource 6
    platform::ResourceHandle UncompActionHandle;  // the loaded resources 3, 4, 1, 2, 5, 6
    platform::ResourceHandle UncompStateHandle;
    platform::ResourceHandle ModeActionHandle;
    platform::ResourceHandle ModeStateHandle;
    platform::ResourceHandle RunActionHandle;
    platform::ResourceHandle RunStateHandle;
    int32_t tableRefCount;  // references this thread holds on the tables
    alignas(void*) unsigned char codecArea[kCodecAreaSize];
};

// The calling thread's record. A thread that has none yet (it existed before
// the module was attached) is given one here, through the thread attach.
// Null only when the module is not attached or no memory was left. Defined
// beside the module entry, whose thread attach makes the record.
FaxThreadState* CurrentThreadState();

// The record's I/O buffer: `firstSize` bytes, then 1024 less after each
// failed allocation; null once the size would fall below 1024. The record's
// bufferSize holds the size of the buffer got.
uint8_t* AllocateIoBuffer(FaxThreadState& record, int32_t firstSize);

// Views the record's working area as a codec's state type.
template <typename State>
State& CodecAreaAs(FaxThreadState& record) {
    static_assert(sizeof(State) <= kCodecAreaSize, "codec state does not fit the working area");
    return *reinterpret_cast<State*>(record.codecArea);
}

}  // namespace rawfax
