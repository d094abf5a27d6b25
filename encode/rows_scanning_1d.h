// The Group 3 row coder and one-dimensional (MH) lines.
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/encode_state.h"
#include "module/coding_params.h"

namespace rawfax {

// Codes the whole rows of bytesPerRow bytes in `rows` (`length` bytes): each
// preceded by an (optionally byte-aligned) EOL and, in two-dimensional
// streams, a tag bit, and coded one- or two-dimensionally as the K factor of
// 4 decides. A shorter tail is not coded. FAX_OK; FAX_ERR_WRITE once a write
// of the stream failed; FAX_ERR_PARAMETER for a state without rows.
int32_t EncodeRowsG3(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                     FaxEncodeState* state);

// The same by scanning runs in the row bytes, the reference the change-list
// coder is checked against, and the path of streams that keep no change
// lists. A stream keeps to one of the two: this one leaves the lists alone.
int32_t EncodeRowsG3Scanning(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                             FaxEncodeState* state);

// Codes one row one-dimensionally: alternating white and black runs,
// starting with a white run (of 0 when pixel 0 is black).
void EncodeLine1D(StreamWriter& writer, const uint8_t* row);

}  // namespace rawfax
