/*
 * Builds bilevel bitmaps in memory, one pixel at a time. Each generator starts from the zeroed
 * page that Blank makes, where a 0 bit is white, and all but WhiteImage then paint through
 * SetPixel, so the packing of pixels into bytes is kept to SetPixel and PixelAt. The random
 * generators draw from a std::mt19937 in a fixed order along the rows, so adding, dropping or
 * moving a draw changes what follows for the same seed. RoundTripImages calls each generator and
 * pairs the results with names.
 */
#include "tests/encode/test_images.h"

#include <random>

namespace rawfax::test {
namespace {

Image Blank(int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(image.bytesPerRow()) * height, 0);
    return image;
}

}  // namespace

// The caller keeps x and y inside the image, as nothing is checked here. The leftmost pixel of a
// byte is its high bit: x = 10 lands in byte 1 of the row with the mask 0x80 >> 2 = 0x20.
void SetPixel(Image& image, int32_t x, int32_t y, bool black) {
    uint8_t& byte = image.pixels[static_cast<size_t>(y) * image.bytesPerRow() + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    byte = black ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

bool PixelAt(const Image& image, int32_t x, int32_t y) {
    return (image.pixels[static_cast<size_t>(y) * image.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
}

Image WhiteImage(int32_t width, int32_t height) { return Blank(width, height); }

Image BlackImage(int32_t width, int32_t height) {
    Image image = Blank(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(image, x, y, true);
    return image;
}

Image CheckerboardImage(int32_t width, int32_t height) {
    Image image = Blank(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(image, x, y, ((x + y) & 1) != 0);
    return image;
}

Image NoiseImage(int32_t width, int32_t height, uint32_t seed, int blackPercent) {
    Image image = Blank(width, height);
    std::mt19937 random(seed);
    // Each pixel takes one draw, reduced to 0..99, so a blackPercent of 3 blackens on 0, 1 and 2,
    // while 0 gives a white page and 100 a black one.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            SetPixel(image, x, y, static_cast<int>(random() % 100) < blackPercent);
    return image;
}

Image TextImage(int32_t width, int32_t height, uint32_t seed) {
    Image image = Blank(width, height);
    std::mt19937 random(seed);
    const int32_t margin = width / 12;
    const int32_t lineHeight = 14;
    for (int32_t top = margin / 2 + 4; top + lineHeight <= height; top += lineHeight + 6) {
        int32_t x = margin;
        // The right edge is ragged: at width 1728 the margin is 144 and a line ends somewhere from
        // 1152 to 1584. The + 1 keeps the divisor above zero for widths under 4.
        const int32_t lineEnd = width - margin - static_cast<int32_t>(random() % (width / 4 + 1));
        while (x + 8 < lineEnd) {
            if (random() % 6 == 0) {  // a space between words
                x += 6;
                continue;
            }
            // A glyph: a few vertical and horizontal strokes in an 8 x 11 cell.
            const uint32_t shape = random();
            for (int32_t dy = 0; dy < 11; ++dy)
                for (int32_t dx = 0; dx < 7; ++dx) {
                    // The low seven bits of shape each switch one stroke, so 9 (1 + 8) draws the
                    // left stem and the top bar. When all seven are clear the cell stays blank.
                    const bool stem = (dx == 0 && (shape & 1)) || (dx == 5 && (shape & 2)) ||
                                      (dx == 3 && (shape & 4));
                    const bool bar = (dy == 0 && (shape & 8)) || (dy == 5 && (shape & 16)) ||
                                     (dy == 10 && (shape & 32));
                    const bool descender = dy >= 8 && dx == 1 && (shape & 64);
                    if (stem || bar || descender) SetPixel(image, x + dx, top + dy, true);
                }
            x += 8;
        }
    }
    return image;
}

Image HalftoneImage(int32_t width, int32_t height) {
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Image image = Blank(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // A diagonal gradient with a slow ripple, from white to black.
            const int level = static_cast<int>((16LL * (x + 2 * y)) / (width + 2 * height + 1));
            // The level is 0 to 15, since x + 2y stays below the divisor, and the ripple moves it
            // by at most one. The matrix holds 0 to 15 once each, so a sum of 8 blackens 8 pixels
            // in 16, 0 or less none, and 16 all.
            const int ripple = ((x / 37 + y / 23) % 3) - 1;
            SetPixel(image, x, y, level + ripple > kBayer[y % 4][x % 4]);
        }
    return image;
}

Image LongRunImage(int32_t width, int32_t height, uint32_t seed) {
    Image image = Blank(width, height);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        bool black = (random() & 1) != 0;
        for (int32_t x = 0; x < width;) {
            const int32_t run = 1 + static_cast<int32_t>(random() % 3000);
            // A run is cut at the edge of the row and its rest dropped; the next row draws its own
            // first colour.
            for (int32_t i = 0; i < run && x < width; ++i, ++x) SetPixel(image, x, y, black);
            black = !black;
        }
    }
    return image;
}

std::vector<NamedImage> RoundTripImages() {
    std::vector<NamedImage> images;
    for (int32_t width : {1, 7, 9, 17, 1000, 2048, 4000, 5200})
        images.push_back({"noise_w" + std::to_string(width), NoiseImage(width, 24, 1000u + width)});
    images.push_back({"sparse_noise_1728", NoiseImage(1728, 40, 7, 3)});
    images.push_back({"dense_noise_1728", NoiseImage(1728, 40, 8, 97)});
    images.push_back({"text_1728", TextImage(1728, 300, 11)});
    images.push_back({"text_2048", TextImage(2048, 200, 12)});
    images.push_back({"text_5200", TextImage(5200, 90, 13)});
    images.push_back({"halftone_1728", HalftoneImage(1728, 120)});
    images.push_back({"halftone_1001", HalftoneImage(1001, 64)});
    images.push_back({"long_runs_5200", LongRunImage(5200, 40, 21)});
    images.push_back({"long_runs_2625", LongRunImage(2625, 30, 22)});
    for (int32_t width : {1, 7, 8, 1728, 5200}) {
        images.push_back({"white_w" + std::to_string(width), WhiteImage(width, 9)});
        images.push_back({"black_w" + std::to_string(width), BlackImage(width, 9)});
    }
    for (int32_t width : {1, 2, 7, 9, 17, 1728})
        images.push_back({"checker_w" + std::to_string(width), CheckerboardImage(width, 12)});
    // With a height of 0 the pixel vector is empty.
    images.push_back({"no_rows", WhiteImage(1728, 0)});
    return images;
}

}  // namespace rawfax::test
