/*
 * Changes a decoded page's bitmap to the width, row density or square proportions asked for, and
 * keeps its resolution in step. ShapePage runs the steps in a fixed order: it settles a missing or
 * aspect-only resolution, then fits the width, then sets the rows per inch, then squares the
 * pixels, each step working on the bitmap and resolution the one before left. The helpers build a
 * blank bitmap, fill in its black pixels and move it over the old one.
 */
#include "tools/pages/page_shape.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace rawfax::tool {
namespace {

bool Pixel(const Bitmap& b, int64_t x, int64_t y) {
    const uint8_t* row = b.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(b.bytesPerRow());
    return (row[x >> 3] >> (7 - (x & 7)) & 1) != 0;
}

void SetPixel(Bitmap& b, int64_t x, int64_t y) {
    // Only ever turns a pixel black, so the target has to start out white, as Blank leaves it.
    b.row(static_cast<int32_t>(y))[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

Bitmap Blank(int32_t width, int32_t height) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.assign(static_cast<size_t>(b.bytesPerRow()) * static_cast<size_t>(height), 0);
    return b;
}

// Rows to `height`: each new row is the OR of the rows it covers, so that
// halving keeps thin lines, and doubling repeats each row.
void ResampleRows(Bitmap& b, int32_t height) {
    // An empty page stays empty, even though Rows never asks for fewer than one row.
    if (height == b.height || b.height == 0) return;
    height = std::max(height, 1);
    Bitmap out = Blank(b.width, height);
    const size_t bytes = static_cast<size_t>(b.bytesPerRow());
    for (int32_t y = 0; y < height; ++y) {
        int64_t first = static_cast<int64_t>(y) * b.height / height;
        int64_t last = (static_cast<int64_t>(y) + 1) * b.height / height;
        // When rows are added the range can be empty: from 2 rows to 4, y = 0 gives 0 to 0.
        // Without this the new row would stay white.
        last = std::max(last, first + 1);
        uint8_t* to = out.row(y);
        for (int64_t s = first; s < last && s < b.height; ++s) {
            const uint8_t* from = b.row(static_cast<int32_t>(s));
            for (size_t i = 0; i < bytes; ++i) to[i] |= from[i];
        }
    }
    b = std::move(out);
}

// Pads (white) or crops, equally on both sides, to `width`.
void FitWidth(Bitmap& b, int32_t width) {
    if (width == b.width) return;
    Bitmap out = Blank(width, b.height);
    // An odd difference leaves the extra column on the right: 1725 to 1728 pads one column left
    // and two right.
    const int64_t shift = (static_cast<int64_t>(width) - b.width) / 2;  // < 0: crop
    for (int32_t y = 0; y < b.height; ++y)
        for (int64_t x = std::max<int64_t>(0, shift); x < width && x - shift < b.width; ++x)
            if (Pixel(b, x - shift, y)) SetPixel(out, x, y);
    b = std::move(out);
}

// Nearest-neighbour scaling of the columns to `width`.
void ScaleColumns(Bitmap& b, int32_t width) {
    // Narrowing drops columns instead of merging them: 3456 to 1728 keeps the even ones, so a line
    // one pixel wide can vanish.
    if (width == b.width) return;
    Bitmap out = Blank(width, b.height);
    for (int32_t y = 0; y < b.height; ++y)
        for (int64_t x = 0; x < width; ++x)
            if (Pixel(b, x * b.width / width, y)) SetPixel(out, x, y);
    b = std::move(out);
}

int32_t Rows(double rows) { return static_cast<int32_t>(std::min(std::max(std::lround(rows), 1L), 1L << 30)); }

}  // namespace

bool ParseFitWidth(const std::string& text, uint32_t& width) {
    std::string name;
    for (char c : text) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "A4") width = 1728;
    else if (name == "B4") width = 2048;
    else if (name == "A3") width = 2432;
    else {
        // The length limit keeps std::stoul from throwing on a number too large.
        if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
        width = static_cast<uint32_t>(std::stoul(text));
        if (width == 0 || width > 30000) return false;
    }
    return true;
}

void ShapePage(const PageShape& shape, Page& page) {
    Bitmap& b = page.bitmap;
    Resolution& res = page.resolution;
    if (!shape.any() || b.width == 0) return;
    if ((shape.rowsPerInch > 0 || shape.square) && (!res.known() || res.aspectOnly)) {
        const bool aspect = res.known() && res.aspectOnly;
        // An aspect of 1 to 2 becomes 204 x 408; with no resolution at all this gives 204 x 196.
        const double ratio = aspect ? res.y / res.x : 196.0 / 204.0;
        res.x = 204;
        res.y = 204 * ratio;
        res.aspectOnly = false;
        res.source = ResolutionSource::kFaxMode;
    }
    if (shape.fitWidth != 0 && static_cast<int32_t>(shape.fitWidth) != b.width) {
        if (shape.scale) {
            // Taken before ScaleColumns changes b.width. From 3456 to 1728 it is 0.5, so 2000 rows
            // become 1000 and 408 per inch becomes 204, which keeps the printed size.
            const double factor = static_cast<double>(shape.fitWidth) / b.width;
            ScaleColumns(b, static_cast<int32_t>(shape.fitWidth));
            ResampleRows(b, Rows(b.height * factor));
            if (res.known()) {
                res.x *= factor;
                res.y *= factor;
                res.source = ResolutionSource::kOptions;
            }
        } else {
            FitWidth(b, static_cast<int32_t>(shape.fitWidth));
        }
    }
    // A density within half a line of the target counts as equal, so 196.4 keeps its rows and its
    // stated resolution.
    if (shape.rowsPerInch > 0 && std::fabs(res.y - shape.rowsPerInch) > 0.5) {
        ResampleRows(b, Rows(b.height * shape.rowsPerInch / res.y));
        res.y = shape.rowsPerInch;
        res.source = ResolutionSource::kOptions;
    }
    if (shape.square && std::fabs(res.y - res.x) > 1e-9) {
        // At 204 x 196, 1960 rows become 2040.
        ResampleRows(b, Rows(b.height * res.x / res.y));
        res.y = res.x;
        res.source = ResolutionSource::kOptions;
    }
}

}  // namespace rawfax::tool
