#include "decode/recovery.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decode/framed_rows.h"
#include "decode/run_decode.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tables/code_lists.h"

namespace rawfax {
namespace {

// The codes of one split line that are kept for the search; a longer run of
// codes without an EOL is damage too long to sort out, and its rows are lost.
constexpr int32_t kMaxSplitBits = 1 << 16;
// The longest line looked for before the EOL (a line of 1728 pixels of
// alternating runs of 1 takes about 5200 bits).
constexpr int32_t kMaxTailBits = 1 << 14;
// An EOL's bits, which every lost row also had.
constexpr int64_t kEolBits = 12;
// Row starts kept for a Group 4 fault, and how far before the fault a row
// may begin and still be suspect: damaged codes seldom decode on for longer.
constexpr int64_t kRowStarts = 4096;
constexpr uint32_t kSuspectBytes = 8192;
// The run of rows whose rate of bits says how many rows the rest of a page
// holds.
constexpr int64_t kRateRows = 64;
// A Group 4 page after a fault: the bits kept of what it has left, the bits
// after the fault where its rows may resume, the fewest rows that must
// follow to the end code, and the bits all the tries may read (which bounds
// the search on any data).
constexpr int32_t kMaxLeftBits = 1 << 21;
constexpr int32_t kResumeWindow = 1 << 14;
constexpr int32_t kMinResumedRows = 32;
constexpr int64_t kResumeBudgetBits = int64_t{1} << 27;

// Run codes looked up by their next 13 bits (the longest code's length):
// the code's length << 8 | its list index + 1, or 0 for no code.
constexpr int kWindow = 13;
constexpr uint16_t kEolEntry = 255;
using RunLookup = std::array<uint16_t, 1u << kWindow>;

constexpr void Enter(RunLookup& t, const char* code, int id) {
    int len = 0;
    uint32_t value = 0;
    for (; code[len] != '\0'; ++len) value = value * 2 + (code[len] == '1' ? 1u : 0u);
    const uint32_t from = value << (kWindow - len);
    const uint32_t count = 1u << (kWindow - len);
    for (uint32_t i = 0; i < count; ++i) t[from + i] = static_cast<uint16_t>(len << 8 | id);
}

constexpr RunLookup MakeRunLookup(tables::Colour colour) {
    RunLookup t{};
    for (int i = 0; i < tables::kRunCodeCount; ++i) Enter(t, tables::RunCodeBits(colour, i), i + 1);
    Enter(t, tables::kEolCode, kEolEntry);
    return t;
}

inline constexpr RunLookup kWhiteLookup = MakeRunLookup(tables::Colour::White);
inline constexpr RunLookup kBlackLookup = MakeRunLookup(tables::Colour::Black);

// A read position in a line's kept bits (one a byte); past the end is zeros.
struct BitCursor {
    const uint8_t* bits;
    int32_t count;
    int32_t pos;

    uint32_t Peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const int32_t p = pos + i;
            v = v << 1 | (p < count ? bits[p] : 0u);
        }
        return v;
    }
    bool Has(int n) const { return pos + n <= count; }
};

// One whole run (make-up codes, then a terminating code), or -1.
int32_t ReadRun(BitCursor& c, const RunLookup& lookup) {
    int32_t sum = 0;
    for (;;) {
        const uint16_t e = lookup[c.Peek(kWindow)];
        const int len = e >> 8;
        const int id = e & 0xFF;
        if (e == 0 || id == kEolEntry || !c.Has(len)) return -1;
        c.pos += len;
        sum += tables::RunValue(id - 1);
        if (id - 1 < tables::kFirstMakeUpIndex) return sum;
        if (sum > (1 << 20)) return -1;
    }
}

// The change list and pixels of a line being decoded strictly: every run
// within the width, and the line ending exactly at it.
struct LineOut {
    int32_t* list;
    int32_t write;
    int32_t capacity;
    uint8_t* row;  // null: the list only
    int32_t width;

    bool Add(int32_t start, int32_t count) {
        if (count <= 0) return true;
        if (list[write - 1] == start) {
            list[write - 1] = start + count;
        } else {
            if (write > capacity - 5) return false;
            list[write] = start;
            list[write + 1] = start + count;
            write += 2;
        }
        if (row != nullptr) PaintRun(row, start, count);
        return true;
    }
    void Finish() { list[write] = list[write + 1] = list[write + 2] = kChangeListEnd; }
};

bool DecodeStrict1D(BitCursor& c, LineOut& out) {
    int32_t a0 = 0;
    bool black = false;
    while (a0 < out.width) {
        const int32_t run = ReadRun(c, black ? kBlackLookup : kWhiteLookup);
        if (run < 0 || run > out.width - a0) return false;
        if (black && !out.Add(a0, run)) return false;
        a0 += run;
        black = !black;
    }
    return true;
}

// One two-dimensional row decoded strictly against `ref` (its changes,
// `refCount` of them, then two at the width) into `cur`, painted into `row`
// when given: every change within the width and the row ending exactly at
// it. 1 for a row, 0 for the end code where the row would begin, -1 for a
// fault.
int DecodeStrict2D(BitCursor& c, const int32_t* ref, int32_t refCount, int32_t* cur, int32_t& curCount,
                   int32_t capacity, int32_t width, uint8_t* row) {
    curCount = 0;
    // The end code, after any fill; or fill to the data's end.
    if (c.Peek(7) == 0) {
        int32_t p = c.pos;
        while (p < c.count && c.bits[p] == 0) ++p;
        return p - c.pos >= 11 || p == c.count ? 0 : -1;
    }
    int32_t a0 = -1;
    int colour = 0;  // of the pixels from a0
    int32_t i = 0;
    while (a0 < width) {
        // b1: the first change on the reference past a0 to the colour
        // opposite a0's; b2 the one after it.
        while (i > 0 && ref[i - 1] > a0) --i;
        while (i < refCount && (ref[i] <= a0 || (i & 1) != colour)) ++i;
        const int32_t b1 = i < refCount ? ref[i] : width;
        const int32_t b2 = i + 1 < refCount ? ref[i + 1] : width;
        const int32_t start = a0 < 0 ? 0 : a0;
        const uint32_t v = c.Peek(7);
        int len = 0;
        int d = 0;
        char mode = 'V';
        if (v >> 6 == 1) len = 1;
        else if (v >> 4 == 3) len = 3, d = 1;
        else if (v >> 4 == 2) len = 3, d = -1;
        else if (v >> 4 == 1) len = 3, mode = 'H';
        else if (v >> 3 == 1) len = 4, mode = 'P';
        else if (v >> 1 == 3) len = 6, d = 2;
        else if (v >> 1 == 2) len = 6, d = -2;
        else if (v == 3) len = 7, d = 3;
        else if (v == 2) len = 7, d = -3;
        if (len == 0 || !c.Has(len)) return -1;
        c.pos += len;
        if (mode == 'P') {
            if (b2 <= start) return -1;
            if (colour == 1 && row != nullptr) PaintRun(row, start, b2 - start);
            a0 = b2;
            continue;
        }
        if (curCount > capacity - 4) return -1;
        if (mode == 'H') {
            const int32_t r1 = ReadRun(c, colour == 1 ? kBlackLookup : kWhiteLookup);
            if (r1 < 0) return -1;
            const int32_t r2 = ReadRun(c, colour == 1 ? kWhiteLookup : kBlackLookup);
            if (r2 < 0 || r1 > width - start || r2 > width - start - r1) return -1;
            const int32_t a1 = start + r1;
            const int32_t a2 = a1 + r2;
            if (row != nullptr) {
                if (colour == 1) PaintRun(row, start, r1);
                else PaintRun(row, a1, r2);
            }
            if (a1 < width) cur[curCount++] = a1;
            if (a2 < width) cur[curCount++] = a2;
            if (r1 + r2 == 0) return -1;
            a0 = a2;
            continue;
        }
        const int32_t a1 = b1 + d;
        if (a1 <= a0 || a1 < 0 || a1 > width) return -1;
        if (colour == 1 && row != nullptr) PaintRun(row, start, a1 - start);
        if (a1 < width) cur[curCount++] = a1;
        a0 = a1;
        colour ^= 1;
    }
    return 1;
}

// Some encoders code pixels past the width (whole bytes of them, or a fax
// line of 1728 for a narrower page): the line's runs go on up to the EOL.
// True when the kept bits to `end` are such runs, the first of them in the
// colour after the line's last pixel. Such pixels are white, and make the
// line whole bytes or a fax line's width: almost any damage reads as run
// codes, but seldom as these.
bool IsCodedPastWidth(const uint8_t* bits, int32_t count, int32_t end, bool firstBlack, int32_t width) {
    BitCursor c{bits, count, 0};
    bool black = firstBlack;
    int64_t pixels = width;
    while (c.pos < end) {
        const int32_t run = ReadRun(c, black ? kBlackLookup : kWhiteLookup);
        if (run < 0 || (black && run != 0)) return false;
        pixels += run;
        black = !black;
    }
    const bool wholeBytes = pixels % 8 == 0 && pixels - width < 8;
    const bool faxWidth = pixels == 1728 || pixels == 2048 || pixels == 2432 || pixels == 3456 || pixels == 4096 ||
                          pixels == 4864;
    return count - c.pos >= 11 && (wholeBytes || faxWidth);
}

int32_t CodeLength(int index) {
    int32_t n = 0;
    for (const char* c = tables::RunCodeBits(tables::Colour::White, index); *c != '\0'; ++c) ++n;
    return n;
}

// The bits of the shortest one-dimensional line `width` pixels wide: one
// white run.
int32_t WhiteLineBits(int32_t width) {
    int32_t bits = 0;
    int32_t left = width;
    while (left >= 64) {
        int best = tables::kFirstMakeUpIndex;
        for (int i = tables::kFirstMakeUpIndex; i < tables::kRunCodeCount; ++i)
            if (tables::RunValue(i) <= left && tables::RunValue(i) > tables::RunValue(best)) best = i;
        bits += CodeLength(best);
        left -= tables::RunValue(best);
    }
    return bits + CodeLength(left);
}

// The fewest bits a line of the stream takes: a two-dimensional one's tag
// and a vertical code; else one white run.
int32_t ShortestLineBits(const FramedStream& s, Recovery& rec) {
    if (s.k != 0) return 2;
    if (rec.whiteLineBits == 0) rec.whiteLineBits = WhiteLineBits(rec.width);
    return rec.whiteLineBits;
}

bool TakeBuffers(Recovery& rec) {
    if (rec.failed) return false;
    if (rec.bits != nullptr) return true;
    const uint32_t entries = static_cast<uint32_t>(rec.width) + 8 < static_cast<uint32_t>(kChangeListEntries)
                                 ? static_cast<uint32_t>(rec.width) + 8
                                 : static_cast<uint32_t>(kChangeListEntries);
    rec.bits = static_cast<uint8_t*>(KernelAlloc(kMaxSplitBits));
    rec.changes = static_cast<int32_t*>(KernelAlloc(entries * sizeof(int32_t)));
    rec.tailRow = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(rec.bytesPerRow) + 1));
    if (rec.bits == nullptr || rec.changes == nullptr || rec.tailRow == nullptr) {
        EndRecovery(rec);
        rec.failed = true;
        return false;
    }
    return true;
}

int32_t ChangeCapacity(const Recovery& rec) {
    return rec.width + 8 < kChangeListEntries ? rec.width + 8 : kChangeListEntries;
}

// Rows that `bits` coded bits stood for, at `perRow` bits a row (EOL included),
// after the EOL that ended the row before them: the nearest count, or with
// `whole`, only rows the bits hold whole (what is left of a damaged line
// comes before them).
int32_t RowsIn(int64_t bits, int64_t perRow, bool whole) {
    const int64_t coded = bits - kEolBits;
    if (coded <= 0) return 0;
    const int64_t rows = whole ? coded / perRow : (2 * coded + perRow) / (2 * perRow);
    return rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
}

// The bits of the last clean lines, with their EOLs, on average; 0 with
// none.
int64_t RecentLineBits(const Recovery& rec) {
    if (rec.recentLines == 0) return 0;
    const int32_t n = rec.recentLines < 8 ? rec.recentLines : 8;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += rec.recentBits[i];
    return sum / n > kEolBits ? sum / n : 0;
}

}  // namespace

void BeginRecovery(Recovery& recovery, int32_t width) {
    EndRecovery(recovery);
    recovery = Recovery{};
    recovery.width = width;
    recovery.bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
}

void EndRecovery(Recovery& recovery) {
    KernelFree(recovery.bits);
    KernelFree(recovery.changes);
    KernelFree(recovery.tailRow);
    KernelFree(recovery.rowStarts);
    KernelFree(recovery.leftBits);
    KernelFree(recovery.resumeRef);
    KernelFree(recovery.resumeCur);
    recovery.leftBits = nullptr;
    recovery.resumeRef = nullptr;
    recovery.resumeCur = nullptr;
    recovery.rowStarts = nullptr;
    recovery.bits = nullptr;
    recovery.changes = nullptr;
    recovery.tailRow = nullptr;
}

void NoteRowStart(Recovery& rec, int64_t row, uint32_t bytesUsed) {
    if (rec.rowStarts == nullptr) {
        if (rec.failed) return;
        rec.rowStarts = static_cast<uint32_t*>(KernelAlloc(kRowStarts * sizeof(uint32_t)));
        if (rec.rowStarts == nullptr) return;
    }
    // Rows come in order; a gap (rows owed by a split) starts afresh.
    if (row != rec.rowsStarted) rec.rowsStarted = row;
    rec.rowStarts[row % kRowStarts] = bytesUsed;
    rec.rowsStarted = row + 1;
}

int64_t SuspectRowsFrom(const Recovery& rec, int64_t row, uint32_t bytesUsed) {
    if (rec.rowStarts == nullptr || rec.rowsStarted == 0) return row;
    int64_t from = row < rec.rowsStarted ? row : rec.rowsStarted;
    const int64_t oldest = rec.rowsStarted > kRowStarts ? rec.rowsStarted - kRowStarts : 0;
    while (from > oldest && bytesUsed - rec.rowStarts[(from - 1) % kRowStarts] <= kSuspectBytes) --from;
    // Every row the ring held is suspect: so may be those before it.
    if (from == oldest && oldest > 0) from = 0;
    return from;
}

int64_t RowsAtRecentRate(const Recovery& rec, int64_t row, uint32_t bytesUsed, int64_t bits) {
    if (rec.rowStarts == nullptr || row <= 0 || row > rec.rowsStarted) return 0;
    // At the rate of the densest run of rows seen: a page's first rows are
    // often a blank margin, which says little of the text below it.
    const int64_t oldest = rec.rowsStarted > kRowStarts ? rec.rowsStarted - kRowStarts : 0;
    const int64_t rows = std::min<int64_t>(kRateRows, row - oldest);
    int64_t span = 0;
    for (int64_t from = oldest; from + rows <= row; ++from) {
        const uint32_t end = from + rows == row ? bytesUsed : rec.rowStarts[(from + rows) % kRowStarts];
        span = std::max<int64_t>(span, int64_t{end - rec.rowStarts[from % kRowStarts]} * 8);
    }
    return span > 0 ? bits * rows / span : 0;
}

int64_t FinePageRows(int32_t width) {
    // 297, 364 and 420 mm at 7.7 lines/mm.
    constexpr struct {
        int32_t width;
        int64_t rows;
    } kPages[] = {{1728, 2287}, {2048, 2802}, {2432, 3234}};
    for (const auto& page : kPages)
        if (page.width == width) return page.rows;
    return 0;
}

void KeepLeftBit(Recovery& rec, int bit) {
    if (rec.leftBits == nullptr) {
        if (rec.failed || rec.leftCount != 0) return;
        rec.leftBits = static_cast<uint8_t*>(KernelAlloc(kMaxLeftBits));
        if (rec.leftBits == nullptr) {
            rec.leftCount = -1;
            return;
        }
    }
    if (rec.leftCount >= 0 && rec.leftCount < kMaxLeftBits) rec.leftBits[rec.leftCount++] = static_cast<uint8_t>(bit);
}

int32_t FindResumedRows(Recovery& rec, int64_t& bitsBefore) {
    rec.resumeAt = -1;
    rec.resumeRows = 0;
    // Bits kept short of the page's end would place the rows wrongly.
    if (rec.leftBits == nullptr || rec.leftCount <= 0 || rec.leftCount >= kMaxLeftBits || rec.width <= 0) return 0;
    const int32_t capacity = ChangeCapacity(rec);
    if (rec.resumeRef == nullptr) {
        rec.resumeRef = static_cast<int32_t*>(KernelAlloc(static_cast<uint32_t>(capacity) * sizeof(int32_t)));
        rec.resumeCur = static_cast<int32_t*>(KernelAlloc(static_cast<uint32_t>(capacity) * sizeof(int32_t)));
        if (rec.resumeRef == nullptr || rec.resumeCur == nullptr) return 0;
    }
    int64_t budget = kResumeBudgetBits;
    const int32_t last = std::min(rec.leftCount, kResumeWindow);
    for (int32_t at = 0; at < last && budget > 0; ++at) {
        BitCursor c{rec.leftBits, rec.leftCount, at};
        int32_t refCount = 0;  // a white row above
        int32_t rows = 0;
        // Rows with black unlike the row above: a run of 1 bits is a white
        // row a bit, or a row like the one above three bits, from anywhere.
        int32_t inked = 0;
        int end = 1;
        while (end == 1 && budget > 0) {
            const int32_t from = c.pos;
            int32_t curCount = 0;
            end = DecodeStrict2D(c, rec.resumeRef, refCount, rec.resumeCur, curCount, capacity, rec.width, nullptr);
            budget -= c.pos - from + 1;
            if (end == 1) {
                if (curCount > 0 && (curCount != refCount || std::memcmp(rec.resumeRef, rec.resumeCur,
                                                                          static_cast<size_t>(curCount) * sizeof(int32_t)) != 0))
                    ++inked;
                std::swap(rec.resumeRef, rec.resumeCur);
                refCount = curCount;
                ++rows;
            }
        }
        if (end == 0 && inked >= kMinResumedRows) {
            rec.resumeAt = at;
            rec.resumeRows = rows;
            rec.resumeRefCount = -1;
            bitsBefore = at;
            return rows;
        }
    }
    return 0;
}

bool TakeResumedRow(Recovery& rec, uint8_t* row, size_t bytesPerRow) {
    if (rec.resumeAt < 0 || rec.resumeRows <= 0) return false;
    if (rec.resumeRefCount < 0) rec.resumeRefCount = 0;
    std::memset(row, 0, bytesPerRow);
    BitCursor c{rec.leftBits, rec.leftCount, rec.resumeAt};
    int32_t curCount = 0;
    // The row decoded in the search; a narrower buffer takes what it holds.
    uint8_t* into = bytesPerRow >= static_cast<size_t>(rec.bytesPerRow) ? row : nullptr;
    if (DecodeStrict2D(c, rec.resumeRef, rec.resumeRefCount, rec.resumeCur, curCount, ChangeCapacity(rec), rec.width,
                       into) != 1) {
        rec.resumeRows = 0;
        return false;
    }
    std::swap(rec.resumeRef, rec.resumeCur);
    rec.resumeRefCount = curCount;
    rec.resumeAt = c.pos;
    --rec.resumeRows;
    return true;
}

FramedRow SplitAfterLine(FramedStream& s, StreamReader& r, const uint8_t* row, bool twoDimensional,
                         int64_t lineBits, Recovery& rec) {
    // Bits per row so far, the line just decoded included.
    const int64_t bitsBefore = BitsRead(r, s.budgetStart);
    int64_t perRow = RecentLineBits(rec);
    if (perRow == 0) perRow = s.lines > 0 && bitsBefore / s.lines > kEolBits ? bitsBefore / s.lines : kEolBits + 1;

    // Read on to the end of the next EOL, as a clean line's fill is read;
    // the bits are kept from the first one that is not fill.
    int64_t total = 0;
    int32_t kept = 0;
    int32_t zeros = 0;
    bool fillOnly = true;
    bool keeping = false;
    for (;;) {
        const int bit = NextBit(r);
        if (bit < 0) {
            if (fillOnly) return {RowEnd::Clean, FAX_OK};
            NoteDamagedLine(rec);
            return {RowEnd::Damaged, FAX_ERR_DATA_END, twoDimensional, -1, RAWFAXROW_SPLIT};
        }
        ++total;
        if (keeping && kept < kMaxSplitBits) rec.bits[kept++] = static_cast<uint8_t>(bit);
        if (bit == 0) {
            if (zeros < INT32_MAX) ++zeros;
            continue;
        }
        if (zeros >= 11) break;
        if (fillOnly) {
            fillOnly = false;
            keeping = TakeBuffers(rec);
            if (keeping) {
                // The fill before this 1 was zeros.
                for (int32_t i = 0; i < zeros; ++i) rec.bits[kept++] = 0;
                rec.bits[kept++] = 1;
            }
        }
        zeros = 0;
    }
    if (fillOnly) return {RowEnd::Clean, FAX_OK};

    // The codes run from bit 0 to `codes`; the EOL's zeros (and any fill and
    // trailing zeros of the last code) follow.
    const int64_t codes = total - 1 - zeros;
    const bool lastBlack = rec.width > 0 && (row[(rec.width - 1) >> 3] & (0x80u >> ((rec.width - 1) & 7))) != 0;
    if (!twoDimensional && keeping && total <= kMaxSplitBits &&
        IsCodedPastWidth(rec.bits, static_cast<int32_t>(total - 1), static_cast<int32_t>(codes), !lastBlack, rec.width))
        return {RowEnd::Flawed, FAX_ERR_LINE_WIDTH};  // padding: the line is whole, but wide
    bool found = false;
    int32_t tailStart = 0;
    // A two-dimensional line reaches the width from almost any codes: in
    // codes that, with it, are no longer than one line at the rate of the
    // lines above, a line found is more likely the rest of it, damaged, than
    // one of its own, unless an EOL's bits (or none) come before it.
    const bool oneLine = twoDimensional && lineBits > 0 && RowsIn(lineBits + codes + kEolBits, perRow, false) <= 1;
    if (keeping && total <= kMaxSplitBits) {
        const int32_t count = static_cast<int32_t>(total - 1);
        const int32_t end = static_cast<int32_t>(codes);
        FaxDecodeState& work = *r.work;
        const size_t rowBytes = static_cast<size_t>(rec.bytesPerRow);
        // The line just before the EOL begins at the first bit from which a
        // line decodes to exactly the width and ends there.
        for (int32_t o = end > kMaxTailBits ? end - kMaxTailBits : 0; o < end && !found; ++o) {
            BitCursor c{rec.bits, count, o};
            bool twoD = s.k < 0;
            if (s.k > 0) {
                twoD = rec.bits[o] == 0;
                ++c.pos;
            }
            // A two-dimensional line decodes to the width from almost any
            // bits (its vertical codes land on the reference's changes), so
            // only a one-dimensional one, whose runs must add up, is taken.
            if (twoD) continue;
            std::memset(rec.tailRow, 0, rowBytes);
            LineOut out{rec.changes, 1, ChangeCapacity(rec), rec.tailRow, rec.width};
            rec.changes[0] = kChangeListFront;
            const bool whole = DecodeStrict1D(c, out);
            if (!whole || c.pos < end || count - c.pos < 11) continue;
            if (oneLine && o != 0 && o != kEolBits) continue;
            out.Finish();
            found = true;
            tailStart = o;
            // The next line is coded against this one.
            if (s.k != 0 && work.referenceList != nullptr)
                std::memcpy(work.referenceList->entries, rec.changes, static_cast<size_t>(out.write + 3) * sizeof(int32_t));
        }
    }
    const int32_t gap = found ? RowsIn(tailStart, perRow, false) : RowsIn(codes, perRow, true);
    rec.pendingGap = gap;
    rec.pendingTail = found;
    // The count of lines owed is an estimate, unless the line found comes
    // right after the line's width or an EOL's bits after it (that EOL was
    // lost or damaged), or no line is found and the codes are too few to
    // hold an EOL and a line. (A line found further on may be damage that
    // decodes as one.)
    const bool sure = gap == 0 && (found ? tailStart == 0 || tailStart == kEolBits
                                         : codes < kEolBits + ShortestLineBits(s, rec));
    if (!sure) rec.misplaced = true;
    s.lines += gap + (found ? 1 : 0);
    // The line after a one-dimensional one is coded against it; after lost
    // codes, against a line that is not there.
    rec.tainted = !found;
    // The line itself decoded to its width, with codes past it.
    return {RowEnd::Flawed, FAX_ERR_LINE_WIDTH, twoDimensional, -1, RAWFAXROW_SPLIT};
}

bool TakeOwedRow(Recovery& rec, uint8_t* row, size_t bytesPerRow, FramedRow& out) {
    if (rec.pendingGap > 0) {
        --rec.pendingGap;
        std::memset(row, 0, bytesPerRow);
        out = {RowEnd::Damaged, FAX_ERR_BAD_CODE, false, -1, RAWFAXROW_CONCEALED};
        return true;
    }
    if (rec.pendingTail) {
        rec.pendingTail = false;
        const size_t n = bytesPerRow < static_cast<size_t>(rec.bytesPerRow) ? bytesPerRow : static_cast<size_t>(rec.bytesPerRow);
        std::memset(row, 0, bytesPerRow);
        std::memcpy(row, rec.tailRow, n);
        // Found in codes past the width of the line above.
        out = {RowEnd::Damaged, FAX_ERR_LINE_WIDTH, false, -1, RAWFAXROW_SPLIT};
        return true;
    }
    return false;
}

uint8_t NoteCleanLine(Recovery& rec, bool twoDimensional, int64_t bits) {
    if (!twoDimensional) rec.tainted = false;
    if (bits > 0) rec.recentBits[rec.recentLines++ % 8] = bits;
    return rec.tainted || rec.misplaced ? RAWFAXROW_RESYNCED : RAWFAXROW_CLEAN;
}

void NoteDamagedLine(Recovery& rec) {
    rec.tainted = true;
    rec.misplaced = true;
}

void NotePassedLine(Recovery& rec, FramedStream& s, int64_t bits) {
    rec.tainted = true;
    if (bits < 2 * kEolBits + ShortestLineBits(s, rec)) return;
    rec.misplaced = true;
    // As long as two lines or more at the rate of the lines above, it held
    // the lines whose EOLs its damage took: they are owed, blank. (Mixed
    // coding only: in MH, whose lines vary more in length, the estimate
    // loses more rows than it keeps in place.)
    const int64_t perRow = s.k > 0 ? RecentLineBits(rec) : 0;
    const int32_t lines = perRow > 0 ? RowsIn(bits, perRow, true) : 0;
    if (lines > 1) {
        rec.pendingGap = lines - 1;
        s.lines += lines - 1;
    }
}

}  // namespace rawfax
