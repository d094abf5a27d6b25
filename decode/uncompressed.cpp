/*
 * Turns uncompressed-mode codes, read through the record's tables, into black pixels on a line.
 * The loop moves a0 along until an exit code, the start of an EOL, the end of the data or an
 * overflowed line stops it. The caller's a0 and colour are updated in place, so mode decoding can
 * go on from them.
 */
#include "decode/uncompressed.h"

#include "tables/code_lists.h"

namespace rawfax {
namespace {

using tables::kUncompEolBegins;
using tables::kUncompExitAfterWhites;
using tables::kUncompFiveWhites;
using tables::kUncompWhitesThenBlack;

// a0 never needs to grow past this; it only has to stay beyond the width.
constexpr int32_t kMaxPosition = 1 << 30;

}  // namespace

int32_t ReadUncompressedCode(StreamReader& r) {
    const uint8_t* action = r.record->UncompActionTable;
    const uint8_t* next = r.record->UncompStateTable;
    return ReadTableCode(r, action, next, FAX_ERR_UNCOMP_END);
}

int32_t ReadUncompressedCode(FaxCodingParams* params) {
    FaxThreadState* record = CurrentThreadState();
    StreamReader reader(*params, *record);
    const int32_t code = ReadUncompressedCode(reader);
    reader.Store();
    return code;
}

UncompressedExit DecodeUncompressedMode(StreamReader& r, LineWriter& line, int32_t& a0,
                                        bool& black) {
    if (a0 < 0) a0 = 0;
    for (;;) {
        const int32_t code = ReadUncompressedCode(r);
        if (code == FAX_ERR_UNCOMP_END) return UncompressedExit::DataEnd;
        if (code >= kUncompWhitesThenBlack && code <= kUncompWhitesThenBlack + 4) {
            // From a0 = 10, three whites and a black paint pixel 13 and leave a0 at 14.
            const int32_t whites = code - kUncompWhitesThenBlack;
            line.AddBlackRun(a0 + whites, 1);
            a0 += whites + 1;
        } else if (code == kUncompFiveWhites) {
            a0 += 5;
        } else if (code >= kUncompExitAfterWhites && code <= kUncompExitAfterWhites + 4) {
            a0 += code - kUncompExitAfterWhites;
            const int32_t colour = ReadBit(r);
            if (colour < 0) return UncompressedExit::DataEnd;
            black = colour != 0;
        } else if (code == kUncompEolBegins) {
            return UncompressedExit::EndLine;
        }
        // Capped on each pass, so the few pixels a code adds can never overflow a0.
        if (a0 > kMaxPosition) a0 = kMaxPosition;
        // The comparison relies on the exit codes being numbered above the pixel codes.
        if (code >= kUncompExitAfterWhites || line.overflowed) return UncompressedExit::Continue;
    }
}

}  // namespace rawfax
