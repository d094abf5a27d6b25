#include "decode/lines_fast.h"

#include <cstring>
#include <utility>

#include "decode/line_writer.h"
#include "decode/run_decode.h"
#include "tables/bit_order.h"
#include "tables/bits.h"
#include "tables/code_lists.h"

namespace rawfax {
namespace {

using tables::kModeHorizontal;
using tables::kModePass;
using tables::kModeV0;

// The stream's next bits, most significant first. `bits` counts the valid
// ones; the bits below them are either zero or the stream's own next bits,
// so that a word load may overlap the last one.
struct BitWindow {
    uint64_t acc;
    int bits;
    const uint8_t* p;    // next byte not yet counted in `bits`
    const uint8_t* end;  // end of the buffered bytes
    const uint8_t* order;
    bool reverse;        // LSB-first bytes, reversed as they are loaded

    void Refill() {
        if (end - p >= 8) {
            uint64_t w = bits::LoadBigEndian64(p);
            if (reverse) w = bits::ReverseBitsInBytes(w);
            acc |= w >> bits;
            p += (63 - bits) >> 3;
            bits |= 56;
        } else {
            // Near the end of the buffer, a byte at a time and never past it.
            for (; bits <= 56 && p < end; bits += 8) acc |= uint64_t{order[*p++]} << (56 - bits);
        }
    }

    void Consume(int n) {
        acc <<= n;
        bits -= n;
    }
};

// Starts the window at the reader's position. false when the reader holds a
// pending code prefix, which only the byte-wise path resumes.
bool OpenWindow(BitWindow& w, const StreamReader& r) {
    if (r.bitState > 7 || r.byteCount < 0) return false;
    w.p = r.cursor;
    w.end = r.cursor + r.byteCount;
    w.order = r.order;
    w.reverse = r.order == tables::BitReverseTable;
    if (r.bitState != 0) {
        w.acc = uint64_t{r.currentByte} << (56 + r.bitState);
        w.bits = 8 - r.bitState;
    } else {
        w.acc = 0;
        w.bits = 0;
    }
    return true;
}

// Moves the reader to where the window stands, as the byte-wise path leaves
// it: the last byte touched is the current one, with its consumed bits.
void CommitWindow(const BitWindow& w, StreamReader& r) {
    const int64_t consumed = 8 * static_cast<int64_t>(w.p - r.cursor) - w.bits;  // past cursor[0] bit 0
    if (consumed > 0) {
        const int32_t taken = static_cast<int32_t>((consumed + 7) >> 3);
        r.cursor += taken;
        r.byteCount -= taken;
        r.currentByte = r.order[r.cursor[-1]];
        r.bitState = static_cast<uint8_t>(consumed & 7);
    } else {
        r.bitState = static_cast<uint8_t>(consumed == 0 ? 0 : 8 + consumed);
    }
}

// The rest of a run, `sum` pixels of which are read: make-up codes, then a
// terminating code. -1 for anything the tables leave to the byte-wise path,
// or a code not wholly in the buffer.
int32_t FastRunSlow(BitWindow& w, const FastRunEntry* shortTable, const FastRunEntry* longTable, int64_t sum) {
    for (;;) {
        if (w.bits < kFastRunLongBits) w.Refill();
        FastRunEntry e = shortTable[w.acc >> (64 - kFastRunShortBits)];
        if (e.kind == kFastRunLong) e = longTable[w.acc >> (64 - kFastRunLongBits)];
        const int length = e.length & kFastRunLengthMask;
        if (e.kind == kFastRunEscape || length > w.bits) return -1;
        w.Consume(length);
        sum += e.value;
        if (sum > kMaxRunSum) sum = kMaxRunSum;
        if (e.kind == kFastRunTerminating) return static_cast<int32_t>(sum);
    }
}

// FastRunSlow on a copy of the window, so that the window of a line's loop
// never has its address taken and stays in registers.
RAWFAX_FORCE_INLINE int32_t FastRunSlowOn(BitWindow& w, const FastRunEntry* shortTable, const FastRunEntry* longTable,
                                         int64_t sum) {
    BitWindow copy = w;
    const int32_t run = FastRunSlow(copy, shortTable, longTable, sum);
    w = copy;
    return run;
}

// The common case inline: one terminating code of at most kFastRunShortBits,
// read without a refill (callers refill before a mode's or a line's run
// pair; a code not wholly in the valid bits goes the slow way, which refills).
RAWFAX_FORCE_INLINE int32_t FastRun(BitWindow& w, const FastRunEntry* shortTable, const FastRunEntry* longTable) {
    const FastRunEntry e = shortTable[w.acc >> (64 - kFastRunShortBits)];
    if (e.length <= w.bits) {
        w.Consume(e.length);
        return e.value;
    }
    // A long run of a text page: one make-up code, then a terminating one.
    const int length = e.length & kFastRunLengthMask;
    if (e.kind == kFastRunMakeUp && length <= w.bits) {
        w.Consume(length);
        const FastRunEntry rest = shortTable[w.acc >> (64 - kFastRunShortBits)];
        if (rest.length <= w.bits) {
            w.Consume(rest.length);
            return e.value + rest.value;
        }
        return FastRunSlowOn(w, shortTable, longTable, e.value);
    }
    return FastRunSlowOn(w, shortTable, longTable, 0);
}

// Fill zeros, then the EOL: at least eleven zeros and a 1, wholly in the
// buffer. Anything else (data before the EOL, a very long fill) is left to
// the byte-wise search.
inline bool SkipEol(BitWindow& w) {
    if (w.bits < 32) w.Refill();
    if (w.acc == 0) return false;
    const int zeros = bits::CountLeadingZeros64(w.acc);
    if (zeros < 11 || zeros >= w.bits) return false;
    w.Consume(zeros + 1);
    return true;
}

// Paints a row (`bytes` bytes, already white) a 64-pixel word at a time:
// runs come in order, so the word being painted stays in a register and
// each word of the row is written once, rather than every run reading and
// writing the bytes the last one wrote. Words are ORed into the row, so that
// runs out of order (only in lines given up) still never write outside it.
struct RowPainter {
    uint8_t* row;
    int32_t bytes;
    uint64_t word = 0;  // pixels [base, base + 64), most significant first
    uint32_t base = 0;

    RowPainter(uint8_t* r, int32_t n) : row(r), bytes(n) {}

    // Paints `count` > 0 pixels from `start` >= 0, within the row.
    RAWFAX_FORCE_INLINE void Paint(int32_t start, int32_t count) {
        const uint32_t s = static_cast<uint32_t>(start);
        const uint32_t e = s + static_cast<uint32_t>(count);
        // Past the word, or (in a line the fast path will give up) before
        // it: the word goes to the row, and the run's word is taken up.
        if (s - base >= 64u) {
            Flush();
            base = s & ~63u;
        }
        if (e <= base + 64) {
            word |= (~uint64_t{0} >> (s - base)) & ~((~uint64_t{0} >> 1) >> (e - base - 1));
            return;
        }
        // A long run: the rest of this word, whole words, then the start of the last.
        word |= ~uint64_t{0} >> (s - base);
        Flush();
        base += 64;
        const uint32_t whole = (e - base) >> 6;
        if (whole > 0) std::memset(row + (base >> 3), 0xFF, static_cast<size_t>(whole) * 8);
        base += whole * 64;
        word = e > base ? ~((~uint64_t{0} >> 1) >> (e - base - 1)) : 0;
    }

    // Paint for a run that starts at or after every run before it (the runs
    // of a one-dimensional line): one test keeps a short run in the word.
    RAWFAX_FORCE_INLINE void PaintInOrder(int32_t start, int32_t count) {
        const uint32_t s = static_cast<uint32_t>(start);
        if (s + static_cast<uint32_t>(count) - base <= 64u) {
            word |= (~uint64_t{0} << (64 - count)) >> (s - base);
            return;
        }
        Paint(start, count);
    }

    // Writes the pending word into the row, never past its end.
    RAWFAX_FORCE_INLINE void Flush() {
        if (word == 0) return;
        const uint32_t at = base >> 3;
        if (at + 8 <= static_cast<uint32_t>(bytes)) {
            bits::StoreBigEndian64(row + at, bits::LoadBigEndian64(row + at) | word);
        } else {
            for (uint32_t k = 0; at + k < static_cast<uint32_t>(bytes) && k < 8; ++k)
                row[at + k] |= static_cast<uint8_t>(word >> (56 - 8 * k));
        }
        word = 0;
    }
};

// Records and paints black runs exactly as LineWriter does; false when the
// list would overflow.
struct FastWriter {
    int32_t* list;
    int32_t write;
    RowPainter& row;
    int32_t width;

    // Adds the run's two changes to the list, or joins it to the run that
    // ends where it starts; false when the list would overflow.
    RAWFAX_FORCE_INLINE bool RecordRun(int32_t start, int32_t count) {
        return RecordBlackRun(list, write, start, count);
    }

    RAWFAX_FORCE_INLINE bool AddBlackRun(int32_t start, int32_t count) {
        if (!RecordRun(start, count)) return false;
        if (start < 0 || count < 1 || start >= width) return true;
        if (count > width - start) count = width - start;
        row.Paint(start, count);
        return true;
    }

    // The same for a run known to start in the row, at least a pixel long.
    RAWFAX_FORCE_INLINE bool AddRunInRow(int32_t start, int32_t count) {
        if (!RecordRun(start, count)) return false;
        if (count > width - start) count = width - start;
        row.Paint(start, count);
        return true;
    }
};

// The line's window and painter are copies whose addresses never escape, so
// that they stay in registers while the row is written; they go back to the
// caller only when the line is complete.
// kRecord: the line's runs go into `list` (two-dimensional streams), which
// is otherwise not touched, and holds no register in the loop.
// expectEol: the line's EOL follows it and is read with it.
template <bool kRecord>
bool FastLine1D(BitWindow& window, uint8_t* row, int32_t bytes, int32_t width, int32_t* list, bool expectEol,
                const FastDecodeTables& t) {
    BitWindow w = window;
    RowPainter paint(row, bytes);
    int32_t write = 1;
    if (kRecord) list[0] = kChangeListFront;
    // Records the black run of `run` > 0 pixels at a0; false when the list is full.
    const auto record = [&](int32_t a0, int32_t run) {
        return !kRecord || RecordBlackRun(list, write, a0, run);
    };
    int32_t a0 = 0;
    // The window is refilled every kPairsPerRefill pairs rather than when
    // its bits run low: a branch taken at a regular beat is predicted, one
    // that follows the code lengths is not.
    constexpr int kPairsPerRefill = (64 - 8) / kFastPairBits;
    int beat = 0;
    // A white run, then a black one; a0 < width at the top.
    for (;;) {
        if (beat == 0) {
            w.Refill();
            beat = kPairsPerRefill;
        }
        --beat;
        // Busy rows: both codes short, both runs inside the row.
        const FastPairEntry pair = t.pair[0][w.acc >> (64 - kFastPairBits)];
        // A totalLength of 0 (no pair) wraps round and fails the bits test.
        if (static_cast<unsigned>(pair.totalLength) - 1u < static_cast<unsigned>(w.bits) && pair.both < width - a0) {
            w.Consume(pair.totalLength);
            a0 += pair.first;
            if (pair.second > 0) {
                if (!record(a0, pair.second)) return false;
                paint.PaintInOrder(a0, pair.second);
                a0 += pair.second;
            }
            continue;
        }
        if (w.bits < 2 * kFastRunLongBits) w.Refill();
        beat = 0;
        // Runs past the width are damage the byte-wise path reports.
        int32_t run = FastRun(w, t.shortRun[0], t.longRun[0]);
        if (run < 0 || run > width - a0) return false;
        a0 += run;
        if (a0 >= width) break;
        run = FastRun(w, t.shortRun[1], t.longRun[1]);
        if (run < 0 || run > width - a0) return false;
        if (run > 0) {
            if (!record(a0, run)) return false;
            paint.PaintInOrder(a0, run);
            a0 += run;
            if (a0 >= width) break;
        }
    }
    if (expectEol && !SkipEol(w)) return false;
    if (kRecord) FinishChangeList(list, write);
    paint.Flush();
    window = w;
    return true;
}

// A two-dimensional line in progress.
struct Line2D {
    BitWindow& w;
    FastWriter line;
    const int32_t* ref;
    const FastDecodeTables& t;
    int32_t width;
    int32_t cursor;  // the reference search never moves back within a line
    int32_t a0;

    // Mode codes while a0's colour is kBlack, the colour being known from
    // where the code runs rather than tested at every step: 1 when a
    // vertical mode changed the colour, 0 when the line is complete, -1 to
    // give the line up.
    template <bool kBlack>
    RAWFAX_FORCE_INLINE int Codes() {
        for (;;) {
            const int32_t before = a0;
            if (w.bits < kFastModeBits) w.Refill();
            const FastModeEntry m = t.mode[w.acc >> (64 - kFastModeBits)];
            // A length of 0 (a code left to the byte-wise path) wraps round
            // and fails the same one test as a code longer than the bits.
            if (static_cast<unsigned>(m.length) - 1u >= static_cast<unsigned>(w.bits)) return -1;
            w.Consume(m.length);
            int32_t a1;
            if (m.action >= kModeV0 - 3) {
                // The vertical modes, most codes by far, first.
                int32_t b1 = ref[FindB1<kBlack>(ref, cursor, a0)];
                if (b1 >= width) b1 = width;
                a1 = b1 + (m.action - kModeV0);
            } else if (m.action == kModeHorizontal) {
                // Refilled whatever the bits at hand: a test of them follows
                // the code lengths and is mispredicted on busy pages, where
                // a refill costs less.
                w.Refill();
                int32_t first, second;
                const FastPairEntry pair = t.pair[kBlack][w.acc >> (64 - kFastPairBits)];
                if (pair.totalLength != 0 && pair.totalLength <= w.bits) {
                    w.Consume(pair.totalLength);
                    first = pair.first;
                    second = pair.second;
                } else {
                    first = FastRun(w, t.shortRun[kBlack], t.longRun[kBlack]);
                    if (first < 0) return -1;
                    second = FastRun(w, t.shortRun[!kBlack], t.longRun[!kBlack]);
                    if (second < 0) return -1;
                }
                if (a0 < 0) a0 = 0;
                // Runs past the width are damage the byte-wise path reports.
                if (first > width - a0) return -1;
                if (kBlack && !line.AddBlackRun(a0, first)) return -1;
                a0 += first;
                if (second > width - a0) return -1;
                if (!kBlack && !line.AddBlackRun(a0, second)) return -1;
                a0 += second;
                if (a0 <= before) return -1;
                if (a0 >= width) return 0;
                continue;
            } else {  // pass
                const int32_t b1 = FindB1<kBlack>(ref, cursor, a0);
                const int32_t b2 = ref[b1 + 1];
                // A pass ends left of a1, so short of the width.
                if (b2 >= width) return -1;
                if (kBlack && !line.AddBlackRun(a0, b2 - a0)) return -1;
                a0 = b2;
                if (a0 <= before) return -1;
                if (a0 >= width) return 0;
                continue;
            }
            // A vertical mode: a0's run ends at a1 and the colour changes.
            // A line whose a0 does not advance is given up before its run is
            // recorded, so the run starts in the row (a0 is never below 0
            // while the colour is black) and is at least a pixel long.
            if (a1 <= before || a1 > width) return -1;
            if (kBlack && !line.AddRunInRow(a0, a1 - a0)) return -1;
            a0 = a1;
            return a0 < width ? 1 : 0;
        }
    }
};

// As FastLine1D, with copies of the window and the painter.
bool FastLine2D(BitWindow& window, uint8_t* rowBytes, int32_t bytes, int32_t width, const int32_t* ref,
                int32_t* list, bool expectEols, const FastDecodeTables& t) {
    BitWindow w = window;
    RowPainter row(rowBytes, bytes);
    list[0] = kChangeListFront;
    Line2D s{w, FastWriter{list, 1, row, width}, ref, t, width, 1, -1};
    int state;
    for (;;) {
        state = s.Codes<false>();
        if (state != 1) break;
        state = s.Codes<true>();
        if (state != 1) break;
    }
    if (state < 0) return false;
    if (expectEols && !SkipEol(w)) return false;
    FinishChangeList(list, s.line.write);
    row.Flush();
    window = w;
    return true;
}

}  // namespace

const FastDecodeTables* FastTablesFor(const StreamReader& reader) {
    const FaxCodingParams& p = *reader.params;
    if (p.scheme != SCHEME_GROUP3 && p.scheme != SCHEME_GROUP4) return nullptr;
    const uint8_t standardFlags = p.scheme == SCHEME_GROUP4 ? kModeGroup4 : 0;
    if (p.modeFlags != standardFlags || (p.t4Options & ~1) != 0) return nullptr;
    if (reader.order != tables::IdentityTable && reader.order != tables::BitReverseTable) return nullptr;
    return SharedFastDecodeTables();
}

const FastDecodeTables* FastTablesForFramed(const StreamReader& reader) {
    const FaxCodingParams& p = *reader.params;
    if (p.scheme != SCHEME_GROUP3 && p.scheme != SCHEME_GROUP4) return nullptr;
    const uint8_t standardFlags = p.scheme == SCHEME_GROUP4 ? kModeGroup4 : 0;
    if (p.modeFlags != (standardFlags | kModeNoEol | kModeLineFraming) || (p.t4Options & ~1) != 0) return nullptr;
    if (reader.order != tables::IdentityTable && reader.order != tables::BitReverseTable) return nullptr;
    return SharedFastDecodeTables();
}

bool FastRowG3(StreamReader& reader, uint8_t* row, bool twoDimensional, const FastDecodeTables& fast,
               bool readTag, bool readEol) {
    BitWindow w;
    if (!OpenWindow(w, reader)) return false;
    FaxDecodeState& work = *reader.work;
    const bool line2D = work.nextLine2D == 1;
    if ((line2D || twoDimensional) && (work.referenceList == nullptr || work.currentList == nullptr)) return false;
    bool ok = line2D ? FastLine2D(w, row, work.bytesPerRow, work.lineWidth, work.referenceList->entries,
                                  work.currentList->entries, readEol, fast)
                     : twoDimensional ? FastLine1D<true>(w, row, work.bytesPerRow, work.lineWidth,
                                                         work.referenceList->entries, readEol, fast)
                                      : FastLine1D<false>(w, row, work.bytesPerRow, work.lineWidth, nullptr, readEol,
                                                          fast);
    uint64_t tag = 0;
    if (ok && twoDimensional && readTag) {
        if (w.bits < 1) w.Refill();
        if (w.bits < 1) {
            ok = false;
        } else {
            tag = w.acc >> 63;
            w.Consume(1);
        }
    }
    if (!ok) {
        std::memset(row, 0, static_cast<size_t>(work.bytesPerRow));
        return false;
    }
    CommitWindow(w, reader);
    if (line2D) std::swap(work.referenceList, work.currentList);
    if (twoDimensional && readTag) work.nextLine2D = tag == 0 ? 1 : 0;
    return true;
}

bool FastRowG4(StreamReader& reader, uint8_t* row, const FastDecodeTables& fast) {
    BitWindow w;
    if (!OpenWindow(w, reader)) return false;
    FaxDecodeState& work = *reader.work;
    if (work.referenceList == nullptr || work.currentList == nullptr) return false;
    if (!FastLine2D(w, row, work.bytesPerRow, work.lineWidth, work.referenceList->entries,
                    work.currentList->entries, false, fast)) {
        std::memset(row, 0, static_cast<size_t>(work.bytesPerRow));
        return false;
    }
    CommitWindow(w, reader);
    std::swap(work.referenceList, work.currentList);
    return true;
}

}  // namespace rawfax
