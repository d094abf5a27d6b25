/*
 * Runs the shared run decoder on the calling thread's working state: a reader is built over it,
 * decodes one run and is stored back, also when the run fails.
 */
#include "decode/run_decode.h"

namespace rawfax {
namespace {

int32_t DecodeRunOnRecord(FaxCodingParams* params, unsigned colourRow) {
    FaxThreadState* record = CurrentThreadState();
    StreamReader reader(*params, *record);
    const int32_t run = DecodeRun(reader, record->RunActionTable, record->RunStateTable, colourRow);
    reader.Store();
    return run;
}

}  // namespace

int32_t DecodeWhiteRun(FaxCodingParams* params) { return DecodeRunOnRecord(params, 0); }
int32_t DecodeBlackRun(FaxCodingParams* params) { return DecodeRunOnRecord(params, 8); }

}  // namespace rawfax
