// Thread-local slots over the Windows TLS services. The loader announces
// every thread's attach and detach to the module entry itself, so a slot
// needs no exit hook here.
#include <windows.h>

#include "platform/platform.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the image this code was linked into

namespace rawfax::platform {

static_assert(kInvalidTlsSlot == TLS_OUT_OF_INDEXES, "the invalid slot is the system's");

TlsSlot PlatformTlsAlloc(void (* /*onThreadExit*/)(void* value)) { return TlsAlloc(); }

void PlatformTlsFree(TlsSlot slot) {
    if (slot != kInvalidTlsSlot) TlsFree(slot);
}

void* PlatformTlsGetValue(TlsSlot slot) {
    return slot != kInvalidTlsSlot ? TlsGetValue(slot) : nullptr;
}

bool PlatformTlsSetValue(TlsSlot slot, void* value) {
    return slot != kInvalidTlsSlot && TlsSetValue(slot, value) != FALSE;
}

void* PlatformAllocZeroed(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

void PlatformFree(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void PlatformYield() { SwitchToThread(); }

ModuleHandle PlatformThisModule() { return &__ImageBase; }

}  // namespace rawfax::platform
