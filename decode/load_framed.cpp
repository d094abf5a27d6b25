// Q_LoadRawFaxEx and Q_LoadTiledFaxEx: the loaders for streams in other
// framings, with a report of what the load did.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decode/byte_source.h"
#include "decode/framed_rows.h"
#include "decode/load_common.h"
#include "decode/recovery.h"
#include "module/decode_tables.h"
#include "rawfax/host_kernel.h"

using namespace rawfax;

namespace {

constexpr uint32_t kKnownOptionFlags = RAWFAXOPT_USE_K | RAWFAXOPT_END_OF_LINE | RAWFAXOPT_BYTE_ALIGN |
                                       RAWFAXOPT_WORD_ALIGN | RAWFAXOPT_TO_END | RAWFAXOPT_GO_ON |
                                       RAWFAXOPT_UNTAGGED | RAWFAXOPT_RECOVER | RAWFAXOPT_CONCEAL_REPEAT;
// A framed stream always has a budget, so that the bytes it reads are counted.
constexpr int32_t kUnlimitedBudget = INT32_MAX;

// The options a load works with: the caller's, or the framing the format
// implies. False for a record that cannot be read or asks for what is unknown.
bool TakeOptions(const RawFaxOptions* given, const RawFaxInfo& info, RawFaxOptions& options) {
    options = RawFaxOptions{sizeof(RawFaxOptions), 0, 0, 0};
    if (given == nullptr) {
        if (SchemeForFormat(info.format).scheme == SCHEME_GROUP3) options.flags = RAWFAXOPT_END_OF_LINE;
        return true;
    }
    if (given->size < offsetof(RawFaxOptions, k)) return false;
    std::memcpy(&options, given, std::min<size_t>(given->size, sizeof options));
    options.size = sizeof options;
    return (options.flags & ~kKnownOptionFlags) == 0 && options.damagedRowsBeforeError >= 0;
}

// The description with the coding that the options choose.
RawFaxInfo CodedDescription(const RawFaxInfo& info, const RawFaxOptions& options) {
    RawFaxInfo coded = info;
    if ((options.flags & RAWFAXOPT_USE_K) != 0)
        coded.format = options.k < 0 ? FORMAT_FAX_G4 : options.k == 0 ? FORMAT_FAX_G3_1D : FORMAT_FAX_G3_2D;
    return coded;
}

FramedStream FramingFor(const RawFaxInfo& coded, const RawFaxOptions& options) {
    FramedStream s;
    const FaxScheme scheme = SchemeForFormat(coded.format);
    s.k = scheme.scheme == SCHEME_GROUP4 ? -1 : (scheme.t4Options & 1) != 0 ? 1 : 0;
    s.alignBytes = (options.flags & RAWFAXOPT_WORD_ALIGN) != 0   ? 2
                   : (options.flags & RAWFAXOPT_BYTE_ALIGN) != 0 ? 1
                                                                 : 0;
    s.endOfLine = (options.flags & RAWFAXOPT_END_OF_LINE) != 0;
    s.damagedRowsAllowed = options.damagedRowsBeforeError;
    if (s.k > 0 && (options.flags & RAWFAXOPT_UNTAGGED) != 0)
        s.untaggedPeriod = (options.flags & RAWFAXOPT_USE_K) != 0 ? options.k : 2;
    return s;
}

// What the load finds, row by row.
struct Tally {
    RawFaxLoadReport report{sizeof(RawFaxLoadReport), 0, 0, -1, FAX_OK, 0, 0, 0};

    void Damage(int64_t row, int32_t cause) {
        if (report.firstDamagedRow < 0 || row < report.firstDamagedRow) {
            report.firstDamagedRow = static_cast<int32_t>(row);
            report.damage = cause;
        }
    }
    void AddBytes(uint32_t bytes) {
        const uint64_t sum = uint64_t{report.codedBytesUsed} + bytes;
        report.codedBytesUsed = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    }
};

void WriteReport(RawFaxLoadReport* out, Tally& tally) {
    if (out == nullptr || out->size < sizeof(uint32_t)) return;
    RawFaxLoadReport& r = tally.report;
    r.damagedRows = r.rowsDelivered - r.rowsClean;
    const uint32_t size = out->size;
    std::memcpy(out, &r, std::min<size_t>(size, sizeof r));
    out->size = size;
}

// What one row of a stream came to, for the loaders: whether a row was
// delivered decoded (or blank), and whether the stream has ended.
struct RowStep {
    bool haveRow;   // `row` holds a row to deliver (it may be damaged)
    bool clean;     // it decoded without fault
    int32_t cause;  // its damage, FAX_OK when clean or when no row came
    bool stop;      // nothing more comes from this stream
    int32_t failure;  // FAX_OK, or the result that ends the load
    uint8_t mark = RAWFAXROW_CLEAN;  // what became of the row (RAWFAXROW_*)
};

RowStep Step(FramedStream& s, FaxCodingParams& params, FaxDecodeState* state, uint8_t* row,
             int32_t bytesPerRow, bool goOn) {
    const FramedRow got = DecodeFramedRow(s, params, state, row, bytesPerRow);
    switch (got.end) {
        case RowEnd::Clean:
            return {true, true, FAX_OK, false, FAX_OK};
        case RowEnd::Damaged:
            return {true, false, got.cause, false, FAX_OK, got.mark != 0 ? got.mark : uint8_t{RAWFAXROW_PASSED}};
        case RowEnd::Broken:
            if (got.cause == FAX_ERR_NO_MEMORY || (got.cause == FAX_ERR_BAD_CODE && !goOn))
                return {false, false, got.cause, true, got.cause, RAWFAXROW_MISSING};
            // What a broken line painted cannot be trusted: the row is blank.
            return {false, false, got.cause, true, FAX_OK, RAWFAXROW_MISSING};
        case RowEnd::DataEnd:
        case RowEnd::EndCode:
            break;
    }
    return {false, false, FAX_OK, true, FAX_OK, RAWFAXROW_MISSING};
}

// The rows a load has seen, for the caller's map and for concealment.
struct RowKeeper {
    RawFaxRowMap* map = nullptr;
    bool repeat = false;        // damaged rows repeat the last clean one
    uint8_t* lastClean = nullptr;
    bool haveClean = false;
    int32_t bytes = 0;

    // False when the last clean row cannot be kept.
    bool Begin(RawFaxRowMap* rowMap, bool repeatRows, int32_t bytesPerRow) {
        map = rowMap;
        repeat = repeatRows;
        bytes = bytesPerRow;
        if (!repeat) return true;
        lastClean = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(bytesPerRow) + 1));
        return lastClean != nullptr;
    }
    void End() { KernelFree(lastClean); }

    // Conceals `row` as its mark asks, and gives the mark it ends with.
    uint8_t Keep(uint8_t* row, uint8_t mark, bool broken) {
        if (mark == RAWFAXROW_CLEAN) {
            if (repeat) {
                std::memcpy(lastClean, row, static_cast<size_t>(bytes));
                haveClean = true;
            }
            return mark;
        }
        const bool lost = mark == RAWFAXROW_PASSED || mark == RAWFAXROW_CONCEALED || broken;
        if (!repeat || !lost) return mark;
        if (haveClean) std::memcpy(row, lastClean, static_cast<size_t>(bytes));
        else std::memset(row, 0, static_cast<size_t>(bytes));
        return RAWFAXROW_CONCEALED;
    }
    static void Mark(RawFaxRowMap* m, int64_t y, uint8_t mark) {
        if (m != nullptr && y >= 0 && y < m->length && mark > m->rows[y]) m->rows[y] = mark;
    }
};

bool MapUsable(const RawFaxRowMap* map) {
    return map == nullptr || (map->size >= sizeof(RawFaxRowMap) && (map->rows != nullptr || map->length == 0));
}

void ClearMap(RawFaxRowMap* map) {
    if (map != nullptr && map->length > 0) std::memset(map->rows, 0, map->length);
}

}  // namespace

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_LoadRawFaxEx(const FilterLoadRequest* request, int32_t file,
                                             const RawFaxInfo* info, const RawFaxOptions* options,
                                             RawFaxLoadReport* report, HostBitmap* bitmap,
                                             RowCallback rowCallback, int32_t bitsPerPixel,
                                             intptr_t userData) {
    return Q_LoadRawFaxMapped(request, file, info, options, report, nullptr, bitmap, rowCallback, bitsPerPixel,
                              userData);
}

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_LoadRawFaxMapped(const FilterLoadRequest* request, int32_t file,
                                                 const RawFaxInfo* info, const RawFaxOptions* options,
                                                 RawFaxLoadReport* report, RawFaxRowMap* map,
                                                 HostBitmap* bitmap, RowCallback rowCallback,
                                                 int32_t bitsPerPixel, intptr_t userData) {
    if (bitsPerPixel != 1) return FAX_ERR_PARAMETER;
    if (request == nullptr || info == nullptr || bitmap == nullptr || rowCallback == nullptr || !MapUsable(map))
        return FAX_ERR_PARAMETER;
    RawFaxOptions o;
    if (!TakeOptions(options, *info, o)) return FAX_ERR_PARAMETER;
    const RawFaxInfo coded = CodedDescription(*info, o);
    if (CheckLoadGeometry(coded) != FAX_OK) return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;

    const bool toEnd = (o.flags & RAWFAXOPT_TO_END) != 0;
    const bool goOn = (o.flags & RAWFAXOPT_GO_ON) != 0;
    FaxCodingParams params = LoadParamsFor(coded);
    UseFraming(params);
    DescribeLoadedBitmap(*bitmap, coded);

    Tally tally;
    RawLoadStream load;
    load.record = record;
    const int32_t bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(coded.width) + 7) / 8);
    ClearMap(map);
    RowKeeper keeper;
    Recovery recovery;
    int32_t result = keeper.Begin(map, (o.flags & RAWFAXOPT_CONCEAL_REPEAT) != 0, bytesPerRow)
                         ? OpenRawLoad(load, *request, file, coded, params)
                         : FAX_ERR_NO_MEMORY;
    if (result == FAX_OK) {
        record->readBudget = kUnlimitedBudget;
        FramedStream stream = FramingFor(coded, o);
        BeginFramedStream(stream, kUnlimitedBudget);
        if ((o.flags & RAWFAXOPT_RECOVER) != 0) {
            BeginRecovery(recovery, coded.width);
            stream.recovery = &recovery;
        }
        uint8_t* row = load.row;
        const int32_t limit = toEnd && coded.height == 0 ? INT32_MAX : coded.height;
        bool ended = false;
        for (int32_t y = 0; y < limit; ++y) {
            uint8_t mark = RAWFAXROW_MISSING;
            if (ended) {
                std::memset(row, 0, static_cast<size_t>(bytesPerRow));
            } else {
                const RowStep step = Step(stream, params, load.state, row, bytesPerRow, goOn);
                if (step.failure != FAX_OK) {
                    tally.Damage(y, step.failure);
                    result = step.failure;
                    break;
                }
                if (!step.haveRow) {
                    // A broken row, or the end of the stream between rows: a
                    // whole image when no height is given, else one that falls
                    // short of its height.
                    if (step.cause != FAX_OK) tally.Damage(y, step.cause);
                    else if (!toEnd) tally.Damage(y, FAX_ERR_DATA_END);
                    if (toEnd) break;
                    std::memset(row, 0, static_cast<size_t>(bytesPerRow));
                    mark = keeper.Keep(row, RAWFAXROW_MISSING, step.cause != FAX_OK);
                    ended = true;
                } else {
                    if (step.clean) ++tally.report.rowsClean;
                    else tally.Damage(y, step.cause);
                    mark = keeper.Keep(row, step.mark, false);
                    ended = step.stop;
                }
            }
            RowKeeper::Mark(map, y, mark);
            YieldToHost();
            const int32_t delivered = rowCallback(bitmap, row, 1, userData);
            if (delivered != FAX_OK) {
                result = delivered;
                break;
            }
            ++tally.report.rowsDelivered;
        }
        tally.report.endCodeFound = stream.endCode ? 1 : 0;
        tally.AddBytes(FramedBytesUsed(stream, params));
    }
    result = ReadOutcome(load, file, result);
    EndRecovery(recovery);
    keeper.End();
    CloseRawLoad(load);
    WriteReport(report, tally);
    return result;
}

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_LoadTiledFaxEx(const FilterLoadRequest* request, int32_t file,
                                               const RawFaxInfo* info, const FaxTileLayout* layout,
                                               const RawFaxOptions* options, RawFaxLoadReport* report,
                                               HostBitmap* bitmap, RowCallback rowCallback,
                                               int32_t bitsPerPixel, intptr_t userData) {
    return Q_LoadTiledFaxMapped(request, file, info, layout, options, report, nullptr, bitmap, rowCallback,
                                bitsPerPixel, userData);
}

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_LoadTiledFaxMapped(const FilterLoadRequest* request, int32_t file,
                                                   const RawFaxInfo* info, const FaxTileLayout* layout,
                                                   const RawFaxOptions* options, RawFaxLoadReport* report,
                                                   RawFaxRowMap* map, HostBitmap* bitmap,
                                                   RowCallback rowCallback, int32_t bitsPerPixel,
                                                   intptr_t userData) {
    if (bitsPerPixel != 1) return FAX_ERR_PARAMETER;
    if (request == nullptr || info == nullptr || layout == nullptr || bitmap == nullptr ||
        rowCallback == nullptr || !MapUsable(map))
        return FAX_ERR_PARAMETER;
    RawFaxOptions o;
    if (!TakeOptions(options, *info, o)) return FAX_ERR_PARAMETER;
    const RawFaxInfo coded = CodedDescription(*info, o);
    if (CheckLoadGeometry(coded) != FAX_OK || CheckTileLayout(coded, *layout, *bitmap) != FAX_OK)
        return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;

    const bool goOn = (o.flags & RAWFAXOPT_GO_ON) != 0;
    const uint32_t tileWidth = layout->tileWidth;
    const uint32_t tileHeight = layout->tileHeight;
    const uint32_t tilesAcross =
        static_cast<uint32_t>((static_cast<uint64_t>(bitmap->width) + tileWidth - 1) / tileWidth);
    const uint32_t tilesDown =
        static_cast<uint32_t>((static_cast<uint64_t>(bitmap->height) + tileHeight - 1) / tileHeight);
    const int32_t bytesPerTileRow = static_cast<int32_t>((uint64_t{tileWidth} + 7) / 8);
    const int32_t bandStride = bitmap->bytesPerRow;

    Tally tally;
    ClearMap(map);
    // Only a column of single tiles has a row above to repeat.
    RowKeeper keeper;
    if (!keeper.Begin(map, (o.flags & RAWFAXOPT_CONCEAL_REPEAT) != 0 && tilesAcross == 1, bytesPerTileRow))
        return FAX_ERR_NO_MEMORY;
    Recovery recovery;
    uint8_t* band = nullptr;
    // Tiles side by side fill a band of rows before it goes out: the band,
    // and per band row 1 while every tile across has decoded it cleanly,
    // are as high as the image's rows (not the tiles' claimed height). A
    // strip's rows go out one by one, counted as they come.
    const uint32_t bandHeight = std::min<uint32_t>(tileHeight, static_cast<uint32_t>(std::max(bitmap->height, 1)));
    uint8_t* cleanRows = nullptr;
    if (tilesAcross > 1) {
        cleanRows = static_cast<uint8_t*>(KernelAlloc(bandHeight));
        band = static_cast<uint8_t*>(
            KernelAlloc(static_cast<uint32_t>(static_cast<uint64_t>(bandStride) * bandHeight)));
        if (band == nullptr || cleanRows == nullptr) {
            KernelFree(cleanRows);
            KernelFree(band);
            keeper.End();
            return FAX_ERR_NO_MEMORY;
        }
        // Bytes of a row that no tile column covers are delivered white.
        std::memset(band, 0, static_cast<size_t>(bandStride) * bandHeight);
    }

    FaxCodingParams params = LoadParamsFor(coded);
    params.codedWidth = static_cast<int32_t>(tileWidth);
    UseFraming(params);
    DescribeLoadedBitmap(*bitmap, coded);

    RawLoadStream load;
    load.record = record;
    // A tile row may be wider than the image row.
    const uint64_t rowBytes = std::max<uint64_t>(static_cast<uint64_t>(coded.width), tileWidth) + 8;
    int32_t result = rowBytes <= UINT32_MAX
                         ? TakeLoadResources(load, *request, file, static_cast<uint32_t>(rowBytes))
                         : FAX_ERR_NO_MEMORY;
    FaxDecodeState*& state = load.state;
    uint8_t* row = load.row;
    bool allEndCodes = true;
    if (result == FAX_OK) {
        for (uint32_t b = 0; b < tilesDown && result == FAX_OK; ++b) {
            const uint64_t rowsLeft = static_cast<uint64_t>(bitmap->height) - uint64_t{b} * tileHeight;
            const int32_t bandRows = static_cast<int32_t>(rowsLeft < tileHeight ? rowsLeft : tileHeight);
            const int64_t top = int64_t{b} * tileHeight;
            if (cleanRows != nullptr) std::memset(cleanRows, 1, bandHeight);
            for (uint32_t n = 0; n < tilesAcross && result == FAX_OK; ++n) {
                const uint64_t tile = uint64_t{b} * tilesAcross + n;
                KernelSeek(file, static_cast<int32_t>(layout->tileOffsets[tile] +
                                                      static_cast<uint32_t>(coded.dataOffset)),
                           0);
                params.byteCount = 0;
                const uint32_t budget = layout->tileByteCounts[tile];
                record->readBudget = budget > static_cast<uint32_t>(kUnlimitedBudget)
                                         ? kUnlimitedBudget
                                         : static_cast<int32_t>(budget);
                result = StartDecodeStream(&params, &state);
                if (result != FAX_OK) break;
                FramedStream stream = FramingFor(coded, o);
                BeginFramedStream(stream, record->readBudget);
                if ((o.flags & RAWFAXOPT_RECOVER) != 0) {
                    BeginRecovery(recovery, static_cast<int32_t>(tileWidth));
                    stream.recovery = &recovery;
                }

                // Where this column's bytes go in the band, and how many fit.
                const int64_t column = int64_t{n} * bytesPerTileRow;
                int64_t copy = bandStride - column;
                if (copy > bytesPerTileRow) copy = bytesPerTileRow;
                // Each tile is its own stream: its damage blanks only its own rows.
                bool ended = false;
                for (int32_t j = 0; j < bandRows; ++j) {
                    bool clean = false;
                    uint8_t mark = RAWFAXROW_MISSING;
                    if (ended) {
                        std::memset(row, 0, static_cast<size_t>(bytesPerTileRow));
                    } else {
                        const RowStep step = Step(stream, params, state, row, bytesPerTileRow, goOn);
                        if (step.failure != FAX_OK) {
                            tally.Damage(top + j, step.failure);
                            result = step.failure;
                            break;
                        }
                        if (!step.haveRow) {
                            tally.Damage(top + j, step.cause != FAX_OK ? step.cause : FAX_ERR_DATA_END);
                            std::memset(row, 0, static_cast<size_t>(bytesPerTileRow));
                            mark = keeper.Keep(row, RAWFAXROW_MISSING, step.cause != FAX_OK);
                        } else {
                            if (!step.clean) tally.Damage(top + j, step.cause);
                            mark = keeper.Keep(row, step.mark, false);
                        }
                        clean = step.clean;
                        ended = step.stop;
                    }
                    RowKeeper::Mark(map, top + j, mark);
                    if (band == nullptr) {
                        const int32_t delivered = rowCallback(bitmap, row, 1, userData);
                        if (delivered != FAX_OK) {
                            result = delivered;
                            break;
                        }
                        ++tally.report.rowsDelivered;
                        if (clean) ++tally.report.rowsClean;
                    } else {
                        if (!clean) cleanRows[j] = 0;
                        if (copy > 0)
                            std::memcpy(band + static_cast<size_t>(j) * bandStride + column, row,
                                        static_cast<size_t>(copy));
                    }
                }
                EndRecovery(recovery);
                if (!stream.endCode) allEndCodes = false;
                tally.AddBytes(FramedBytesUsed(stream, params));
                if (result != FAX_OK) break;
                YieldToHost();
            }
            if (result == FAX_OK && band != nullptr) {
                const int32_t delivered = rowCallback(bitmap, band, bandRows, userData);
                if (delivered != FAX_OK) result = delivered;
                else tally.report.rowsDelivered += bandRows;
            }
            if (result == FAX_OK && cleanRows != nullptr)
                for (int32_t j = 0; j < bandRows; ++j) tally.report.rowsClean += cleanRows[j];
        }
    }
    tally.report.endCodeFound = allEndCodes && tilesDown > 0 ? 1 : 0;

    result = ReadOutcome(load, file, result);
    EndRecovery(recovery);
    keeper.End();
    CloseRawLoad(load);
    KernelFree(band);
    KernelFree(cleanRows);
    WriteReport(report, tally);
    return result;
}
