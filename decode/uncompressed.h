// Uncompressed mode inside a two-dimensional line: pixels sent nearly as
// they are, until an exit code names the colour of the next run.
#pragma once

#include <cstdint>

#include "decode/byte_source.h"
#include "decode/line_writer.h"

namespace rawfax {

// ReadUncompressedCode's result when no byte was left; it never leaves the module.
constexpr int32_t FAX_ERR_UNCOMP_END = -75;

// One uncompressed-mode code (2 to 12, or 14 for eleven zeros), or FAX_ERR_UNCOMP_END.
int32_t ReadUncompressedCode(StreamReader& reader);
int32_t ReadUncompressedCode(FaxCodingParams* params);

enum class UncompressedExit {
    Continue,  // back to mode codes
    EndLine,   // eleven zeros: an EOL begins and the line is complete
    DataEnd,   // the line fails with FAX_ERR_DATA_END
};

// Runs uncompressed mode from a0, painting and recording its black pixels.
UncompressedExit DecodeUncompressedMode(StreamReader& reader, LineWriter& line, int32_t& a0,
                                        bool& black);

}  // namespace rawfax
