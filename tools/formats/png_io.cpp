/*
 * Encodes a one-bit bitmap as PNG into memory, and reads a PNG file of whatever colour type into
 * such a bitmap. EncodePng and ReadPng own the buffers and pass pointers to them in a job to
 * RunWrite and RunRead, which do the libpng calls. A libpng error stores its text in PngErrors and
 * jumps back into the Run function, which frees the libpng structs and returns false; the outer
 * function then words the error. In the bitmap 1 is black, the leftmost pixel is the highest bit,
 * and each row starts on a byte.
 */
#include "tools/formats/png_io.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

#include "tools/pages/page_codec.h"

namespace rawfax::tool {
namespace {

constexpr double kMetresPerInch = 0.0254;

// libpng reports errors by longjmp; only plain data lives between setjmp
// and the jump, so the C++ objects are owned by the callers of the Run*
// functions below.
struct PngErrors {
    // A longer message is cut to fit. An empty text after a failure means that libpng gave no
    // message, which the callers report as out of memory.
    char text[200];
};

// libpng requires that an error handler does not return, so this ends in the jump to the setjmp of
// the running Run function.
void OnPngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->text, sizeof errors->text, "%s", message);
    png_longjmp(png, 1);
}

// Without a handler of its own libpng prints warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Appends, so whatever the vector held before stays in front of the PNG.
void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Has to be given although it does nothing: with a null flush function libpng would use its
// default, which treats the vector as a FILE.
void FlushNothing(png_structp) {}

// Dots per inch for pixels per metre: the whole number of dpi that the
// metre figure was rounded from, when there is one.
double InchesOf(png_uint_32 perMetre) {
    // 300 dpi is stored as 11811 per metre, which is 299.9994 dpi; 300 converts back to 11811, so
    // 300 is returned. 11800 gives 299.72, whose neighbour 300 does not convert back, so 299.72
    // stays.
    const double dpi = perMetre * kMetresPerInch;
    const double whole = std::round(dpi);
    return std::lround(whole / kMetresPerInch) == static_cast<long>(perMetre) ? whole : dpi;
}

struct WriteJob {
    const Bitmap* bitmap;
    const Resolution* resolution;
    std::vector<uint8_t>* out;
    uint8_t* row;  // bytesPerRow bytes of scratch
};

bool RunWrite(const WriteJob& job, PngErrors& errors) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Errors in the calls below come back here as a second return of setjmp. Both pointers are set
    // before it and not changed until they are destroyed, so their values still hold after a jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Bitmap& b = *job.bitmap;
    png_set_write_fn(png, job.out, AppendToVector, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const Resolution& r = *job.resolution;
    if (r.known()) {
        // pHYs takes whole pixels per metre, so 204 dpi is written as 8031, which InchesOf turns
        // back into 204. A mere aspect ratio is written unscaled with the unit unknown.
        const double scale = r.aspectOnly ? 1.0 : 1.0 / kMetresPerInch;
        png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(r.x * scale)),
                     static_cast<png_uint_32>(std::lround(r.y * scale)),
                     r.aspectOnly ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    }
    // Filters buy little on bilevel rows and cost time on every one.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const size_t bytes = static_cast<size_t>(b.bytesPerRow());
    for (int32_t y = 0; y < b.height; ++y) {
        // PNG greyscale has 0 black; the bitmap has 1 black.
        const uint8_t* from = b.pixels.data() + static_cast<size_t>(y) * bytes;
        // Inverted in the scratch row because the bitmap is const. Padding bits are flipped along,
        // but PNG readers ignore them.
        for (size_t i = 0; i < bytes; ++i) job.row[i] = static_cast<uint8_t>(~from[i]);
        png_write_row(png, job.row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct ReadJob {
    std::FILE* in;
    int threshold;
    uint64_t maxPixels;
    Bitmap* bitmap;
    Resolution* resolution;
    bool* thresholded;
    std::vector<uint8_t>* line;  // one row of a pass, as libpng gives it
    const char* refusal;         // set when the image is not one to read
    uint64_t width, height;      // for the refusal's text
};

// Makes room for rows up to `y`: the raster grows as rows come, so that a
// header's size costs nothing until the data delivers it.
void HaveRow(png_structp png, Bitmap& b, png_uint_32 y) {
    // Rows count from 0, so row y needs y + 1 of them. New bytes are zero, which is white, and the
    // raster never shrinks here, so the later passes of an interlaced image find their rows in
    // place.
    const size_t need = static_cast<size_t>(y + 1) * static_cast<size_t>(b.bytesPerRow());
    if (b.pixels.size() >= need) return;
    bool grown = true;
    try {
        b.pixels.resize(need, 0);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Raised outside the catch block because png_error jumps away, and a jump out of a handler
    // would skip the end of the exception.
    if (!grown) png_error(png, "out of memory");
}

bool RunRead(ReadJob& job, PngErrors& errors) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, job.in);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Set before the checks, as ReadPng puts them in the message about too many pixels.
    job.width = width;
    job.height = height;
    // The 8 leaves room to round the width up to whole bytes within int32_t. The raster itself
    // must stay below 4 GiB: 65536 pixels are 8192 bytes a row, so 524288 rows are already
    // refused.
    if (width == 0 || width > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max() - 8) ||
        height > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max()) ||
        uint64_t{(width + 7) / 8} * height >= (uint64_t{1} << 32)) {
        job.refusal = "PNG image is too large";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (uint64_t{width} * height > job.maxPixels) {
        // Empty, not null: this tells ReadPng to build the text with the sizes and the limit.
        job.refusal = "";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    // Without a pHYs chunk, or with a zero in it, the caller's resolution stays as it was.
    if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) != 0 && xPerUnit > 0 && yPerUnit > 0) {
        job.resolution->x = unit == PNG_RESOLUTION_METER ? InchesOf(xPerUnit) : xPerUnit;
        job.resolution->y = unit == PNG_RESOLUTION_METER ? InchesOf(yPerUnit) : yPerUnit;
        job.resolution->aspectOnly = unit != PNG_RESOLUTION_METER;
        job.resolution->source = ResolutionSource::kPngPhys;
    }
    Bitmap& b = *job.bitmap;
    b.width = static_cast<int32_t>(width);
    b.height = static_cast<int32_t>(height);
    b.pixels.clear();
    const size_t bytes = static_cast<size_t>(b.bytesPerRow());
    // Only plain one-bit grey has pixels that can be copied as packed bits. A one-bit palette may
    // hold any two colours, and tRNS makes one of the levels transparent, so both take the longer
    // way.
    const bool bilevel = colour == PNG_COLOR_TYPE_GRAY && depth == 1 && !png_get_valid(png, info, PNG_INFO_tRNS);
    if (bilevel && interlace == PNG_INTERLACE_NONE) {
        png_read_update_info(png, info);
        for (png_uint_32 y = 0; y < height; ++y) {
            HaveRow(png, b, y);
            png_read_row(png, b.pixels.data() + y * bytes, nullptr);
        }
        for (uint8_t& byte : b.pixels) byte = static_cast<uint8_t>(~byte);
    } else {
        // Everything else is expanded to 8-bit grey (and alpha) and read a
        // row at a time; interlaced images a pass row at a time, each pixel
        // put where its pass places it, so no whole grey image is held.
        if (!bilevel) *job.thresholded = true;
        png_set_palette_to_rgb(png);
        png_set_tRNS_to_alpha(png);
        png_set_scale_16(png);
        png_set_expand_gray_1_2_4_to_8(png);
        // Palette images carry the colour bit too, so they are turned grey after their expansion.
        // The 1 lets coloured pixels pass without a warning or error, and the negative weights
        // choose libpng's defaults.
        if ((colour & PNG_COLOR_MASK_COLOR) != 0) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
        png_read_update_info(png, info);
        // Channels and row size are asked for after the update, since the conversions above change
        // them: now one channel for grey, or two with alpha.
        const size_t channels = png_get_channels(png, info);
        job.line->assign(png_get_rowbytes(png, info), 0);
        // A bilevel image is black where it is 0, whatever the threshold.
        const unsigned level = bilevel ? 128u * 100u : static_cast<unsigned>(job.threshold) * 255u;
        // Interlace handling is not switched on in libpng, so it delivers the reduced rows of the
        // seven passes and the loops place the pixels.
        const int passes = interlace == PNG_INTERLACE_NONE ? 1 : 7;
        for (int pass = 0; pass < passes; ++pass) {
            const png_uint_32 columns = passes == 1 ? width : PNG_PASS_COLS(width, pass);
            const png_uint_32 rows = passes == 1 ? height : PNG_PASS_ROWS(height, pass);
            // Small images have empty passes, which the file leaves out: an image one pixel wide
            // has nothing in the second pass, which starts at column 4. Reading rows for it would
            // take those of the next pass.
            if (columns == 0 || rows == 0) continue;
            for (png_uint_32 r = 0; r < rows; ++r) {
                png_read_row(png, job.line->data(), nullptr);
                const png_uint_32 y = passes == 1 ? r : PNG_ROW_FROM_PASS_ROW(r, pass);
                HaveRow(png, b, y);
                // Taken anew for each row, after HaveRow, because growing may move the raster.
                uint8_t* to = b.pixels.data() + y * bytes;
                const uint8_t* from = job.line->data();
                for (png_uint_32 i = 0; i < columns; ++i) {
                    // In the second pass, pixel 1 belongs to column 12, which is bit 0x08 of byte
                    // 1.
                    const png_uint_32 x = passes == 1 ? i : PNG_COL_FROM_PASS_COL(i, pass);
                    unsigned value = from[i * channels];
                    // Transparent parts show the white of the paper.
                    if (channels == 2)
                        value = (value * from[i * channels + 1] + 255u * (255u - from[i * channels + 1])) / 255u;
                    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
                    // Compared in hundredths to stay in whole numbers: at 50 percent the level is
                    // 12750, so 127 is black and 128 white. Black at alpha 128 over white comes to
                    // 127 and is still black.
                    if (value * 100u < level) to[x / 8] |= bit;
                    else to[x / 8] &= static_cast<uint8_t>(~bit);
                }
            }
        }
        // The masking below touches every row, so the raster must have its full height by now.
        HaveRow(png, b, height == 0 ? 0 : height - 1);
    }
    // Reads on to the end chunk, so an error raised after the pixels fails the read as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (width % 8 != 0) {
        // Clears the bits past the width, which the inversion may have turned black. A width of
        // 1725 leaves 5 pixels in the last byte, so the mask is 0xF8.
        const auto mask = static_cast<uint8_t>(0xFFu << (8 - width % 8));
        for (png_uint_32 y = 0; y < height; ++y) b.pixels[y * bytes + bytes - 1] &= mask;
    }
    return true;
}

}  // namespace

bool LooksLikePng(const unsigned char* head, size_t size) {
    // The size is tested first, so shorter input is never read.
    return size >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

bool EncodePng(const Bitmap& bitmap, const Resolution& resolution, std::vector<uint8_t>& out, std::string& error) {
    // Owned here and not in RunWrite, where a jump would skip its destructor. If writing fails,
    // the output may already hold the start of a PNG.
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.bytesPerRow()));
    PngErrors errors{};
    const WriteJob job{&bitmap, &resolution, &out, row.data()};
    if (!RunWrite(job, errors)) {
        error = std::string("cannot write the PNG: ") + (errors.text[0] ? errors.text : "out of memory");
        return false;
    }
    return true;
}

bool ReadPng(std::FILE* in, int thresholdPercent, uint64_t maxPixels, Bitmap& bitmap, Resolution& resolution,
             bool& thresholded, std::string& error) {
    std::vector<uint8_t> line;
    PngErrors errors{};
    thresholded = false;
    ReadJob job{in, thresholdPercent, maxPixels, &bitmap, &resolution, &thresholded, &line, nullptr, 0, 0};
    if (!RunRead(job, errors)) {
        // Rows read before the failure are dropped and their memory is offered back, so a failed
        // read leaves no partial picture.
        bitmap.pixels.clear();
        bitmap.pixels.shrink_to_fit();
        // The first nine characters of the shared text give way to "PNG image ". That text must be
        // at least nine characters long, or substr throws.
        if (job.refusal != nullptr && *job.refusal == '\0')
            error = "PNG image " + PixelCeilingText(job.width, job.height, maxPixels).substr(9);
        else
            error = job.refusal != nullptr ? job.refusal
                                           : std::string("not a readable PNG file (libpng: ") +
                                                 (errors.text[0] ? errors.text : "out of memory") + ")";
        return false;
    }
    return true;
}

}  // namespace rawfax::tool
