// The Group 3 row loop and the byte-wise decoder's one-dimensional lines:
// codes read through the byte-indexed tables. The reference of the
// fast decoder (decode/lines_fast.h), which the row loop tries first:
// tests/decode/fast_path_test.cpp and fuzz/fast_decode_fuzzer.cpp check that
// the two decode every stream the same. Two-dimensional lines are in
// decode/lines_bytewise_2d.h.
#pragma once

#include <cstdint>

#include "decode/byte_source.h"

namespace rawfax {

// Decodes length / bytesPerRow whole rows of a Group 3 stream into `rows`,
// one- or two-dimensionally as each line's tag bit says. FAX_OK when every
// row was decoded; FAX_ERR_DATA_END; or the failure of a two-dimensional line.
int32_t DecodeRowsG3(FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state);

// The same on the calling thread's record, for loaders that hold it and
// decode a row a call: the thread lookup is then paid once a stream.
int32_t DecodeRowsG3(FaxThreadState& record, FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state);

// Decodes one one-dimensional line into `row` (already white). With a
// reference list given, records the line's black runs into it. FAX_OK, or
// FAX_ERR_DATA_END when the data ended inside the line. `emptyLine`, when
// given, tells whether an EOL came before any code (the RTC begins so). The
// line ends at its EOL; a framed stream's lines, which end where their codes
// do, are decode/framed_rows.cpp's.
int32_t DecodeLine1D(StreamReader& reader, uint8_t* row, ChangeList* recordInto,
                     bool* emptyLine = nullptr);

// One Group 3 line at the reader's position, one- or two-dimensional as the
// working state's tag flag says, then the next line's tag bit. `endMarker`,
// when given, tells whether the line began with an EOL (the RTC).
int32_t DecodeRowG3(StreamReader& reader, uint8_t* row, bool twoDimensional, bool* endMarker = nullptr);

}  // namespace rawfax
