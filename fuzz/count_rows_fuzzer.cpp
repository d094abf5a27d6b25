// Q_CountRawFaxRows over arbitrary data, as a host that does not know the
// height uses it: count, then load that many rows. The header is the raw
// load target's (choice, width, an unused height byte, buffer size), so
// the two share their seeds.
#include <unistd.h>

#include <cstdlib>

#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"

namespace {

constexpr int32_t kBufferSizes[] = {4096, 1, 17, 1024, 0, -8, 65536, 3000};

int32_t Count(int32_t file, const RawFaxInfo& info, int32_t bufferSize, int32_t& rows) {
    FilterLoadRequest request{};
    request.bufferSize = bufferSize;
    rows = -1;
    return Q_CountRawFaxRows(&request, file, &info, &rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::fuzz;
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const int32_t format = FormatFromChoice(choice);
    const int32_t flags = ((choice >> 2) & 1 ? RAWFAX_LSB_FIRST : 0) | ((choice >> 3) & 1 ? RAWFAX_INVERTED : 0);
    const int32_t width = 1 + in.Short() % 5000;
    in.Byte();
    const int32_t bufferSize = kBufferSizes[in.Byte() % 8];

    const int32_t file = OpenMemoryFile(in.rest(), in.restSize());
    if (file < 0) return 0;
    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();

    RawFaxInfo info{format, width, 0, 1, 200, 100, 0, flags};
    int32_t rows = 0;
    const int32_t result = Count(file, info, bufferSize, rows);
    if (result != FAX_OK && result != FAX_ERR_NO_MEMORY) std::abort();
    if (rawfax::host::KernelControlLiveBlocks() != liveBefore) std::abort();
    if (result != FAX_OK) {
        ::close(file);
        return 0;
    }
    // Every row takes at least one bit of the data: more rows are invented.
    if (rows < 0 || static_cast<uint64_t>(rows) > uint64_t{in.restSize()} * 8) std::abort();

    // A stated height above the count changes nothing; the count as the
    // height is the count again.
    for (const int32_t height : {1000000, rows}) {
        if (height == 0) continue;
        info.height = height;
        int32_t again = 0;
        if (Count(file, info, bufferSize, again) != FAX_OK || again != rows) std::abort();
    }

    // Loading the counted rows decodes them all and succeeds.
    if (rows > 0 && int64_t{rows} * width <= (int64_t{1} << 24)) {
        info.height = rows;
        HostBitmap bitmap = BitmapFor(width, rows);
        FilterLoadRequest request{};
        request.bufferSize = bufferSize;
        RowCollector collected;
        collected.width = width;
        collected.stride = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
        collected.rowsExpected = rows;
        const int32_t loaded = Q_LoadRawFax(&request, file, &info, &bitmap, CollectRows, 1,
                                            reinterpret_cast<intptr_t>(&collected));
        if (loaded != FAX_OK && loaded != FAX_ERR_NO_MEMORY) std::abort();
        CheckLoadEnded(loaded, collected, liveBefore);
    }
    ::close(file);
    return 0;
}
