// Wider decoding tables for the decoder's fast path, derived from the six
// byte-indexed tables by running their state machines over every bit
// pattern. The byte-indexed tables stay the reference: the fast path only
// commits a row it could decode entirely through these.
#pragma once

#include <cstdint>

namespace rawfax {

// What a window of bits starting at a code boundary holds.
enum FastRunKind : uint8_t {
    kFastRunEscape = 0,       // EOL, invalid, or a code too long for the table
    kFastRunTerminating = 1,  // a terminating code: the run ends
    kFastRunMakeUp = 2,       // a make-up code: another code of the colour follows
    kFastRunLong = 3,         // (first level only) look again in the 13-bit table
};

// A terminating code's entry holds its length as it is; every other kind
// has kFastRunNotTerminating added, so that one comparison with the bits at
// hand picks out the common case.
constexpr uint8_t kFastRunNotTerminating = 0x80;
constexpr uint8_t kFastRunLengthMask = 0x3F;

struct FastRunEntry {
    uint16_t value;   // run length the code stands for
    uint8_t length;   // bits of the code (kFastRunLengthMask), flagged as above
    uint8_t kind;     // FastRunKind
};

struct FastModeEntry {
    uint8_t action;   // the mode table's action: pass, horizontal or a vertical mode
    uint8_t length;   // bits of the code; 0 for anything the fast path leaves alone
};

constexpr int kFastRunShortBits = 9;   // first level: most codes of busy pages
constexpr int kFastRunLongBits = 13;   // the longest run code
constexpr int kFastModeBits = 7;       // the longest mode code the fast path takes
constexpr int kFastPairBits = 12;      // a white and a black terminating code together

// A terminating code of one colour followed by one of the other, both
// within kFastPairBits; totalLength 0 where the bits do not start so.
struct FastPairEntry {
    uint8_t first;        // the first run
    uint8_t second;       // the second run
    uint8_t both;         // first + second: the busy-row loop tests it against the row's rest
    uint8_t totalLength;  // bits of both codes
};

struct FastDecodeTables {
    FastRunEntry shortRun[2][1 << kFastRunShortBits];  // [0] white, [1] black
    FastRunEntry longRun[2][1 << kFastRunLongBits];
    FastModeEntry mode[1 << kFastModeBits];
    FastPairEntry pair[2][1 << kFastPairBits];  // [0] white then black, [1] black then white
};

// Fills `out` from the mode and run tables (resources 1, 2, 5 and 6); the
// pair table is composed from the run tables derived first.
void DeriveFastDecodeTables(FastDecodeTables& out, const uint8_t* modeAction, const uint8_t* modeNext,
                            const uint8_t* runAction, const uint8_t* runNext);

// Derives the process's shared fast tables from the given tables, once.
void PrepareFastDecodeTables(const uint8_t* modeAction, const uint8_t* modeNext, const uint8_t* runAction,
                             const uint8_t* runNext);

// The shared fast tables; null until prepared, or while the fast path is
// switched off.
const FastDecodeTables* SharedFastDecodeTables();

// Test hook: with `off`, every row takes the byte-wise path, so that the
// two paths can be compared on the same stream.
void SetFastDecodingOff(bool off);

}  // namespace rawfax
