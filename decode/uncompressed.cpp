#include "decode/uncompressed.h"

namespace rawfax {
namespace {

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
        if (code >= 2 && code <= 6) {
            line.AddBlackRun(a0 + code - 2, 1);
            a0 += code - 1;
        } else if (code == 7) {
            a0 += 5;
        } else if (code >= 8 && code <= 12) {
            a0 += code - 8;
            const int32_t colour = ReadBit(r);
            if (colour < 0) return UncompressedExit::DataEnd;
            black = colour != 0;
        } else if (code == 14) {
            return UncompressedExit::EndLine;
        }
        if (a0 > kMaxPosition) a0 = kMaxPosition;
        if (code >= 8 || line.overflowed) return UncompressedExit::Continue;
    }
}

}  // namespace rawfax
