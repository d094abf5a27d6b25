/*
 * Codes a single run for callers holding no StreamWriter; without a thread record it writes
 * nothing.
 */
#include "encode/run_codes.h"

namespace rawfax {

void PutRun(FaxCodingParams* params, int32_t run, const RunCodeTable& table) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return;
    StreamWriter writer(*params, *record);
    PutRun(writer, run, table);
    writer.Store();
}

}  // namespace rawfax
