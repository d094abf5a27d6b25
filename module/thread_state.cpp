#include "module/thread_state.h"

#include "module/module_entry.h"
#include "module/module_globals.h"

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

}  // namespace rawfax
