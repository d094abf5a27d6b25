/*
 * Keeps six lookup tables, loaded from the module's resources, in the calling thread's record for
 * as long as a reference count there is above zero. The first acquire loads all six or none and
 * then has the shared fast tables derived from four of them; later acquires only count.
 */
#include "decode/decode_tables.h"

#include "common/module_globals.h"
#include "common/thread_state.h"
#include "decode/fast_decode_tables.h"
#include "rawfax/rawfax.h"

namespace rawfax {
namespace {

// Pointers to members, so one loop can load or free every table by index.
struct TableSlot {
    const uint8_t* FaxThreadState::*table;
    platform::ResourceHandle FaxThreadState::*handle;
};

// Resources 1 to 6, in the order they are loaded and freed.
constexpr TableSlot kTableSlots[6] = {
    {&FaxThreadState::ModeActionTable, &FaxThreadState::ModeActionHandle},
    {&FaxThreadState::ModeStateTable, &FaxThreadState::ModeStateHandle},
    {&FaxThreadState::UncompActionTable, &FaxThreadState::UncompActionHandle},
    {&FaxThreadState::UncompStateTable, &FaxThreadState::UncompStateHandle},
    {&FaxThreadState::RunActionTable, &FaxThreadState::RunActionHandle},
    {&FaxThreadState::RunStateTable, &FaxThreadState::RunStateHandle},
};

// Clears the first `count` slots, so a partial load can be undone with the same code as a full
// one.
void FreeTables(FaxThreadState& record, int count) {
    for (int k = 0; k < count; ++k) {
        platform::PlatformFreeResource(record.*kTableSlots[k].handle);
        record.*kTableSlots[k].handle = nullptr;
        record.*kTableSlots[k].table = nullptr;
    }
}

}  // namespace

int32_t AcquireDecodeTables() {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;
    if (record->tableRefCount != 0) {
        ++record->tableRefCount;
        return FAX_OK;
    }
    // Slot k takes resource k + 1, so the order of kTableSlots must match the resource numbers.
    for (int k = 0; k < 6; ++k) {
        platform::ResourceHandle found =
            platform::PlatformFindResource(moduleHandle, k + 1, platform::kFaxTableResourceType);
        platform::ResourceHandle loaded =
            found != nullptr ? platform::PlatformLoadResource(moduleHandle, found) : nullptr;
        const unsigned char* table = platform::PlatformLockResource(loaded);
        // Stored before the check below, because FreeTables finds the handle through the record.
        // If k = 2 loads but does not lock, three slots are freed; if it does not load, two.
        record->*kTableSlots[k].handle = loaded;
        record->*kTableSlots[k].table = table;
        if (table == nullptr) {
            // A handle that loaded but would not lock is freed with the rest.
            FreeTables(*record, loaded != nullptr ? k + 1 : k);
            return FAX_ERR_NO_MEMORY;
        }
    }
    record->tableRefCount = 1;
    // Needs the tables only during the call: the derived ones are a separate copy that outlives
    // their release.
    PrepareFastDecodeTables(record->ModeActionTable, record->ModeStateTable, record->RunActionTable,
                            record->RunStateTable);
    return FAX_OK;
}

void ReleaseDecodeTables() {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return;
    if (record->tableRefCount == 1) FreeTables(*record, 6);
    // Never below 0, whatever a caller does.
    if (record->tableRefCount > 0) --record->tableRefCount;
}

void DropDecodeTables(FaxThreadState& record) {
    if (record.tableRefCount > 0) FreeTables(record, 6);
    record.tableRefCount = 0;
}

}  // namespace rawfax
