#include "decode/fast_decode_tables.h"

#include <atomic>

#include "platform/platform.h"
#include "tables/code_lists.h"

namespace rawfax {
namespace {

struct Derived {
    uint8_t action;  // the byte table's action
    int length;      // bits to the end of the code or to the offending bit; 99 when still pending
};

// Runs a byte-indexed state machine from row `startRow` over `bytes`, first
// bit first, until it reaches an action.
Derived RunMachine(const uint8_t* action, const uint8_t* next, unsigned startRow, const uint8_t* bytes,
                   int byteCount, uint8_t invalidAction) {
    unsigned row = startRow;
    for (int k = 0; k < byteCount; ++k) {
        const unsigned i = row * 256u + bytes[k];
        const uint8_t a = action[i];
        if (a != 0) {
            // An invalid code's entry names the offending bit; any other the bit after the code.
            const int bit = a == invalidAction ? (next[i] & 7) + 1 : (next[i] == 0 ? 8 : next[i]);
            return {a, 8 * k + bit};
        }
        row = next[i];
    }
    return {0, 99};
}

FastRunEntry Flagged(FastRunEntry e) {
    if (e.kind != kFastRunTerminating) e.length = static_cast<uint8_t>(e.length | kFastRunNotTerminating);
    return e;
}

FastRunEntry RunEntryFor(const uint8_t* runAction, const uint8_t* runNext, int colour, unsigned pattern,
                         int bits, int entryBits) {
    // The pattern, left-aligned in two bytes.
    const unsigned window = pattern << (16 - bits);
    const uint8_t bytes[2] = {static_cast<uint8_t>(window >> 8), static_cast<uint8_t>(window)};
    const Derived d = RunMachine(runAction, runNext, colour == 0 ? 0u : 8u, bytes, 2, tables::kRunActionInvalid);
    if (d.length > entryBits)
        return {0, 0, entryBits < kFastRunLongBits ? uint8_t{kFastRunLong} : uint8_t{kFastRunEscape}};
    const int first = colour == 0 ? tables::kRunActionFirstWhite : tables::kRunActionFirstBlack;
    const int index = d.action - first;
    if (index < 0 || index >= tables::kRunCodeCount) return {0, static_cast<uint8_t>(d.length), kFastRunEscape};
    return {static_cast<uint16_t>(tables::RunValue(index)), static_cast<uint8_t>(d.length),
            index < tables::kFirstMakeUpIndex ? uint8_t{kFastRunTerminating} : uint8_t{kFastRunMakeUp}};
}

bool IsFastMode(uint8_t action) {
    return action == tables::kModePass || action == tables::kModeHorizontal ||
           (action >= tables::kModeV0 - 3 && action <= tables::kModeVR3);
}

// The process's derived tables. They are the same for every thread and every
// acquire (the resources are the module's constant data), so one copy is
// built on the first acquire and never written again. The first thread to
// claim the build does it; any other waits for it to publish. A plain atomic
// and no run-time once-flag: on Windows std::call_once drags the thread
// library and emulated TLS into the DLL, whose TLS index and handles are
// never given back when it unloads.
enum : int { kTablesUnbuilt, kTablesBuilding, kTablesBuilt };
FastDecodeTables sharedTables;
std::atomic<int> sharedTablesState{kTablesUnbuilt};
std::atomic<const FastDecodeTables*> sharedTablesReady{nullptr};
// The tests' switch to the byte-wise path, beside the tables it hides.
std::atomic<bool> fastDecodingOff{false};

}  // namespace

void DeriveFastDecodeTables(FastDecodeTables& out, const uint8_t* modeAction, const uint8_t* modeNext,
                            const uint8_t* runAction, const uint8_t* runNext) {
    for (int colour = 0; colour < 2; ++colour) {
        for (unsigned p = 0; p < (1u << kFastRunShortBits); ++p)
            out.shortRun[colour][p] =
                Flagged(RunEntryFor(runAction, runNext, colour, p, kFastRunShortBits, kFastRunShortBits));
        for (unsigned p = 0; p < (1u << kFastRunLongBits); ++p)
            out.longRun[colour][p] =
                Flagged(RunEntryFor(runAction, runNext, colour, p, kFastRunLongBits, kFastRunLongBits));
    }
    for (int colour = 0; colour < 2; ++colour) {
        for (unsigned p = 0; p < (1u << kFastPairBits); ++p) {
            FastPairEntry& pair = out.pair[colour][p];
            pair = {0, 0, 0, 0};
            const FastRunEntry first = out.shortRun[colour][p >> (kFastPairBits - kFastRunShortBits)];
            if (first.kind != kFastRunTerminating) continue;
            const int rest = kFastPairBits - first.length;  // bits left for the second code
            const unsigned after = (p << first.length) & ((1u << kFastPairBits) - 1);
            const FastRunEntry second = out.shortRun[colour ^ 1][after >> (kFastPairBits - kFastRunShortBits)];
            if (second.kind != kFastRunTerminating || second.length > rest) continue;
            pair = {static_cast<uint8_t>(first.value), static_cast<uint8_t>(second.value),
                    static_cast<uint8_t>(first.value + second.value),
                    static_cast<uint8_t>(first.length + second.length)};
        }
    }
    for (unsigned p = 0; p < (1u << kFastModeBits); ++p) {
        const uint8_t byte = static_cast<uint8_t>(p << (8 - kFastModeBits));
        const Derived d = RunMachine(modeAction, modeNext, 0, &byte, 1, 0);
        const bool taken = d.length <= kFastModeBits && IsFastMode(d.action);
        out.mode[p] = {taken ? d.action : uint8_t{0}, taken ? static_cast<uint8_t>(d.length) : uint8_t{0}};
    }
}

void PrepareFastDecodeTables(const uint8_t* modeAction, const uint8_t* modeNext, const uint8_t* runAction,
                             const uint8_t* runNext) {
    int state = sharedTablesState.load(std::memory_order_acquire);
    if (state == kTablesBuilt) return;
    if (state == kTablesUnbuilt &&
        sharedTablesState.compare_exchange_strong(state, kTablesBuilding, std::memory_order_acq_rel)) {
        DeriveFastDecodeTables(sharedTables, modeAction, modeNext, runAction, runNext);
        sharedTablesReady.store(&sharedTables, std::memory_order_release);
        sharedTablesState.store(kTablesBuilt, std::memory_order_release);
        return;
    }
    // Another thread is building them: a millisecond at most.
    while (sharedTablesState.load(std::memory_order_acquire) != kTablesBuilt) platform::PlatformYield();
}

const FastDecodeTables* SharedFastDecodeTables() {
    if (fastDecodingOff.load(std::memory_order_relaxed)) return nullptr;
    return sharedTablesReady.load(std::memory_order_acquire);
}

void SetFastDecodingOff(bool off) { fastDecodingOff.store(off, std::memory_order_relaxed); }

}  // namespace rawfax
