// Q_LoadRawFaxEx and Q_LoadTiledFaxEx: the loaders for streams in other
// framings, with a report of what the load did.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "common/sized_record.h"
#include "decode/byte_source.h"
#include "decode/decode_tables.h"
#include "decode/framed_rows.h"
#include "decode/load_common.h"
#include "decode/recovery.h"
#include "decode/tile_bands.h"
#include "rawfax/host_kernel.h"
#include "tables/bits.h"

using namespace rawfax;

namespace {

constexpr uint32_t kKnownOptionFlags = RAWFAXOPT_USE_K | RAWFAXOPT_END_OF_LINE | RAWFAXOPT_BYTE_ALIGN |
                                       RAWFAXOPT_WORD_ALIGN | RAWFAXOPT_TO_END | RAWFAXOPT_GO_ON |
                                       RAWFAXOPT_UNTAGGED | RAWFAXOPT_RECOVER | RAWFAXOPT_CONCEAL_REPEAT;
// A framed stream always has a budget, so that the bytes it reads are counted.
constexpr int32_t kUnlimitedBudget = INT32_MAX;
// The look-ahead that tells an end code from damage (a whole RTC) needs
// this many bytes in the read buffer at once.
constexpr int32_t kMinFramedBuffer = 64;

// The request with a read buffer of at least kMinFramedBuffer bytes.
FilterLoadRequest FramedRequest(const FilterLoadRequest& request) {
    FilterLoadRequest r = request;
    if (r.bufferSize > 0 && r.bufferSize < kMinFramedBuffer) r.bufferSize = kMinFramedBuffer;
    return r;
}

// The options a load works with: the caller's, or the framing the format
// implies. False for a record that cannot be read or asks for what is unknown.
bool TakeOptions(const RawFaxOptions* given, const RawFaxInfo& info, RawFaxOptions& options) {
    options = RawFaxOptions{sizeof(RawFaxOptions), 0, 0, 0};
    if (given == nullptr) {
        if (SchemeForFormat(info.format).scheme == SCHEME_GROUP3) options.flags = RAWFAXOPT_END_OF_LINE;
        return true;
    }
    if (!ReadSizedRecord(*given, options)) return false;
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

// How a delivered row came out.
// (Placed: decoded cleanly, but below damage that may have cost or made
// rows, or decoded from damaged codes before they failed.)
enum class RowKind : uint8_t { Clean, Resynced, Wide, Blank, Dependent, Placed };

// What the load finds, row by row.
struct Tally {
    RawFaxLoadReport report{};
    int32_t widthVotes = 0;  // for the majority of the lines' coded widths

    Tally() {
        report.size = sizeof report;
        report.firstDamagedRow = -1;
        report.damage = FAX_OK;
        report.lastDamagedRow = -1;
        report.endCodeRow = -1;
    }

    void Damage(int64_t row, int32_t cause) {
        if (report.firstDamagedRow < 0 || row < report.firstDamagedRow) {
            report.firstDamagedRow = static_cast<int32_t>(row);
            report.damage = cause;
        }
    }
    // A delivered row, in order.
    void Row(int64_t y, RowKind kind) {
        RawFaxLoadReport& r = report;
        if (kind == RowKind::Clean) {
            ++r.rowsClean;
            return;
        }
        switch (kind) {
            case RowKind::Resynced: ++r.resyncedRows; break;
            case RowKind::Wide: ++r.wideRows; break;
            case RowKind::Blank: ++r.blankRows; break;
            // Rows below damage, whether coded against it or placed by an
            // estimate of what it cost.
            case RowKind::Dependent:
            case RowKind::Placed: ++r.dependentRows; break;
            case RowKind::Clean: break;
        }
        Run(y);
    }
    // A row counted clean that is found damaged later; rows come in order,
    // after the last damaged one.
    void Suspect(int64_t y) {
        --report.rowsClean;
        ++report.dependentRows;
        Run(y);
    }
    void Run(int64_t y) {
        RawFaxLoadReport& r = report;
        const auto row = static_cast<int32_t>(y);
        if (r.damagedRuns == 0 || r.lastDamagedRow != row - 1) {
            if (r.damagedRuns < 4) r.runFirst[r.damagedRuns] = row;
            ++r.damagedRuns;
        }
        if (r.damagedRuns <= 4) r.runLast[r.damagedRuns - 1] = row;
        r.lastDamagedRow = row;
    }
    // A one-dimensional line's coded width, when it was seen.
    void Width(int32_t coded) {
        RawFaxLoadReport& r = report;
        // Most lines code the width that leads the vote, which lies within
        // the least and the most seen already.
        if (coded == r.lineWidth && widthVotes > 0) {
            ++widthVotes;
            return;
        }
        if (coded < 0) return;
        if (r.lineWidthMax == 0 && r.lineWidth == 0 && widthVotes == 0) r.lineWidthMin = coded;
        if (coded < r.lineWidthMin) r.lineWidthMin = coded;
        if (coded > r.lineWidthMax) r.lineWidthMax = coded;
        // The majority vote: the width most lines code, when one does.
        if (widthVotes == 0) r.lineWidth = coded;
        widthVotes += r.lineWidth == coded ? 1 : -1;
    }
    void AddBytes(uint32_t bytes) {
        const uint64_t sum = uint64_t{report.codedBytesUsed} + bytes;
        report.codedBytesUsed = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    }
};

bool ReportUsable(const RawFaxLoadReport* report) {
    return report == nullptr || report->size >= kLeastRecordSize;
}

void WriteReport(RawFaxLoadReport* out, Tally& tally) {
    if (out == nullptr) return;
    RawFaxLoadReport& r = tally.report;
    r.damagedRows = r.rowsDelivered - r.rowsClean;
    WriteSizedRecord(*out, r);
}

// What one row of a stream came to, for the loaders: whether a row was
// delivered decoded (or blank), and whether the stream has ended.
struct RowStep {
    bool haveRow;   // `row` holds a row to deliver (it may be damaged)
    bool clean;     // it decoded without fault
    int32_t cause;  // its damage, FAX_OK when clean or when no row came
    bool stop;      // nothing more comes from this stream
    int32_t failure;  // FAX_OK, or the result that ends the load
    bool twoDimensional = false;  // the row was coded against the one above
    int32_t codedWidth = -1;      // FramedRow::codedWidth
    uint8_t mark = RAWFAXROW_CLEAN;  // what became of the row (RAWFAXROW_*)
};

// Inlined into the row loops, so that the row's outcome stays in registers
// rather than going through two records in memory.
RAWFAX_FORCE_INLINE RowStep Step(FramedStream& s, FaxCodingParams& params, FaxDecodeState* state, uint8_t* row,
                                 int32_t bytesPerRow, bool goOn) {
    const FramedRow got = DecodeFramedRow(s, params, state, row, bytesPerRow);
    const bool twoD = got.twoDimensional;
    switch (got.end) {
        case RowEnd::Clean:
            return {true, true, FAX_OK, false, FAX_OK, twoD, got.codedWidth,
                    got.mark != 0 ? got.mark : uint8_t{RAWFAXROW_CLEAN}};
        case RowEnd::Flawed:
        case RowEnd::Damaged:
            // A wide line decoded whole: it is no row passed over.
            return {true, false, got.cause, false, FAX_OK, twoD, got.codedWidth,
                    got.mark != 0                                                    ? got.mark
                    : got.end == RowEnd::Flawed && got.cause == FAX_ERR_LINE_WIDTH ? uint8_t{RAWFAXROW_SPLIT}
                                                                                     : uint8_t{RAWFAXROW_PASSED}};
        case RowEnd::Broken:
            if (got.cause == FAX_ERR_NO_MEMORY || (got.cause == FAX_ERR_BAD_CODE && !goOn))
                return {false, false, got.cause, true, got.cause, twoD, -1, RAWFAXROW_MISSING};
            // What a broken line painted cannot be trusted: the row is blank.
            return {false, false, got.cause, true, FAX_OK, twoD, -1, RAWFAXROW_MISSING};
        case RowEnd::DataEnd:
        case RowEnd::EndCode:
            break;
    }
    return {false, false, FAX_OK, true, FAX_OK, false, -1, RAWFAXROW_MISSING};
}

// The rows a load has seen, for the caller's map and for concealment.
struct RowKeeper {
    RawFaxRowMap* map = nullptr;
    bool repeat = false;        // damaged rows repeat the last clean one
    uint8_t* lastClean = nullptr;
    uint8_t* previousClean = nullptr;  // the clean row before it, should it be taken back
    bool haveClean = false;
    bool havePrevious = false;
    int32_t bytes = 0;

    // False when the last clean row cannot be kept.
    bool Begin(RawFaxRowMap* rowMap, bool repeatRows, int32_t bytesPerRow) {
        map = rowMap;
        repeat = repeatRows;
        bytes = bytesPerRow;
        if (!repeat) return true;
        lastClean = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(bytesPerRow) + 1));
        previousClean = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(bytesPerRow) + 1));
        return lastClean != nullptr && previousClean != nullptr;
    }
    void End() {
        KernelFree(lastClean);
        KernelFree(previousClean);
    }
    // The last `rows` rows kept clean were not: concealment repeats the one
    // before them when it is known, else blank.
    void TakeBack(int64_t rows) {
        if (!repeat) return;
        if (rows == 1 && havePrevious) std::swap(lastClean, previousClean);
        haveClean = rows == 1 && havePrevious;
        havePrevious = false;
    }

    // Conceals `row` as its mark asks, and gives the mark it ends with.
    uint8_t Keep(uint8_t* row, uint8_t mark, bool broken) {
        if (mark == RAWFAXROW_CLEAN) {
            if (repeat) {
                std::swap(lastClean, previousClean);
                havePrevious = haveClean;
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

// The caller's map as far as its size covers, in `taken`; `use` is the map
// the load fills (null for none). False for a map that cannot be used.
bool TakeMap(const RawFaxRowMap* given, RawFaxRowMap& taken, RawFaxRowMap*& use) {
    use = nullptr;
    if (given == nullptr) return true;
    taken = RawFaxRowMap{sizeof(RawFaxRowMap), 0, nullptr};
    if (!ReadSizedRecord(*given, taken, {{offsetof(RawFaxRowMap, rows), sizeof taken.rows}})) return false;
    if (taken.rows == nullptr && taken.length > 0) return false;
    use = &taken;
    return true;
}

void ClearMap(RawFaxRowMap* map) {
    if (map != nullptr && map->length > 0) std::memset(map->rows, 0, map->length);
}

// A two-dimensional row is only as good as the row it was coded against:
// after a damaged row, every one up to the next clean one-dimensional row
// depends on it.
struct Reference {
    bool damaged = false;

    // The kind of a row that came from the data.
    RowKind KindOf(const RowStep& step) {
        RowKind kind = RowKind::Clean;
        if (!step.clean) kind = step.cause == FAX_ERR_LINE_WIDTH ? RowKind::Wide : RowKind::Resynced;
        // (A recovering stream may know a row is below damage on its own.)
        else if (step.twoDimensional && (damaged || step.mark == RAWFAXROW_RESYNCED)) kind = RowKind::Dependent;
        else if (step.mark == RAWFAXROW_RESYNCED) kind = RowKind::Placed;
        if (kind != RowKind::Clean && kind != RowKind::Placed) damaged = true;
        else if (!step.twoDimensional) damaged = false;
        return kind;
    }
};

// The row map's word for a delivered row: the recovery's, but never clean
// for a row the tally counts as damaged.
uint8_t MarkFor(RowKind kind, uint8_t mark) {
    if (kind == RowKind::Clean || mark != RAWFAXROW_CLEAN) return mark;
    return kind == RowKind::Dependent ? uint8_t{RAWFAXROW_RESYNCED} : uint8_t{RAWFAXROW_PASSED};
}

// A Group 4 stream has no EOL to resynchronise at: damaged codes decode as
// rows until one fails. At the first fault of a recovering stream, the rows
// just before it are marked decoded below damage; in mixed coding, the row
// before it when that was two-dimensional (damaged vertical codes still
// reach the width, and the damage may end in the next line).
struct Hindsight {
    bool done = false;
    bool previousTwoD = false;  // the last row decoded was two-dimensional
    int64_t top = 0;            // the stream's first row: none above it is its own

    void Row(Recovery* recovery, const FramedStream& s, int64_t y, uint32_t bytesUsed) const {
        if (recovery != nullptr && s.k < 0 && !done) NoteRowStart(*recovery, y - top, bytesUsed);
    }
    // Row `y` is the first damaged one (cause FAX_ERR_DATA_END: the data was
    // cut, which spoils no row before it). Gives the first row before it
    // found suspect, `y` for none.
    int64_t Fault(Recovery* recovery, const FramedStream& s, int64_t y, int32_t cause, uint32_t bytesUsed,
                  const Tally& tally) {
        if (recovery == nullptr || s.k == 0 || done) return y;
        done = true;
        if (cause == FAX_ERR_DATA_END) return y;
        int64_t from = s.k < 0 ? top + SuspectRowsFrom(*recovery, y - top, bytesUsed) : previousTwoD ? y - 1 : y;
        if (from <= tally.report.lastDamagedRow) from = tally.report.lastDamagedRow + 1;
        return std::min(from, y);
    }
};

// Rows [from, y), delivered and counted clean, are found suspect.
void TakeBackRows(int64_t from, int64_t y, int32_t cause, Tally& tally, RowKeeper& keeper) {
    if (from >= y) return;
    tally.Damage(from, cause);
    // Concealment repeats no row found suspect.
    keeper.TakeBack(y - from);
    RawFaxRowMap* map = keeper.map;
    for (int64_t i = from; i < y; ++i) {
        tally.Suspect(i);
        if (map != nullptr && i < map->length && map->rows[i] == RAWFAXROW_CLEAN) map->rows[i] = RAWFAXROW_RESYNCED;
    }
}

// A recovering Group 4 stream's codes after a fault are decoded against a
// reference that is wrong, when they are in step at all: the stream ends
// there, its rows blank.
bool EndsAtFault(const FramedStream& s, const RowStep& step) {
    return s.recovery != nullptr && s.k < 0 && step.cause != FAX_OK && step.cause != FAX_ERR_DATA_END;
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
    // From here on `map` is the load's copy of the caller's record.
    RawFaxRowMap givenMap;
    if (request == nullptr || info == nullptr || bitmap == nullptr || rowCallback == nullptr ||
        !TakeMap(map, givenMap, map) || !ReportUsable(report))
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
                         ? OpenRawLoad(load, FramedRequest(*request), file, coded, params)
                         : FAX_ERR_NO_MEMORY;
    if (result == FAX_OK) {
        record->readBudget = kUnlimitedBudget;
        FramedStream stream = FramingFor(coded, o);
        BeginFramedStream(stream, kUnlimitedBudget);
        stream.record = record;
        // The format's own framing is Q_LoadRawFax's: a Group 3 stream
        // begins at its first EOL.
        if (options == nullptr && stream.k >= 0) SkipToFirstEol(stream, params, load.state);
        if (options == nullptr) stream.uncompressed1D = false;
        if ((o.flags & RAWFAXOPT_RECOVER) != 0) {
            BeginRecovery(recovery, coded.width);
            stream.recovery = &recovery;
        }
        uint8_t* row = load.row;
        int32_t limit = toEnd && coded.height == 0 ? INT32_MAX : coded.height;
        bool ended = false;
        Reference reference;
        Hindsight hindsight;
        int64_t faultUsed = -1;  // a Group 4 stream given up at a fault: the bytes read to it
        int64_t resumeRow = INT64_MAX;  // where its rows resume after the fault
        for (int32_t y = 0; y < limit; ++y) {
            RowKind kind = RowKind::Blank;
            uint8_t mark = RAWFAXROW_MISSING;
            if (ended && y >= resumeRow && TakeResumedRow(recovery, row, static_cast<size_t>(bytesPerRow))) {
                // In step again, but placed by an estimate or by the height.
                kind = RowKind::Placed;
                mark = RAWFAXROW_RESYNCED;
            } else if (ended) {
                std::memset(row, 0, static_cast<size_t>(bytesPerRow));
            } else {
                stream.endsPage = y == limit - 1;
                const uint32_t rowStart = stream.recovery != nullptr ? FramedBytesUsed(stream, params) : 0;
                hindsight.Row(stream.recovery, stream, y, rowStart);
                const RowStep step = Step(stream, params, load.state, row, bytesPerRow, goOn);
                if (step.cause != FAX_OK)
                    TakeBackRows(hindsight.Fault(stream.recovery, stream, y, step.cause, FramedBytesUsed(stream, params), tally),
                                 y, step.cause, tally, keeper);
                hindsight.previousTwoD = step.haveRow && step.twoDimensional;
                if (step.failure != FAX_OK) {
                    tally.Damage(y, step.failure);
                    result = step.failure;
                    break;
                }
                tally.Width(step.codedWidth);
                if (EndsAtFault(stream, step)) {
                    // The rest of the page is blank. Without a height, it has
                    // as many rows as the codes left hold at the rate of the
                    // rows above.
                    tally.Damage(y, step.cause);
                    const uint32_t usedAtFault = FramedBytesUsed(stream, params);
                    uint32_t usedToEnd = usedAtFault;
                    const int64_t left = CodedBitsLeft(stream, params, load.state, usedToEnd);
                    int64_t skipped = 0;
                    const int32_t resumed = FindResumedRows(recovery, skipped);
                    const int32_t height = limit;  // INT32_MAX: none
                    if (toEnd) {
                        int64_t rows = int64_t{y} + 1 + RowsAtRecentRate(recovery, y, rowStart, left);
                        // Sparse rows above (a page's blank top) make too
                        // tall an estimate: a page left short of a fax
                        // page's length rather than past it.
                        const int64_t page = FinePageRows(coded.width);
                        if (page > y + 1 && rows > page) rows = page;
                        limit = static_cast<int32_t>(std::min<int64_t>(rows, limit));
                    }
                    if (resumed > 0) {
                        // The rows resumed end at the page's height when it
                        // is known; else the rows lost before them are as
                        // many as the bits skipped hold at the rate above.
                        int64_t lost = height == INT32_MAX ? RowsAtRecentRate(recovery, y, rowStart, skipped)
                                                           : int64_t{height} - y - resumed;
                        // (Each lost row took a bit at least.)
                        lost = std::max<int64_t>(std::min(lost, skipped), 1);
                        resumeRow = int64_t{y} + lost;
                        if (toEnd) limit = static_cast<int32_t>(std::min<int64_t>(resumeRow + resumed, height));
                    }
                    faultUsed = toEnd || resumed > 0 ? usedToEnd : usedAtFault;
                    std::memset(row, 0, static_cast<size_t>(bytesPerRow));
                    mark = keeper.Keep(row, RAWFAXROW_MISSING, true);
                    ended = true;
                } else if (!step.haveRow) {
                    if (stream.endCode && tally.report.endCodeRow < 0) tally.report.endCodeRow = y;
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
                    kind = reference.KindOf(step);
                    if (!step.clean) tally.Damage(y, step.cause);
                    mark = keeper.Keep(row, MarkFor(kind, step.mark), false);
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
            tally.Row(y, kind);
        }
        uint32_t used = faultUsed >= 0 ? static_cast<uint32_t>(faultUsed) : FramedBytesUsed(stream, params);
        // With a height, where the page really ends: the data may code more
        // rows before its end code, or end there.
        if (result == FAX_OK && !toEnd && !ended) {
            stream.endsPage = false;
            int32_t more = 0;
            for (;;) {
                const RowStep step = Step(stream, params, load.state, row, bytesPerRow, goOn);
                if (step.failure != FAX_OK) break;
                if (!step.haveRow) {
                    // The end code after whole rows. Without one, what follows
                    // the page may be anything (other data decodes as rows too).
                    if (step.cause == FAX_OK && stream.endCode) {
                        tally.report.endCodeRow = coded.height + more;
                        tally.report.rowsPastHeight = more;
                        used = FramedBytesUsed(stream, params);
                    }
                    break;
                }
                if (!step.clean || more == INT32_MAX - coded.height) break;
                ++more;
            }
        }
        tally.report.endCodeFound = stream.endCode ? 1 : 0;
        tally.AddBytes(used);
    }
    result = ReadOutcome(load, file, result);
    EndRecovery(recovery);
    keeper.End();
    CloseRawLoad(load);
    WriteReport(report, tally);
    return result;
}

namespace {

// What a framed tiled load adds to a tiled load's arguments.
struct FramedTileLoad {
    RawFaxOptions options;
    RawFaxInfo coded;  // the description with the options' coding
    RawFaxLoadReport* report;
    RawFaxRowMap* map;
};

// A tile's rows as the framed loader takes them: each tile is its own
// stream, framed as the options say, whose damage blanks only its own rows;
// the tally, the row map and the concealment follow every row.
class FramedTileRows final : public TileRows {
public:
    FramedTileRows(const FramedTileLoad& f, const TileGeometry& g) : f_(f), g_(g) {}

    // Only a column of single tiles has a row above to repeat. Tiles side
    // by side keep, per band row, how it came out (Clean while every tile
    // across has decoded it cleanly, else the first tile's damage) until the
    // band goes out; a strip's rows are counted as they come.
    bool Begin() {
        if (!keeper_.Begin(f_.map, (f_.options.flags & RAWFAXOPT_CONCEAL_REPEAT) != 0 && g_.tilesAcross == 1,
                           g_.bytesPerTileRow))
            return false;
        if (g_.tilesAcross > 1) rowKinds_ = static_cast<RowKind*>(KernelAlloc(g_.bandHeight));
        return true;
    }
    bool HaveBandKinds() const { return g_.tilesAcross <= 1 || rowKinds_ != nullptr; }
    void End() {
        EndRecovery(recovery_);
        keeper_.End();
        KernelFree(rowKinds_);
        rowKinds_ = nullptr;
    }
    Tally& tally() { return tally_; }
    bool allEndCodes() const { return allEndCodes_; }

    // Never -1, which would read without counting.
    int32_t ReadBudget(uint32_t byteCount) const override {
        return byteCount > static_cast<uint32_t>(kUnlimitedBudget) ? kUnlimitedBudget : static_cast<int32_t>(byteCount);
    }
    void BeginBand() override {
        if (rowKinds_ != nullptr) std::fill(rowKinds_, rowKinds_ + g_.bandHeight, RowKind::Clean);
    }
    void BeginTile(FaxThreadState& record) override {
        stream_ = FramingFor(f_.coded, f_.options);
        BeginFramedStream(stream_, record.readBudget);
        if ((f_.options.flags & RAWFAXOPT_RECOVER) != 0) {
            BeginRecovery(recovery_, static_cast<int32_t>(g_.tileWidth));
            stream_.recovery = &recovery_;
        }
        ended_ = false;
        reference_ = Reference{};
        hindsight_ = Hindsight{};
    }
    int32_t DecodeRow(FaxCodingParams& params, FaxDecodeState* state, uint8_t* row, int32_t j, int32_t bandRows,
                      int64_t y) override {
        const int32_t bytes = g_.bytesPerTileRow;
        kind_ = RowKind::Blank;
        uint8_t mark = RAWFAXROW_MISSING;
        if (ended_) {
            std::memset(row, 0, static_cast<size_t>(bytes));
        } else {
            stream_.endsPage = j == bandRows - 1;
            if (j == 0) hindsight_.top = y;
            if (stream_.recovery != nullptr) hindsight_.Row(stream_.recovery, stream_, y, FramedBytesUsed(stream_, params));
            const RowStep step = Step(stream_, params, state, row, bytes, (f_.options.flags & RAWFAXOPT_GO_ON) != 0);
            if (step.cause != FAX_OK)
                Suspect(hindsight_.Fault(stream_.recovery, stream_, y, step.cause, FramedBytesUsed(stream_, params), tally_),
                        y, step.cause);
            hindsight_.previousTwoD = step.haveRow && step.twoDimensional;
            if (step.failure != FAX_OK) {
                tally_.Damage(y, step.failure);
                return step.failure;
            }
            tally_.Width(step.codedWidth);
            if (EndsAtFault(stream_, step)) {
                // The rest of the tile is blank.
                tally_.Damage(y, step.cause);
                std::memset(row, 0, static_cast<size_t>(bytes));
                mark = keeper_.Keep(row, RAWFAXROW_MISSING, true);
                ended_ = true;
                RowKeeper::Mark(f_.map, y, mark);
                return FAX_OK;
            }
            if (!step.haveRow) {
                tally_.Damage(y, step.cause != FAX_OK ? step.cause : FAX_ERR_DATA_END);
                std::memset(row, 0, static_cast<size_t>(bytes));
                mark = keeper_.Keep(row, RAWFAXROW_MISSING, step.cause != FAX_OK);
            } else {
                kind_ = reference_.KindOf(step);
                if (!step.clean) tally_.Damage(y, step.cause);
                mark = keeper_.Keep(row, MarkFor(kind_, step.mark), false);
            }
            ended_ = step.stop;
        }
        RowKeeper::Mark(f_.map, y, mark);
        return FAX_OK;
    }
    void RowDelivered(int64_t y) override {
        ++tally_.report.rowsDelivered;
        tally_.Row(y, kind_);
    }
    void RowInBand(int32_t j) override {
        if (rowKinds_[j] == RowKind::Clean) rowKinds_[j] = kind_;
    }
    void EndTile(const FaxCodingParams& params) override {
        EndRecovery(recovery_);
        if (!stream_.endCode) allEndCodes_ = false;
        tally_.AddBytes(FramedBytesUsed(stream_, params));
    }
    // Every row of a band delivered is counted, also when the load stopped
    // in the band.
    void EndBand(int64_t top, int32_t delivered) override {
        if (rowKinds_ == nullptr) return;
        tally_.report.rowsDelivered += delivered;
        for (int32_t j = 0; j < delivered; ++j) tally_.Row(top + j, rowKinds_[j]);
    }

private:
    // Rows [from, y) of this tile were found suspect: a strip's are counted
    // already, a band's when it goes out.
    void Suspect(int64_t from, int64_t y, int32_t cause) {
        if (rowKinds_ == nullptr) {
            TakeBackRows(from, y, cause, tally_, keeper_);
            return;
        }
        if (from >= y) return;
        tally_.Damage(from, cause);
        for (int64_t i = from; i < y; ++i) {
            RowKind& kind = rowKinds_[i - hindsight_.top];
            if (kind == RowKind::Clean) kind = RowKind::Placed;
            if (f_.map != nullptr && i < f_.map->length && f_.map->rows[i] == RAWFAXROW_CLEAN)
                f_.map->rows[i] = RAWFAXROW_RESYNCED;
        }
    }

    const FramedTileLoad& f_;
    const TileGeometry& g_;
    Tally tally_;
    RowKeeper keeper_;
    Recovery recovery_;
    RowKind* rowKinds_ = nullptr;
    bool allEndCodes_ = true;
    // The tile being decoded.
    FramedStream stream_;
    Reference reference_;
    Hindsight hindsight_;
    bool ended_ = false;
    RowKind kind_ = RowKind::Blank;  // how the last decoded row came out
};

int32_t LoadFramedTiles(const TiledLoad& load, const FramedTileLoad& f) {
    const TileGeometry geometry = TileGeometryFor(*load.layout, *load.bitmap);
    ClearMap(f.map);
    FramedTileRows rows(f, geometry);
    if (!rows.Begin()) return FAX_ERR_NO_MEMORY;
    TileBands bands(geometry);
    if (!bands.Take() || !rows.HaveBandKinds()) {
        rows.End();
        return FAX_ERR_NO_MEMORY;
    }
    FaxCodingParams params = LoadParamsFor(f.coded);
    params.codedWidth = static_cast<int32_t>(geometry.tileWidth);
    UseFraming(params);
    TiledLoad framed = load;
    const FilterLoadRequest request = FramedRequest(*load.request);
    framed.request = &request;
    const int32_t result = bands.Run(framed, params, rows);
    rows.tally().report.endCodeFound = rows.allEndCodes() && geometry.tilesDown > 0 ? 1 : 0;
    rows.End();
    WriteReport(f.report, rows.tally());
    return result;
}

}  // namespace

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
    // From here on `map` is the load's copy of the caller's record.
    RawFaxRowMap givenMap;
    if (request == nullptr || info == nullptr || layout == nullptr || bitmap == nullptr ||
        rowCallback == nullptr || !TakeMap(map, givenMap, map) || !ReportUsable(report))
        return FAX_ERR_PARAMETER;
    FramedTileLoad f{{}, {}, report, map};
    if (!TakeOptions(options, *info, f.options)) return FAX_ERR_PARAMETER;
    f.coded = CodedDescription(*info, f.options);
    if (CheckLoadGeometry(f.coded) != FAX_OK || CheckTileLayout(f.coded, *layout, *bitmap) != FAX_OK)
        return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;
    return LoadFramedTiles({request, file, &f.coded, layout, bitmap, rowCallback, userData, record}, f);
}
