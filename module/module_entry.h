// The module entry: process and thread attach and detach.
#pragma once

#include <cstdint>

enum : uint32_t {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
    DLL_THREAD_ATTACH = 2,
    DLL_THREAD_DETACH = 3,
};

// The Windows loader calls the entry with its own convention (WINAPI), not
// the C one of the other exports.
#if defined(_WIN32)
#define RAWFAX_ENTRY_CALL __stdcall
#else
#define RAWFAX_ENTRY_CALL
#endif

// Returns 1, or 0 to refuse an attach.
extern "C" int32_t RAWFAX_ENTRY_CALL DllMain(void* instance, uint32_t reason, void* reserved);

namespace rawfax {

// With forProcess nonzero, first allocates the thread-local slot. 1 or 0.
int32_t CreateThreadState(int32_t forProcess);
// Frees the calling thread's record; with forProcess nonzero, then the slot.
void DestroyThreadState(int32_t forProcess);

// The thread records the module holds now, one kernel block each, whichever
// threads they belong to. For tests, which count blocks beside them: the
// system may start threads of its own at any time, and the loader gives
// each a record.
int32_t ListedThreadRecords();

}  // namespace rawfax
