// The byte-wise decoder's two-dimensional lines (MR lines of Group 3, and
// Group 4 rows). The reference of the fast decoder (decode/lines_fast.h),
// which the Group 4 row loop tries first: tests/decode/fast_path_test.cpp and
// fuzz/fast_decode_fuzzer.cpp check that the two decode every stream the same.
#pragma once

#include <cstdint>

#include "decode/byte_source.h"

namespace rawfax {

// Decodes one two-dimensional line into `row` (already white) against the
// stream's reference list, and swaps the lists when it is complete. FAX_OK,
// FAX_ERR_DATA_END, FAX_ERR_EARLY_EOL or FAX_ERR_BAD_CODE. `endMarker`, when
// given, tells whether the line began with seven zeros: an EOL, or in Group 4
// the end-of-facsimile block.
int32_t DecodeLine2D(StreamReader& reader, uint8_t* row, int32_t width, bool* endMarker = nullptr);
// The same on the calling thread's working state.
int32_t DecodeLine2D(FaxCodingParams* params, uint8_t* row, int32_t width);

// Decodes length / bytesPerRow whole rows of a Group 4 stream into `rows`.
int32_t DecodeRowsG4(FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state);

// The same on the calling thread's record, for loaders that hold it.
int32_t DecodeRowsG4(FaxThreadState& record, FaxCodingParams* params, uint8_t* rows, int32_t length,
                     FaxDecodeState* state);

}  // namespace rawfax
