// Group 3 streams in the framings without EOLs (CCITT RLE, PDF's
// CCITTFaxDecode with EndOfLine false, K > 0 with tag bits or without),
// coded straight from a raster, since the library's encoder always writes
// EOLs. Header-only, so that the fuzz targets and the benchmarks share it
// with the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tables/code_lists.h"

namespace rawfax::test {

struct Reframing {
    bool lsbFirst = false;  // bytes bit-reversed
    int32_t k = 0;          // 0: every line one-dimensional; above 0: a one-dimensional
                            // line, then k - 1 two-dimensional ones
    bool tagged = true;     // k > 0: a tag bit before every line (1: one-dimensional)
    int alignBytes = 0;     // 1 or 2: every line (its tag first) begins on a byte or
                            // 16-bit boundary, zero fill before it
};

namespace reframe_detail {

class BitWriter {
public:
    explicit BitWriter(bool lsbFirst) : lsbFirst_(lsbFirst) {}
    void Bit(int bit) {
        if ((written_ & 7) == 0) bytes_.push_back(0);
        const int k = static_cast<int>(written_ & 7);
        if (bit != 0) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (lsbFirst_ ? 1 << k : 0x80 >> k));
        ++written_;
    }
    void Code(const char* bits) {
        for (; *bits != 0; ++bits) Bit(*bits == '1');
    }
    void Align(int bytes) {
        if (bytes > 0)
            while (written_ % (8 * static_cast<size_t>(bytes)) != 0) Bit(0);
    }
    // A run's make-up codes, then its terminating code.
    void Run(bool black, int32_t run) {
        const tables::Colour colour = black ? tables::Colour::Black : tables::Colour::White;
        for (; run > 2560; run -= 2560) Code(tables::RunCodeBits(colour, tables::kRunCodeCount - 1));
        if (run >= 64) {
            const int32_t makeUp = run / 64 * 64;
            const int index = makeUp <= 1728 ? tables::kFirstMakeUpIndex - 1 + makeUp / 64
                                             : tables::kFirstExtendedIndex + (makeUp - 1792) / 64;
            Code(tables::RunCodeBits(colour, index));
            run -= makeUp;
        }
        Code(tables::RunCodeBits(colour, run));
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    bool lsbFirst_;
    size_t written_ = 0;
    std::vector<uint8_t> bytes_;
};

// A row's changing elements (a pixel whose colour differs from the one on
// its left, white before the first): even entries are changes to black.
// Two entries of the width close the list.
inline std::vector<int32_t> Changes(const uint8_t* row, int32_t width) {
    std::vector<int32_t> changes;
    bool black = false;
    for (int32_t x = 0; x < width; ++x) {
        const bool pixel = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (pixel != black) {
            changes.push_back(x);
            black = pixel;
        }
    }
    changes.push_back(width);
    changes.push_back(width);
    return changes;
}

// The first entry right of `a0` (any at all from -1) that changes to `toBlack`'s colour.
inline int32_t NextChange(const std::vector<int32_t>& changes, int32_t a0, bool toBlack) {
    size_t i = static_cast<size_t>(std::upper_bound(changes.begin(), changes.end(), a0) - changes.begin());
    if (i < changes.size() && (i % 2 == 0) != toBlack) ++i;
    return i < changes.size() ? changes[i] : changes.back();
}

inline void Line1D(BitWriter& out, const std::vector<int32_t>& line, int32_t width) {
    int32_t a0 = 0;
    bool black = false;
    for (int32_t change : line) {
        if (a0 >= width) break;
        out.Run(black, change - a0);
        a0 = change;
        black = !black;
    }
}

inline void Line2D(BitWriter& out, const std::vector<int32_t>& line, const std::vector<int32_t>& ref, int32_t width) {
    static constexpr const char* kVertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
    int32_t a0 = -1;
    bool black = false;
    while (a0 < width) {
        const int32_t a1 = NextChange(line, a0, !black);
        const int32_t b1 = NextChange(ref, a0, !black);
        const int32_t b2 = NextChange(ref, b1, black);
        if (b2 < a1) {
            out.Code("0001");
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            out.Code(kVertical[a1 - b1 + 3]);
            a0 = a1;
            black = !black;
        } else {
            const int32_t a2 = NextChange(line, a1, black);
            out.Code("001");
            out.Run(black, a1 - (a0 < 0 ? 0 : a0));
            out.Run(!black, a2 - a1);
            a0 = a2;
        }
    }
}

}  // namespace reframe_detail

// The raster (rows of `bytesPerRow` bytes, 1 black, first pixel in the most
// significant bit) coded in the framing, with no EOL and no end code.
inline std::vector<uint8_t> CodeWithoutEols(const uint8_t* pixels, int32_t width, int32_t height, size_t bytesPerRow,
                                            const Reframing& how) {
    reframe_detail::BitWriter out(how.lsbFirst);
    std::vector<int32_t> ref;
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<int32_t> line = reframe_detail::Changes(pixels + static_cast<size_t>(y) * bytesPerRow, width);
        const bool twoDimensional = how.k > 0 && y % how.k != 0;
        out.Align(how.alignBytes);
        if (how.k > 0 && how.tagged) out.Bit(twoDimensional ? 0 : 1);
        if (twoDimensional) reframe_detail::Line2D(out, line, ref, width);
        else reframe_detail::Line1D(out, line, width);
        ref = line;
    }
    return out.Take();
}

}  // namespace rawfax::test
