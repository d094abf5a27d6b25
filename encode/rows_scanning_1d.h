// The scanning coders' Group 3 rows and one-dimensional (MH) lines: runs
// measured in the row bytes, eight pixels per lookup. The partner of the
// change-position coders (encode/rows_changes.h), which must write the same
// bytes: tests/encode/rows_changes_test.cpp and fuzz/encode_diff_fuzzer.cpp
// check the two against each other. Two-dimensional lines are in
// encode/rows_scanning_2d.h.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "encode/bit_writer.h"
#include "encode/encode_state.h"

namespace rawfax {

// EncodeRowsG3 (encode/rows_changes.h) by scanning runs in the row bytes:
// the reference the change-position coder is checked against, and the path
// of streams that keep no change positions. A stream keeps to one of the
// two: this one leaves the positions alone.
int32_t EncodeRowsG3Scanning(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                             FaxEncodeState* state);

// Codes one row one-dimensionally: alternating white and black runs,
// starting with a white run (of 0 when pixel 0 is black).
void EncodeLine1D(StreamWriter& writer, const uint8_t* row);

}  // namespace rawfax
