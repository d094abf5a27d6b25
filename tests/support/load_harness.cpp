/*
 * Runs one load through the module's public entry points and gathers everything it delivers in a
 * LoadOutcome. LoadRaw puts bytes into a temporary file and calls LoadRawFile, which passes a
 * Capture as user data; KeepRows finds it there and appends the rows.
 */
#include "tests/support/load_harness.h"

#include <gtest/gtest.h>

#include "host/kernel_control.h"
#include "module/module_entry.h"
#include "rawfax/host_kernel.h"

namespace rawfax::test {

int64_t LiveBlocksBesideThreadRecords() { return host::KernelControlLiveBlocks() - ListedThreadRecords(); }

namespace {

struct Capture {
    LoadOutcome* outcome;
    const RawLoad* how;
    int32_t calls;
};

int32_t KeepRows(HostBitmap* bitmap, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* c = reinterpret_cast<Capture*>(userData);
    const int32_t call = c->calls++;
    if (c->how->onRow) {
        // onRow gets the number of the call, not of the row. Any verdict but 1 goes back to the
        // loader before the rows are stored.
        const int32_t verdict = c->how->onRow(call);
        if (verdict != 1) return verdict;
    }
    const size_t bytes = static_cast<size_t>(rowCount) * c->outcome->image.bytesPerRow();
    c->outcome->image.pixels.insert(c->outcome->image.pixels.end(), rows, rows + bytes);
    // The height grows from 0, so a load that stops early shows how many rows arrived.
    c->outcome->image.height += rowCount;
    c->outcome->rowCounts.push_back(rowCount);
    (void)bitmap;
    return 1;
}

}  // namespace

LoadOutcome LoadRawFile(const std::string& path, const RawLoad& how) {
    LoadOutcome outcome;
    outcome.image.width = how.width;
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    EXPECT_GE(file, 0) << "cannot open " << path;
    RawFaxInfo info{how.format, how.width, how.height, 1, 200, 200, how.dataOffset, how.flags};
    outcome.bitmap.width = how.width;
    outcome.bitmap.height = how.height;
    outcome.bitmap.bitsPerPixel = 1;
    // Widened to 64 bits so that adding 7 to a very large width cannot overflow.
    outcome.bitmap.bytesPerRow = static_cast<int32_t>((int64_t{how.width} + 7) / 8);
    FilterLoadRequest request{};
    request.bufferSize = how.bufferSize;
    Capture capture{&outcome, &how, 0};
    outcome.report.size = sizeof outcome.report;
    RawFaxLoadReport* const report = how.report != nullptr ? how.report : &outcome.report;
    // A map takes precedence over framed, and the plain entry point receives neither options nor
    // report.
    outcome.result = how.map != nullptr
                         ? Q_LoadRawFaxMapped(&request, file, &info, how.options, report, how.map,
                                              &outcome.bitmap, KeepRows, 1, reinterpret_cast<intptr_t>(&capture))
                     : how.framed ? Q_LoadRawFaxEx(&request, file, &info, how.options, report,
                                                 &outcome.bitmap, KeepRows, 1, reinterpret_cast<intptr_t>(&capture))
                                : Q_LoadRawFax(&request, file, &info, &outcome.bitmap, KeepRows, 1,
                                               reinterpret_cast<intptr_t>(&capture));
    KernelClose(file);
    return outcome;
}

LoadOutcome LoadRaw(const std::vector<uint8_t>& bytes, const RawLoad& how) {
    // Must live until the load returns, since its destructor removes the file.
    TempFile file(bytes);
    return LoadRawFile(file.path(), how);
}

}  // namespace rawfax::test
