// The decoder's fast path: a whole row decoded through the derived fast
// tables with a 64-bit bit window, committed only when it decoded entirely
// there. Anything it does not handle (an EOL or extension code where a code
// of the row was expected, an invalid code, a0 not advancing, the end of the
// buffered bytes, a change list close to overflow) leaves the row to the
// byte-wise path, from the row's start, so results never differ.
// Its partner, the byte-wise decoder (decode/lines_bytewise_1d.h,
// decode/lines_bytewise_2d.h), is the reference: tests/decode/fast_path_test.cpp
// and fuzz/fast_decode_fuzzer.cpp check that the two decode every stream,
// valid or damaged, the same. decode/line_writer.h holds what both share.
#pragma once

#include <cstdint>

#include "decode/byte_source.h"
#include "decode/fast_decode_tables.h"

namespace rawfax {

// The fast tables for the reader's stream, or null when its rows take the
// byte-wise path (a framing option in force, a bit order other than the two
// translations, or no tables prepared).
const FastDecodeTables* FastTablesFor(const StreamReader& reader);

// The fast tables for a stream read by the framing loop, or null. A line
// decodes the same with the framing flags as without, up to its last code;
// every code that the framing gives its own meaning (an EOL where a code of
// the line was expected, an extension) is one the fast path leaves to the
// byte-wise one. What follows the line is the framing loop's business: the
// caller takes a fast row only where the two agree on it.
const FastDecodeTables* FastTablesForFramed(const StreamReader& reader);

// One Group 3 row as DecodeRowG3 decodes it when that gives FAX_OK: the line,
// its EOL and, in two-dimensional streams, the next line's tag bit. On true
// the reader, the working state and the lists hold what DecodeRowG3 would
// leave; on false nothing has changed and `row` (bytesPerRow bytes) is white.
// With `readTag` false the tag bit is left unread (the framing loop reads it);
// with `readEol` false the line has no EOL of its own and ends where its
// codes reach the width (framings without EOLs).
bool FastRowG3(StreamReader& reader, uint8_t* row, bool twoDimensional, const FastDecodeTables& fast,
               bool readTag = true, bool readEol = true);

// One Group 4 row, the same way, as DecodeLine2D decodes it.
bool FastRowG4(StreamReader& reader, uint8_t* row, const FastDecodeTables& fast);

}  // namespace rawfax
