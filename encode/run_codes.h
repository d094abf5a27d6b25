// Writing a run: make-up codes while the run is long, then exactly one
// terminating code, a run of 0 included.
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/code_tables.h"

namespace rawfax {

inline void PutCode(StreamWriter& writer, const CodeEntry& entry) {
    writer.Put(entry.code, entry.length);
}

// Writes the codes for `run` pixels (0 or more) from WhiteCodeTable or
// BlackCodeTable.
inline void PutRun(StreamWriter& writer, int32_t run, const RunCodeTable& table) {
    while (run >= kRunNeedingLargestMakeUp) {
        PutCode(writer, table[kLargestMakeUpIndex]);
        run -= table[kLargestMakeUpIndex].runLength;
    }
    if (run > 63) {
        const CodeEntry& makeUp = table[kMakeUpBase + run / 64];
        PutCode(writer, makeUp);
        run -= makeUp.runLength;
    }
    PutCode(writer, table[run]);
}

// The same on the calling thread's working state.
void PutRun(FaxCodingParams* params, int32_t run, const RunCodeTable& table);

}  // namespace rawfax
