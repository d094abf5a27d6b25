// Two-dimensional lines (MR lines of Group 3, and Group 4 rows).
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/encode_state.h"
#include "module/coding_params.h"

namespace rawfax {

// Codes the first `width` pixels of `row` against `reference` with pass,
// vertical and horizontal modes.
void EncodeLine2D(StreamWriter& writer, const uint8_t* row, const uint8_t* reference,
                  int32_t width);

// The same on the calling thread's working state. FAX_OK.
int32_t EncodeLine2D(FaxCodingParams* params, const uint8_t* row, const uint8_t* reference,
                     int32_t width);

// Codes the whole rows in `rows` as Group 4 rows, each against the one
// before (the first against an all-white line); no EOL, tag or fill. FAX_OK;
// FAX_ERR_WRITE once a write of the stream failed; FAX_ERR_PARAMETER for a
// state without rows.
int32_t EncodeRowsG4(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                     FaxEncodeState* state);

// The same by scanning runs in the row bytes (see EncodeRowsG3Scanning).
int32_t EncodeRowsG4Scanning(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                             FaxEncodeState* state);

}  // namespace rawfax
