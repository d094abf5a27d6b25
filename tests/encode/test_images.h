// Bitmaps of varied content for the encoding tests, made in the test so that
// no fixture file is needed. All are deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace rawfax::test {

Image WhiteImage(int32_t width, int32_t height);
Image BlackImage(int32_t width, int32_t height);
// Pixel (x, y) black when x + y is odd: the most changes a line can have.
Image CheckerboardImage(int32_t width, int32_t height);
// Independent pixels, each black with probability `blackPercent` / 100.
Image NoiseImage(int32_t width, int32_t height, uint32_t seed, int blackPercent = 50);
// Lines of small glyph-like blobs on a white page, with margins.
Image TextImage(int32_t width, int32_t height, uint32_t seed);
// An ordered-dither rendering of a smooth gradient.
Image HalftoneImage(int32_t width, int32_t height);
// Long black and white runs, many beyond 2560 pixels on wide rows.
Image LongRunImage(int32_t width, int32_t height, uint32_t seed);

void SetPixel(Image& image, int32_t x, int32_t y, bool black);
bool PixelAt(const Image& image, int32_t x, int32_t y);

// A named bitmap for parameterised tests.
struct NamedImage {
    std::string name;
    Image image;
};

// The round-trip collection: every kind of content above at the widths that
// matter to the coders (narrower than a byte, odd, wide, beyond 2560).
std::vector<NamedImage> RoundTripImages();

}  // namespace rawfax::test
