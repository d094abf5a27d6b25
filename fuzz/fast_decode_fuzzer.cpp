// The decoder's fast path against its byte-wise path: the same stream loaded
// both ways must give the same result, the same rows and the same kernel
// calls (reads, allocations, yields), in a raw load or a load of strips,
// through the framed loaders the same report too, and the same row count.
// Streams are the input as it is, or the input's raster coded by the encoder
// and then damaged at a few chosen bits, so that most rows are valid enough
// for the fast path to take them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/fast_decode_tables.h"
#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/reframe.h"

namespace {

using namespace rawfax::fuzz;

constexpr int32_t kBufferSizes[] = {4096, 1, 17, 1024, 9, 65536, 3000, 100};

// The page's rows: the input's bytes over and over.
std::vector<uint8_t> Raster(const uint8_t* raster, size_t rasterSize, int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>((width + 7) / 8) * height, 0);
    for (size_t i = 0; i < pixels.size() && rasterSize > 0; ++i) pixels[i] = raster[i % rasterSize];
    return pixels;
}

// The raster coded in `format`; empty when the encoder refuses it.
std::vector<uint8_t> Encode(const uint8_t* raster, size_t rasterSize, int32_t format, int32_t width, int32_t height,
                            bool lsbFirst) {
    const int32_t bpr = (width + 7) / 8;
    PixelSource source;
    source.bitmap = BitmapFor(width, height);
    source.bitmap.colors[0] = FaxRgbQuad{255, 255, 255, 0};
    source.pixels = Raster(raster, rasterSize, width, height);
    source.row.assign(static_cast<size_t>(bpr) + 8, 0);
    const int32_t out = CreateMemoryFile();
    if (out < 0) return {};
    FilterSaveRequest save{};
    save.saveStart = LendSourceStart;
    save.saveRow = LendSourceRow;
    save.saveEnd = EndSourceLoan;
    int32_t written = -1;
    const int32_t saved = Q_SaveRawFax(&save, out, &source.bitmap, 1, format, 0, reinterpret_cast<intptr_t>(&source),
                                       0, &written, lsbFirst ? SAVEFAX_LSB_FIRST : 0, nullptr, 0);
    std::vector<uint8_t> coded = saved == FAX_OK ? ReadBackFile(out) : std::vector<uint8_t>{};
    ::close(out);
    return coded;
}

struct Outcome {
    int32_t result = 0;
    int64_t rowsDelivered = 0;
    std::vector<uint8_t> pixels;
    std::vector<rawfax::host::KernelCall> calls;
};

bool operator==(const rawfax::host::KernelCall& a, const rawfax::host::KernelCall& b) {
    return a.service == b.service && a.argument == b.argument && a.result == b.result;
}

struct Load {
    int32_t file;
    RawFaxInfo info;
    int32_t bufferSize;
    bool strips;
    uint32_t rowsPerStrip = 0;
    std::vector<uint32_t> offsets, counts;
    uint8_t framing;  // 0: the framing a TIFF file of the scheme has
    bool reframed = false;  // coded without EOLs (mixed lines: K = 4)
};

// What a framed load adds to a plain one's outcome.
struct FramedOutcome {
    Outcome rows;
    RawFaxLoadReport report{};
};

// The options of a framed load, as the load's framing byte chooses them.
RawFaxOptions FramedOptions(const Load& load) {
    RawFaxOptions options{sizeof(RawFaxOptions), RAWFAXOPT_GO_ON, 0, 0};
    const uint8_t f = load.framing;
    if (load.info.format != FORMAT_FAX_G4 && (f & 1) == 0) options.flags |= RAWFAXOPT_END_OF_LINE;
    if ((f & 2) != 0) options.flags |= RAWFAXOPT_UNTAGGED;
    if ((f & 4) != 0) options.flags |= RAWFAXOPT_BYTE_ALIGN;
    if ((f & 8) != 0 && !load.strips) options.flags |= RAWFAXOPT_TO_END;
    if (load.reframed && load.info.format == FORMAT_FAX_G3_2D) {
        options.flags |= RAWFAXOPT_USE_K;
        options.k = 4;
    }
    options.damagedRowsBeforeError = (f >> 4) & 1;
    return options;
}

// The load, in strips or raw, through the plain loaders or (framed) through
// the framed ones with their report.
FramedOutcome Run(const Load& load, bool fast, bool framed) {
    rawfax::SetFastDecodingOff(!fast);
    const int32_t width = load.info.width, height = load.info.height;
    HostBitmap bitmap = BitmapFor(width, height);
    FilterLoadRequest request{};
    request.bufferSize = load.bufferSize;
    RowCollector rows;
    rows.width = width;
    rows.stride = bitmap.bytesPerRow;
    rows.rowsExpected = height;
    rows.keep = true;
    const RawFaxOptions options = FramedOptions(load);
    // To the end, a height of 0 leaves the rows to the data.
    if (framed && (options.flags & RAWFAXOPT_TO_END) != 0 && height == 0) rows.rowsExpected = INT64_MAX;
    FaxTileLayout layout{static_cast<uint32_t>(width), load.rowsPerStrip, load.offsets.data(), load.counts.data()};
    const intptr_t user = reinterpret_cast<intptr_t>(&rows);
    FramedOutcome o;
    o.report.size = sizeof o.report;
    int32_t& result = o.rows.result;
    rawfax::host::KernelControlStartLog();
    if (framed && load.strips)
        result = Q_LoadTiledFaxEx(&request, load.file, &load.info, &layout, &options, &o.report, &bitmap, CollectRows,
                                  1, user);
    else if (framed)
        result = Q_LoadRawFaxEx(&request, load.file, &load.info, &options, &o.report, &bitmap, CollectRows, 1, user);
    else if (load.strips)
        result = Q_LoadTiledFax(&request, load.file, &load.info, &layout, &bitmap, CollectRows, 1, user);
    else
        result = Q_LoadRawFax(&request, load.file, &load.info, &bitmap, CollectRows, 1, user);
    o.rows.calls = rawfax::host::KernelControlTakeLog();
    rawfax::host::KernelControlReset();
    rawfax::SetFastDecodingOff(false);
    o.rows.rowsDelivered = rows.rowsDelivered;
    o.rows.pixels = std::move(rows.pixels);
    return o;
}

// The same result, rows and kernel calls.
bool Same(const Outcome& a, const Outcome& b) {
    if (a.result != b.result || a.rowsDelivered != b.rowsDelivered || a.pixels != b.pixels ||
        a.calls.size() != b.calls.size())
        return false;
    for (size_t i = 0; i < a.calls.size(); ++i)
        if (!(a.calls[i] == b.calls[i])) return false;
    return true;
}

// Every field, whatever the record holds (its fields are all 32-bit: no padding).
bool SameReport(const RawFaxLoadReport& a, const RawFaxLoadReport& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The row count of the raw stream, with no height given.
Outcome Count(const Load& load, bool fast) {
    rawfax::SetFastDecodingOff(!fast);
    FilterLoadRequest request{};
    request.bufferSize = load.bufferSize;
    Outcome o;
    int32_t rows = -1;
    rawfax::host::KernelControlStartLog();
    o.result = Q_CountRawFaxRows(&request, load.file, &load.info, &rows);
    o.calls = rawfax::host::KernelControlTakeLog();
    rawfax::host::KernelControlReset();
    rawfax::SetFastDecodingOff(false);
    o.rowsDelivered = rows;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const int32_t format = FormatFromChoice(choice);
    const bool lsbFirst = (choice >> 2) & 1;
    const bool strips = (choice >> 5) & 1;
    const bool encodeFirst = (choice >> 6) & 1;
    const int32_t width = 1 + in.Short() % ((choice & 0x80) ? 6000 : 1800);
    const int32_t height = in.Byte() % 80;
    const uint8_t bufferChoice = in.Byte();
    const int32_t bufferSize = kBufferSizes[bufferChoice % 8];
    // The byte's other bits choose the framing of the framed loads.
    const uint8_t framing = bufferChoice >> 3;

    std::vector<uint8_t> coded;
    bool reframed = false;
    if (encodeFirst) {
        // A few bits to flip, whether a Group 3 stream framed without EOLs
        // has its EOLs taken out first, then the raster.
        const uint8_t damage = in.Byte();
        const int flips = damage % 4;
        std::vector<uint32_t> at;
        for (int k = 0; k < flips; ++k) at.push_back(in.Word());
        if ((damage & 4) != 0 && (framing & 1) != 0 && format != FORMAT_FAX_G4) {
            // Coded in the framing without EOLs the framed loads read.
            rawfax::test::Reframing how;
            how.lsbFirst = lsbFirst;
            how.k = format == FORMAT_FAX_G3_2D ? 4 : 0;
            how.tagged = (framing & 2) == 0;
            how.alignBytes = (framing & 4) != 0 ? 1 : 0;
            const std::vector<uint8_t> raster = Raster(in.rest(), in.restSize(), width, height);
            coded = rawfax::test::CodeWithoutEols(raster.data(), width, height, static_cast<size_t>((width + 7) / 8),
                                                  how);
            reframed = true;
        } else {
            coded = Encode(in.rest(), in.restSize(), format, width, height, lsbFirst);
        }
        for (uint32_t bit : at)
            if (!coded.empty()) coded[(bit >> 3) % coded.size()] ^= static_cast<uint8_t>(1u << (bit & 7));
    } else {
        coded.assign(in.rest(), in.rest() + in.restSize());
    }

    Load load;
    load.file = OpenMemoryFile(coded.data(), coded.size());
    if (load.file < 0) return 0;
    load.info = RawFaxInfo{format, width, height, 1, 0, 0, 0, lsbFirst ? RAWFAX_LSB_FIRST : 0};
    load.bufferSize = bufferSize;
    load.framing = framing;
    load.reframed = reframed;
    load.strips = strips;
    if (strips) {
        // Two strips splitting the data where the choice says; the second
        // strip's stream starts wherever that is.
        load.rowsPerStrip = static_cast<uint32_t>(height / 2 + 1);
        const uint32_t split = static_cast<uint32_t>(coded.size() * (choice & 0x1F) / 31);
        load.offsets = {0, split};
        load.counts = {split, static_cast<uint32_t>(coded.size() - split)};
    }

    const Outcome slow = Run(load, false, false).rows;
    const Outcome fast = Run(load, true, false).rows;
    const FramedOutcome slowFramed = Run(load, false, true);
    const FramedOutcome fastFramed = Run(load, true, true);
    const Outcome slowCount = Count(load, false);
    const Outcome fastCount = Count(load, true);
    ::close(load.file);
    if (!Same(slowCount, fastCount) || !Same(slow, fast) || !Same(slowFramed.rows, fastFramed.rows) ||
        !SameReport(slowFramed.report, fastFramed.report))
        std::abort();
    return 0;
}
