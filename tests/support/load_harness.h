// Drives the loaders as a host would: a file opened through the kernel, a
// bitmap, and a row callback that keeps every row.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rawfax/rawfax.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {

// The kernel's live blocks less the module's thread records: what a load or
// a save leaves behind, whatever threads the system starts meanwhile (each
// of which the loader gives a record on Windows).
int64_t LiveBlocksBesideThreadRecords();

struct LoadOutcome {
    int32_t result = 0;
    Image image;                     // the rows delivered, in order
    std::vector<int32_t> rowCounts;  // the row count of every callback
    HostBitmap bitmap{};
    RawFaxLoadReport report{};       // Q_LoadRawFaxEx's, when `framed`
};

struct RawLoad {
    int32_t format = FORMAT_FAX_G3_1D;
    int32_t width = 0;
    int32_t height = 0;
    int32_t flags = 0;
    int32_t dataOffset = 0;
    int32_t bufferSize = 4096;
    // Through Q_LoadRawFaxEx with these options (null options: its default
    // framing) rather than Q_LoadRawFax.
    bool framed = false;
    const RawFaxOptions* options = nullptr;
    // Set: through Q_LoadRawFaxMapped, filling this map.
    RawFaxRowMap* map = nullptr;
    // Set: the framed load fills this report instead of the outcome's.
    RawFaxLoadReport* report = nullptr;
    // Called for each callback before the rows are kept; its result is the
    // callback's (1 to go on).
    std::function<int32_t(int32_t callIndex)> onRow;
};

// Loads `bytes` (written to a temporary file) through Q_LoadRawFax.
LoadOutcome LoadRaw(const std::vector<uint8_t>& bytes, const RawLoad& how);
// Loads the file at `path` through Q_LoadRawFax.
LoadOutcome LoadRawFile(const std::string& path, const RawLoad& how);

}  // namespace rawfax::test
