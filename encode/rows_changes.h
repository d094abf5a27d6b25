// The row coders on change positions: each row becomes the positions of its
// changes once (encode/change_positions.h), the modes are decided on those
// and the previous row's, and the codes go out through a WordWriter. Their
// partners are the scanning coders (encode/rows_scanning_1d.h,
// encode/rows_scanning_2d.h), which measure runs in the row bytes: the two
// must write the same bytes, which tests/encode/rows_changes_test.cpp and
// fuzz/encode_diff_fuzzer.cpp check.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "encode/encode_state.h"
#include "encode/word_writer.h"

namespace rawfax {

// Codes the whole rows of bytesPerRow bytes in `rows` (`length` bytes): each
// preceded by an (optionally byte-aligned) EOL and, in two-dimensional
// streams, a tag bit, and coded one- or two-dimensionally as the K factor of
// 4 decides. A shorter tail is not coded. FAX_OK; FAX_ERR_WRITE once a write
// of the stream failed; FAX_ERR_PARAMETER for a state without rows. A
// two-dimensional stream whose state keeps no change positions is coded by
// EncodeRowsG3Scanning.
int32_t EncodeRowsG3(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                     FaxEncodeState* state);

// Codes the whole rows in `rows` as Group 4 rows, each against the one
// before (the first against an all-white line); no EOL, tag or fill. FAX_OK;
// FAX_ERR_WRITE once a write of the stream failed; FAX_ERR_PARAMETER for a
// state without rows. A state that keeps no change positions is coded by
// EncodeRowsG4Scanning.
int32_t EncodeRowsG4(FaxCodingParams* params, const uint8_t* rows, int32_t length,
                     FaxEncodeState* state);

// One-dimensional line from the row's pixels, changes taken as found.
void EncodeRowChanges1D(WordWriter& writer, const uint8_t* row, int32_t width);

// One-dimensional line from the row's change positions (`count` changes).
void EncodeChangePositions1D(WordWriter& writer, const int32_t* changes, int32_t count, int32_t width);

// Two-dimensional line from the row's change positions against the
// reference row's; both end in their sentinels.
void EncodeChangePositions2D(WordWriter& writer, const int32_t* current, const int32_t* reference,
                         int32_t width);

}  // namespace rawfax
