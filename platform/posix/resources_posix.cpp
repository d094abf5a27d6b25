// Module resources served from the tables compiled into the library.
#include <atomic>

#include "platform/platform.h"
#include "platform/platform_control.h"
#include "platform/resource_directory.h"

namespace rawfax::platform {
namespace {

// Serves find, load, lock and free from the static kModuleResources array and counts loads for the
// test controls. A handle here is the address of a ResourceEntry: find returns it, load passes the
// same pointer on, and lock reads the data pointer out of it. Nothing is copied or released, so
// load and free only move the counters.
std::atomic<int> hiddenResource{0};
std::atomic<int> loadedCount[7];
std::atomic<int> loadCalls[7];

// Ids outside 1 to 6 share index 0, which keeps the array access in bounds; the controls report 0
// for those ids.
int CountIndex(const ResourceEntry* entry) {
    return entry->id >= 1 && entry->id <= 6 ? entry->id : 0;
}

}  // namespace

ResourceHandle PlatformFindResource(ModuleHandle module, int id, int type) {
    if (module != PlatformThisModule()) return nullptr;
    if (id == hiddenResource.load(std::memory_order_relaxed)) return nullptr;
    for (int i = 0; i < kModuleResourceCount; ++i) {
        const ResourceEntry& entry = kModuleResources[i];
        if (entry.id == id && entry.type == type) return &entry;
    }
    return nullptr;
}

ResourceHandle PlatformLoadResource(ModuleHandle module, ResourceHandle found) {
    if (module != PlatformThisModule() || found == nullptr) return nullptr;
    const auto* entry = static_cast<const ResourceEntry*>(found);
    loadedCount[CountIndex(entry)].fetch_add(1, std::memory_order_relaxed);
    // Unlike loadedCount, this never goes down: two loads and one free leave loadedCount at 1 and
    // loadCalls at 2.
    loadCalls[CountIndex(entry)].fetch_add(1, std::memory_order_relaxed);
    return entry;
}

const unsigned char* PlatformLockResource(ResourceHandle loaded) {
    if (loaded == nullptr) return nullptr;
    return static_cast<const ResourceEntry*>(loaded)->data;
}

void PlatformFreeResource(ResourceHandle loaded) {
    if (loaded == nullptr) return;
    const auto* entry = static_cast<const ResourceEntry*>(loaded);
    loadedCount[CountIndex(entry)].fetch_sub(1, std::memory_order_relaxed);
}

void PlatformControlHideResource(int id) { hiddenResource.store(id, std::memory_order_relaxed); }

int PlatformControlLoadedResources(int id) {
    return id >= 1 && id <= 6 ? loadedCount[id].load(std::memory_order_relaxed) : 0;
}

int PlatformControlResourceLoads(int id) {
    return id >= 1 && id <= 6 ? loadCalls[id].load(std::memory_order_relaxed) : 0;
}

}  // namespace rawfax::platform
