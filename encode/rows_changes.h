// The row coders on change lists: each row becomes its list of changes once,
// the modes are decided on that list and the previous row's, and the codes
// go out through a WordWriter. Their bytes are those of the scanning coders.
#pragma once

#include <cstdint>

#include "encode/word_writer.h"

namespace rawfax {

// One-dimensional line from the row's pixels, changes taken as found.
void EncodeRowChanges1D(WordWriter& writer, const uint8_t* row, int32_t width);

// One-dimensional line from the row's change list (`count` changes).
void EncodeChangeList1D(WordWriter& writer, const int32_t* changes, int32_t count, int32_t width);

// Two-dimensional line from the row's change list against the reference
// row's; both end in their sentinels.
void EncodeChangeLists2D(WordWriter& writer, const int32_t* current, const int32_t* reference,
                         int32_t width);

}  // namespace rawfax
