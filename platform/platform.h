// The seam between the module and the operating system: one thread-local
// slot for the per-thread record, and the module's custom resources (the
// decoding tables). The names follow the Windows services they stand for, so
// that a Windows build maps each one to one call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rawfax::platform {

using ModuleHandle = const void*;
using TlsSlot = uint32_t;
using ResourceHandle = const void*;

constexpr uint32_t kInvalidTlsSlot = 0xFFFFFFFFu;

// The resource type under which the decoding tables are stored.
constexpr int kFaxTableResourceType = 512;

// Allocates a slot; kInvalidTlsSlot when none is left. On platforms whose
// threads do not announce their exit to the module, `onThreadExit` runs on
// every exiting thread that holds a value in the slot, with the value
// still stored, so that the module can run its thread detach.
TlsSlot PlatformTlsAlloc(void (*onThreadExit)(void* value));
void PlatformTlsFree(TlsSlot slot);
void* PlatformTlsGetValue(TlsSlot slot);
bool PlatformTlsSetValue(TlsSlot slot, void* value);

// Finding, loading, locking and freeing a resource of the module by integer
// id and type. Null on failure at each step.
ResourceHandle PlatformFindResource(ModuleHandle module, int id, int type);
ResourceHandle PlatformLoadResource(ModuleHandle module, ResourceHandle found);
const unsigned char* PlatformLockResource(ResourceHandle loaded);
void PlatformFreeResource(ResourceHandle loaded);

// Zeroed memory from the operating system's own heap, for the module's
// bookkeeping that must outlive any one thread and not count against the
// host kernel's blocks. Null when none is left.
void* PlatformAllocZeroed(size_t size);
void PlatformFree(void* block);

// Gives the rest of the calling thread's time slice to another thread.
void PlatformYield();

// This module's own handle, the one its process attach receives.
ModuleHandle PlatformThisModule();

}  // namespace rawfax::platform
