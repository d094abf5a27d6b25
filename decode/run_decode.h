// Run-length decoding through the byte-indexed run tables, and run painting.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "decode/byte_source.h"
#include "tables/bit_order.h"
#include "tables/code_lists.h"

namespace rawfax {

// Failure results of the run decoders; they never leave the module.
constexpr int32_t FAX_ERR_RUN_INVALID = -70;   // 8, 9 or 10 zeros and a 1
constexpr int32_t FAX_ERR_RUN_DATA_END = -71;  // no byte left
constexpr int32_t FAX_ERR_RUN_EOL = -72;       // an EOL where a run code was expected

// Run-table actions.
constexpr uint8_t kRunActionPending = 0;
using tables::kRunActionEol;
using tables::kRunActionFirstBlack;
using tables::kRunActionFirstWhite;
using tables::kRunActionInvalid;

// The run value of each action, and whether it ends the run.
struct RunStep {
    int32_t value;
    bool terminating;
};

constexpr std::array<RunStep, 256> MakeRunSteps() {
    std::array<RunStep, 256> steps{};
    for (int i = 0; i < tables::kRunCodeCount; ++i) {
        const RunStep step{tables::RunValue(i), i < tables::kFirstMakeUpIndex};
        steps[kRunActionFirstWhite + i] = step;
        steps[kRunActionFirstBlack + i] = step;
    }
    return steps;
}

inline constexpr std::array<RunStep, 256> kRunSteps = MakeRunSteps();

// A run sum never grows past this; it is cut at the line width anyway.
constexpr int64_t kMaxRunSum = INT32_MAX;

// Decodes one run of the colour whose start rows begin at `colourRow` (0
// white, 8 black): make-up codes, then one terminating code.
inline int32_t DecodeRun(StreamReader& r, const uint8_t* action, const uint8_t* next,
                         unsigned colourRow) {
    int64_t sum = 0;
    for (;;) {
        unsigned row = colourRow + r.bitState;
        if (r.bitState == 0) {
            const int byte = r.Fetch();
            if (byte < 0) return FAX_ERR_RUN_DATA_END;
            r.currentByte = static_cast<uint8_t>(byte);
        }
        for (;;) {
            const unsigned i = row * 256u + r.currentByte;
            const uint8_t a = action[i];
            if (a == kRunActionPending) {
                // The code goes on in the next byte; bitState is left alone.
                const int byte = r.Fetch();
                if (byte < 0) return FAX_ERR_RUN_DATA_END;
                r.currentByte = static_cast<uint8_t>(byte);
                row = next[i];
                continue;
            }
            if (a == kRunActionInvalid) {
                // The position moves past the offending bit, which the entry
                // records (bits 0-2), so that an EOL right after it is seen
                // whole even when the code began two bytes back.
                r.bitState = static_cast<uint8_t>(((next[i] & 7u) + 1) & 7u);
                return FAX_ERR_RUN_INVALID;
            }
            r.bitState = next[i];
            if (a == kRunActionEol) return FAX_ERR_RUN_EOL;
            const RunStep step = kRunSteps[a];
            sum += step.value;
            if (sum > kMaxRunSum) sum = kMaxRunSum;
            if (step.terminating) return static_cast<int32_t>(sum);
            break;  // a make-up code: another code of the same colour follows
        }
    }
}

inline int32_t DecodeWhiteRun(StreamReader& r) {
    return DecodeRun(r, r.record->RunActionTable, r.record->RunStateTable, 0);
}

inline int32_t DecodeBlackRun(StreamReader& r) {
    return DecodeRun(r, r.record->RunActionTable, r.record->RunStateTable, 8);
}

// The same on the calling thread's working state.
int32_t DecodeWhiteRun(FaxCodingParams* params);
int32_t DecodeBlackRun(FaxCodingParams* params);

// Sets `count` pixels from `start` to black. Nothing happens for a count
// below 1 or a negative start; callers clip to the row first.
inline void PaintRun(uint8_t* row, int32_t start, int32_t count) {
    if (count < 1 || start < 0) return;
    uint8_t* p = row + (static_cast<uint32_t>(start) >> 3);
    const uint32_t s = static_cast<uint32_t>(start) & 7;
    uint32_t n = static_cast<uint32_t>(count);
    if (s + n <= 8) {
        // Within one byte: most runs of busy pages.
        *p |= static_cast<uint8_t>((0xFFu >> s) & (0xFFu << (8 - s - n)));
        return;
    }
    *p++ |= static_cast<uint8_t>(0xFFu >> s);
    n -= 8 - s;
    if (n >= 32) {
        std::memset(p, 0xFF, n >> 3);
        p += n >> 3;
    } else {
        for (; n >= 8; n -= 8) *p++ = 0xFF;
    }
    n &= 7;
    if (n != 0) *p |= static_cast<uint8_t>(0xFFu << (8 - n));
}

}  // namespace rawfax
