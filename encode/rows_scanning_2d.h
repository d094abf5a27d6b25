// The scanning coders' two-dimensional lines (MR lines of Group 3, and
// Group 4 rows): changes found by measuring runs in the row bytes. The
// partner of the change-position coders (encode/rows_changes.h), checked
// against them by tests/encode/rows_changes_test.cpp and
// fuzz/encode_diff_fuzzer.cpp.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "encode/bit_writer.h"
#include "encode/encode_state.h"

namespace rawfax {

// Codes the first `width` pixels of `row` against `reference` with pass,
// vertical and horizontal modes.
void EncodeLine2D(StreamWriter& writer, const uint8_t* row, const uint8_t* reference,
                  int32_t width);

// The same on the calling thread's working state. FAX_OK.
int32_t EncodeLine2D(FaxCodingParams* params, const uint8_t* row, const uint8_t* reference,
                     int32_t width);

// EncodeRowsG4 (encode/rows_changes.h) by scanning runs in the row bytes
// (see EncodeRowsG3Scanning).
int32_t EncodeRowsG4Scanning(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                             FaxEncodeState* state);

}  // namespace rawfax
