// Thread-local slots over POSIX thread keys.
#include <pthread.h>
#include <sched.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/resource_directory.h"

namespace rawfax::platform {
namespace {

using ThreadExitHook = void (*)(void*);

// One hook per key, so that a key's destructor can reach the module's
// thread detach. Written only while the process attach runs.
constexpr uint32_t kMaxSlots = 8;
ThreadExitHook slotHooks[kMaxSlots];
pthread_key_t slotKeys[kMaxSlots];
bool slotUsed[kMaxSlots];

template <uint32_t N>
void RunExitHook(void* value) {
    // POSIX clears the value before the destructor runs; put it back so that
    // the module's detach finds the record where it always does.
    pthread_setspecific(slotKeys[N], value);
    if (slotHooks[N] != nullptr) slotHooks[N](value);
    pthread_setspecific(slotKeys[N], nullptr);
}

ThreadExitHook DestructorFor(uint32_t slot) {
    static constexpr ThreadExitHook table[kMaxSlots] = {
        RunExitHook<0>, RunExitHook<1>, RunExitHook<2>, RunExitHook<3>,
        RunExitHook<4>, RunExitHook<5>, RunExitHook<6>, RunExitHook<7>};
    return table[slot];
}

}  // namespace

TlsSlot PlatformTlsAlloc(void (*onThreadExit)(void* value)) {
    for (uint32_t slot = 0; slot < kMaxSlots; ++slot) {
        if (slotUsed[slot]) continue;
        slotHooks[slot] = onThreadExit;
        if (pthread_key_create(&slotKeys[slot], onThreadExit ? DestructorFor(slot) : nullptr) != 0)
            return kInvalidTlsSlot;
        slotUsed[slot] = true;
        return slot;
    }
    return kInvalidTlsSlot;
}

void PlatformTlsFree(TlsSlot slot) {
    if (slot >= kMaxSlots || !slotUsed[slot]) return;
    pthread_key_delete(slotKeys[slot]);
    slotUsed[slot] = false;
    slotHooks[slot] = nullptr;
}

void* PlatformTlsGetValue(TlsSlot slot) {
    if (slot >= kMaxSlots || !slotUsed[slot]) return nullptr;
    return pthread_getspecific(slotKeys[slot]);
}

bool PlatformTlsSetValue(TlsSlot slot, void* value) {
    if (slot >= kMaxSlots || !slotUsed[slot]) return false;
    return pthread_setspecific(slotKeys[slot], value) == 0;
}

void* PlatformAllocZeroed(size_t size) { return std::calloc(1, size); }

void PlatformFree(void* block) { std::free(block); }

void PlatformYield() { sched_yield(); }

ModuleHandle PlatformThisModule() { return &kModuleResources; }

}  // namespace rawfax::platform
