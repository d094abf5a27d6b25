// Q_LoadTiledFax over arbitrary data with a small layout built from the
// first bytes: tile size, bitmap size, and per-tile offsets and byte counts
// that may lie.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::fuzz;
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const int32_t format = FormatFromChoice(choice);
    const int32_t flags = ((choice >> 2) & 1) ? RAWFAX_LSB_FIRST : 0;
    // Tile widths are mostly whole bytes; now and then anything, 0 included.
    const uint8_t tw = in.Byte();
    const uint32_t tileWidth = (choice & 0x80) ? tw : 8u * (1 + tw % 64);
    const uint32_t tileHeight = (choice & 0x40) ? in.Byte() : 1 + in.Byte() % 32;
    const int32_t width = 1 + in.Short() % 1100;
    const int32_t height = in.Byte();
    const int32_t dataOffset = in.Byte();
    const uint32_t across = tileWidth == 0 ? 0 : (static_cast<uint32_t>(width) + tileWidth - 1) / tileWidth;
    const uint32_t down = tileHeight == 0 ? 0 : (static_cast<uint32_t>(height) + tileHeight - 1) / tileHeight;
    const uint64_t tiles = uint64_t{across} * down;
    if (tiles > 4096) return 0;

    // Offsets and counts: each from two bytes of the input, so they point
    // anywhere in (or past) the data.
    std::vector<uint32_t> offsets(tiles + 1), counts(tiles + 1);
    for (uint64_t t = 0; t < tiles; ++t) {
        offsets[t] = in.Short();
        const uint16_t c = in.Short();
        counts[t] = c == 0xFFFF ? 0xFFFFFFFFu : c;
    }
    const int32_t file = OpenMemoryFile(in.rest(), in.restSize());
    if (file < 0) return 0;
    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();

    RawFaxInfo info{format, width, height, 1, 0, 0, dataOffset, flags};
    FaxTileLayout layout{tileWidth, tileHeight, offsets.data(), counts.data()};
    HostBitmap bitmap = BitmapFor(width, height);
    FilterLoadRequest request{};
    request.bufferSize = 2048;
    RowCollector rows;
    rows.width = across == 1 ? static_cast<int32_t>(tileWidth) : width;
    rows.stride = across == 1 ? static_cast<int32_t>((tileWidth + 7) / 8) : bitmap.bytesPerRow;
    rows.rowsExpected = height;
    rows.checkPadding = across == 1;
    const int32_t result = Q_LoadTiledFax(&request, file, &info, &layout, &bitmap, CollectRows, 1,
                                          reinterpret_cast<intptr_t>(&rows));
    ::close(file);
    CheckLoadEnded(result, rows, liveBefore);
    return 0;
}
