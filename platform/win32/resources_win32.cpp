// The decoding tables as the module's own Windows resources, with the test
// controls of platform_control.h.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/platform_control.h"

namespace rawfax::platform {
namespace {

// Passes find, load, lock and free to the Windows resource calls and counts loads per table id for
// the test controls. Load and free receive a handle but no id, so find records each table's HRSRC
// and load its HGLOBAL, and the id is looked up from those. A table must be found through this
// code before its load can count under its id.
constexpr int kTableCount = 6;

std::atomic<int> hiddenResource{0};
std::atomic<int> loadedCount[kTableCount + 1];
std::atomic<int> loadCalls[kTableCount + 1];
// What each table's find and load returned, so that a load and a free can be
// counted against their id; the system hands out the same values every time.
std::atomic<HRSRC> foundHandles[kTableCount + 1];
std::atomic<HGLOBAL> loadedHandles[kTableCount + 1];

HMODULE AsModule(ModuleHandle module) {
    return reinterpret_cast<HMODULE>(const_cast<void*>(module));
}

// Returns the id whose recorded handle matches, or 0 when none does. Entries not yet filled are
// null, so a null handle could match one; both callers turn null away first.
template <typename Handle>
int IdOf(const std::atomic<Handle> (&handles)[kTableCount + 1], Handle handle) {
    for (int id = 1; id <= kTableCount; ++id)
        if (handles[id].load(std::memory_order_relaxed) == handle) return id;
    return 0;
}

}  // namespace

ResourceHandle PlatformFindResource(ModuleHandle module, int id, int type) {
    // FindResourceA takes a null module to mean the program's executable, so null stops here.
    if (module == nullptr || id == hiddenResource.load(std::memory_order_relaxed)) return nullptr;
    HRSRC found = FindResourceA(AsModule(module), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    // A resource of another type may share an id from 1 to 6; recording its handle would count its
    // loads as the table's.
    if (found != nullptr && type == kFaxTableResourceType && id >= 1 && id <= kTableCount)
        foundHandles[id].store(found, std::memory_order_relaxed);
    return found;
}

ResourceHandle PlatformLoadResource(ModuleHandle module, ResourceHandle found) {
    if (module == nullptr || found == nullptr) return nullptr;
    HRSRC resource = static_cast<HRSRC>(const_cast<void*>(found));
    HGLOBAL loaded = LoadResource(AsModule(module), resource);
    if (loaded == nullptr) return nullptr;
    const int id = IdOf(foundHandles, resource);
    // PlatformFreeResource depends on this: for id 3 it finds the handle at index 3 and lowers
    // loadedCount[3].
    loadedHandles[id].store(loaded, std::memory_order_relaxed);
    loadedCount[id].fetch_add(1, std::memory_order_relaxed);
    loadCalls[id].fetch_add(1, std::memory_order_relaxed);
    return loaded;
}

const unsigned char* PlatformLockResource(ResourceHandle loaded) {
    if (loaded == nullptr) return nullptr;
    return static_cast<const unsigned char*>(LockResource(static_cast<HGLOBAL>(const_cast<void*>(loaded))));
}

void PlatformFreeResource(ResourceHandle loaded) {
    if (loaded == nullptr) return;
    HGLOBAL handle = static_cast<HGLOBAL>(const_cast<void*>(loaded));
    loadedCount[IdOf(loadedHandles, handle)].fetch_sub(1, std::memory_order_relaxed);
    FreeResource(handle);
}

void PlatformControlHideResource(int id) { hiddenResource.store(id, std::memory_order_relaxed); }

int PlatformControlLoadedResources(int id) {
    return id >= 1 && id <= kTableCount ? loadedCount[id].load(std::memory_order_relaxed) : 0;
}

int PlatformControlResourceLoads(int id) {
    return id >= 1 && id <= kTableCount ? loadCalls[id].load(std::memory_order_relaxed) : 0;
}

}  // namespace rawfax::platform
