// Test controls of the stand-in kernel: fault injection, scripted results and
// a log of the services called, so that the module's failure paths can be
// driven for real. Only tests use this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawfax::host {

enum class KernelService {
    Alloc,
    AllocZeroed,
    Free,
    Open,
    Close,
    Read,
    Seek,
    Write,
    Yield,
    BitmapColorsChanged,
};

struct KernelCall {
    KernelService service;
    int64_t argument;  // size, handle, count or offset: the argument that tells the call apart;
                       // for KernelFree the size the block was allocated with (0 for null)
    int64_t result;    // 1/0 for allocations (got a block or not) and frees (freed one or not),
                       // the count for reads and writes
};

// Puts every control back to "no faults", empties the log and stops logging.
void KernelControlReset();

// Allocations: the next `successes` allocations succeed, every later one fails
// (negative: never fail). Independently, any request above `maxSize` fails.
void KernelControlFailAllocAfter(int successes);
void KernelControlFailAllocAbove(uint32_t maxSize);

// Writes: after `bytes` more bytes have been written, the write that crosses
// the limit is cut there and every later write fails (negative: no limit).
// With `fail` true the crossing write returns -1 instead of its short count.
void KernelControlLimitWrites(int64_t bytes, bool fail);

// KernelYield returns these values in turn, then 0.
void KernelControlScriptYield(const std::vector<int32_t>& results);

// KernelRead returns -1 (an error) once the file has delivered `bytes` bytes.
void KernelControlFailReadAfter(int64_t bytes);

// Blocks obtained from KernelAlloc/KernelAllocZeroed and not yet freed.
int64_t KernelControlLiveBlocks();

// Logging: while on, every service call is appended to the log.
void KernelControlStartLog();
std::vector<KernelCall> KernelControlTakeLog();

const char* KernelServiceName(KernelService service);

}  // namespace rawfax::host
