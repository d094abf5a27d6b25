#include "decode/lines_2d.h"

#include "rawfax/rawfax.h"

namespace rawfax {

// Two-dimensional decoding is not built yet: such lines fail as bad data.
int32_t DecodeLine2D(StreamReader&, uint8_t*, int32_t) { return FAX_ERR_BAD_CODE; }

int32_t DecodeRowsG4(FaxCodingParams*, uint8_t*, int32_t, FaxDecodeState*) {
    return FAX_ERR_BAD_CODE;
}

}  // namespace rawfax
