/*
 * Turns a CCITT fax image described by a PDF into a page bitmap in which 1 stands for black, and
 * derives its resolution from the size it is drawn at. DecodePdfImage checks the sizes against the
 * coded data, has Load run the decoder into a bitmap of Columns pixels a row, then reshapes those
 * bytes to Width and Height and applies the polarity. The decoder hands its rows to KeepRows,
 * which finds its place through a Rows cursor passed as user data. The size checks have to come
 * before Load, which allocates the whole raster and dereferences the coded data.
 */
#include "tools/formats/pdf_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/geometry.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/pages/page_codec.h"
#include "tools/common/result_text.h"

namespace rawfax::tool {

// Only the sign of K picks the scheme; DecodePdfImage hands its value to the decoder separately,
// in the framing options.
int32_t PdfScheme(const PdfFaxParams& p) {
    return p.k < 0 ? FORMAT_FAX_G4 : p.k == 0 ? FORMAT_FAX_G3_1D : FORMAT_FAX_G3_2D;
}

std::string DescribePdfFaxParams(const PdfFaxParams& p) {
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    return "K " + std::to_string(p.k) + ", Columns " + std::to_string(p.columns) +
           (p.columnsGiven ? "" : " (not given)") + ", Rows " + std::to_string(p.rows) +
           (p.rowsGiven ? "" : " (not given)") + ", EndOfLine " + flag(p.endOfLine) + ", EncodedByteAlign " +
           flag(p.encodedByteAlign) + ", EndOfBlock " + flag(p.endOfBlock) + ", BlackIs1 " + flag(p.blackIs1) +
           ", DamagedRowsBeforeError " + std::to_string(p.damagedRowsBeforeError);
}

double PdfPlacementResolution(int64_t pixels, double points) {
    // Written as a negated comparison so that NaN is refused along with zero, negative and tiny
    // lengths; infinity passes it and is caught by isfinite.
    if (!(points > 1e-9) || pixels <= 0 || !std::isfinite(points)) return 0;
    const double dpi = static_cast<double>(pixels) * 72.0 / points;
    // A tiny length can still give an absurd quotient, which counts as unknown.
    if (!std::isfinite(dpi) || dpi > 1e7) return 0;
    // Producers write the size in points to 2 to 6 decimals: a resolution
    // that close to a whole number of dots per inch is that number.
    const double whole = std::round(dpi);
    // 2480 pixels over 595.28 points is 299.96 dpi, within the tolerance of 0.06, and gives 300.
    // 1728 pixels over 612 points is 203.294 dpi, too far from 203, and gives 203.29.
    if (whole > 0 && std::fabs(dpi - whole) <= dpi * 2e-4) return whole;
    return std::round(dpi * 100) / 100;
}

namespace {

constexpr int32_t kReadBufferSize = 65536;

// The place where the next decoded row goes. It outlives the single KeepRows call, so rows
// delivered in several batches follow one another.
struct Rows {
    Bitmap* bitmap;
    int32_t next;
};

// Receives a batch of decoded rows and appends them to the bitmap behind userData, in the bitmap's
// polarity and with clear padding.
int32_t KeepRows(HostBitmap* host, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* into = reinterpret_cast<Rows*>(userData);
    Bitmap& b = *into->bitmap;
    const auto bytes = static_cast<size_t>(b.bytesPerRow());
    // The loader's palette says which bit value it made black; the bitmap
    // holds the coded black runs as 1.
    const bool complement = host->colors[0].rgbRed == 0;
    // Keeps the pixels of the last byte and drops its padding: a width of 13 leaves 5 pixels
    // there, and the mask is 0xF8.
    const auto lastMask = static_cast<uint8_t>(b.width % 8 == 0 ? 0xFF : 0xFF << (8 - b.width % 8));
    // Rows past the bitmap's height are dropped. Rows that are not delivered keep the zeros Load
    // filled in, which is white.
    for (int32_t r = 0; r < rowCount && into->next < b.height; ++r, ++into->next) {
        // Source rows are spaced by the host's stride and target rows by the bitmap's own, so the
        // two offsets are worked out separately.
        const uint8_t* from = rows + static_cast<size_t>(r) * static_cast<size_t>(host->bytesPerRow);
        uint8_t* to = b.row(into->next);
        if (complement)
            for (size_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
        else
            std::memcpy(to, from, bytes);
        // Complementing turns padding zeros into ones, so the mask has to come after the copy. The
        // index needs a width of at least 1.
        to[bytes - 1] &= lastMask;
    }
    return FAX_OK;
}

// One load of the coded rows; the module's result.
int32_t Load(const PdfImage& image, const RawFaxOptions& framing, int32_t columns, int32_t rows, Bitmap& bitmap,
             RawFaxLoadReport& report) {
    // The pointer must not be null. DecodePdfImage sees to that: codedSize() is 0 for a null or
    // empty buffer, and its least-bits check then fails because there is at least one coded row.
    const std::vector<uint8_t>& coded = *image.coded;
    const int32_t file = KernelOpenMemory(coded.empty() ? nullptr : coded.data(), static_cast<uint32_t>(coded.size()));
    if (file < 0) return FAX_ERR_OPEN_READ;
    RawFaxInfo info{};
    info.format = PdfScheme(image.params);
    info.width = columns;
    info.height = rows;
    info.bitsPerPixel = 1;
    info.flags = RAWFAX_VIEW0;
    HostBitmap host{};
    host.width = columns;
    host.height = rows;
    host.bitsPerPixel = 1;
    host.bytesPerRow = bitmap.bytesPerRow();
    // The raster must be zeroed, as KeepRows writes only the rows it is given and the others have
    // to read as white.
    bitmap.pixels.assign(static_cast<size_t>(bitmap.bytesPerRow()) * static_cast<size_t>(rows), 0);
    Rows into{&bitmap, 0};
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    report = RawFaxLoadReport{};
    report.size = sizeof report;
    const int32_t result = Q_LoadRawFaxEx(&request, file, &info, &framing, &report, &host, KeepRows, 1,
                                          reinterpret_cast<intptr_t>(&into));
    // Closed whatever the result, so a second load of the same image opens the data afresh.
    KernelClose(file);
    return result;
}

}  // namespace

// The page is written only once decoding has succeeded. Warnings are added along the way, so some
// may be there even when false is returned.
bool DecodePdfImage(const PdfImage& image, Page& page, std::vector<std::string>& warnings, std::string& error) {
    if (!image.fax) {
        error = image.name + " is not CCITT fax coded (" + image.filters + ")";
        return false;
    }
    if (!image.refusal.empty()) {
        error = image.name + ": " + image.refusal;
        return false;
    }
    const PdfFaxParams& p = image.params;
    const int64_t width = image.width, height = image.height;
    if (!LoadableWidth(width) || height <= 0 || height > INT32_MAX) {
        error = image.name + ": an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot be decoded";
        return false;
    }
    if (!LoadableWidth(p.columns)) {
        error = image.name + ": Columns " + std::to_string(p.columns) + " cannot be decoded";
        return false;
    }
    // An empty text means the width is accepted, so this also clears whatever error held before.
    error = CheckDecodableWidth(PdfScheme(p), static_cast<uint64_t>(p.columns));
    if (!error.empty()) {
        error = image.name + ": " + error + " (Columns)";
        return false;
    }
    // The image takes Height rows of Width pixels from the filter's rows of
    // Columns pixels, byte after byte.
    const uint64_t imageRowBytes = (static_cast<uint64_t>(width) + 7) / 8;
    const uint64_t codedRowBytes = (static_cast<uint64_t>(p.columns) + 7) / 8;
    const uint64_t imageBytes = imageRowBytes * static_cast<uint64_t>(height);
    // Rounded up so that the coded rows cover the image. Width 1700, Columns 1728 and Height 100
    // make 213 * 100 = 21300 image bytes, which take 99 coded rows of 216 bytes.
    const uint64_t codedRows = (imageBytes + codedRowBytes - 1) / codedRowBytes;
    // Both rasters have to stay below 4 GiB, and the coded row count has to fit Bitmap's int32_t
    // height.
    if (imageBytes >= (uint64_t{1} << 32) || codedRows * codedRowBytes >= (uint64_t{1} << 32) ||
        codedRows > static_cast<uint64_t>(INT32_MAX)) {
        error = image.name + ": an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large";
        return false;
    }
    // Every coded row takes at least one bit, so more rows than that are a
    // lie that would only make blank rows.
    if (codedRows / 8 > image.codedSize()) {
        error = image.name + ": Height " + std::to_string(height) + " is more rows than its " +
                std::to_string(image.codedSize()) + " coded bytes can hold";
        return false;
    }
    // Nor can a one-dimensional row be wider than its codes: a row of
    // Columns white takes a makeup code (up to 12 bits) every 2560 pixels.
    // Mixed coding has at least its first row one-dimensional.
    const uint64_t oneDimensionalRows = p.k == 0 ? codedRows : p.k > 0 ? 1 : 0;
    // With K 0, Columns 5120 and 100 rows this is 100 + 100 * 12 * 2 = 2500 bits, so at least 313
    // coded bytes are needed. Columns below 2560 add nothing.
    const uint64_t leastBits = codedRows + oneDimensionalRows * 12 * (static_cast<uint64_t>(p.columns) / 2560);
    if (leastBits > uint64_t{8} * image.codedSize()) {
        error = image.name + ": Columns " + std::to_string(p.columns) + " is more than its " +
                std::to_string(image.codedSize()) + " coded bytes can hold";
        return false;
    }
    if (!image.warning.empty()) warnings.push_back(image.name + ": " + image.warning);
    if (p.columns != width) {
        std::string why = image.name + ": ";
        if (!p.columnsGiven)
            why += "its DecodeParms give no Columns, so its coded rows are PDF's default 1728 pixels wide, and "
                   "its Width is " + std::to_string(width);
        else
            why += "its coded rows are " + std::to_string(p.columns) + " pixels wide (Columns) and its Width is " +
                   std::to_string(width);
        // Equal row bytes, as with Columns 1728 and Width 1725 (216 each), keep the rows aligned,
        // and only the last byte differs. With 216 against 213 bytes, each image row starts 3
        // bytes, or 24 pixels, earlier in its coded row than the one before.
        if (codedRowBytes == imageRowBytes)
            why += "; each row is " + std::string(p.columns > width ? "cut" : "padded with white") +
                   " to the Width, as PDF readers show it";
        else
            why += "; the rows run into each other, as PDF readers show them (the Columns is probably wrong)";
        warnings.push_back(why);
    }

    RawFaxOptions framing{sizeof(RawFaxOptions), RAWFAXOPT_USE_K | RAWFAXOPT_GO_ON, p.k, p.damagedRowsBeforeError};
    if (p.endOfLine) framing.flags |= RAWFAXOPT_END_OF_LINE;
    if (p.encodedByteAlign) framing.flags |= RAWFAXOPT_BYTE_ALIGN;
    Bitmap coded;
    coded.width = p.columns;
    coded.height = static_cast<int32_t>(codedRows);
    RawFaxLoadReport report{};
    int32_t result = Load(image, framing, coded.width, coded.height, coded, report);
    // Mixed lines without EOLs come with tag bits or, from some encoders,
    // without: the framing under which the data decodes better is the one.
    if (result == FAX_OK && p.k > 0 && !p.endOfLine && report.firstDamagedRow >= 0) {
        // The second try decodes into its own bitmap and report, so the first result stands if
        // this one fails or is no better.
        RawFaxOptions untagged = framing;
        untagged.flags |= RAWFAXOPT_UNTAGGED;
        Bitmap other;
        other.width = coded.width;
        other.height = coded.height;
        RawFaxLoadReport otherReport{};
        if (Load(image, untagged, other.width, other.height, other, otherReport) == FAX_OK &&
            (otherReport.firstDamagedRow < 0 || otherReport.rowsClean > report.rowsClean)) {
            coded = std::move(other);
            report = otherReport;
        }
    }
    if (result != FAX_OK) {
        error = image.name + ": cannot decode: " + DescribeResult(result);
        return false;
    }
    // Damage is counted in coded rows, whose number can differ from the image's Height.
    const std::string damage = DamageText(report, coded.height, "");
    if (!damage.empty()) warnings.push_back(image.name + ": " + damage + "; what could not be decoded is left blank");

    Bitmap& b = page.bitmap;
    // Equal widths make codedRows equal to Height, so the bitmap can be moved as it is.
    if (p.columns == width) {
        b = std::move(coded);
    } else {
        b.width = static_cast<int32_t>(width);
        b.height = static_cast<int32_t>(height);
        b.pixels.assign(static_cast<size_t>(imageBytes), 0);
        if (codedRowBytes == imageRowBytes) {
            // The source range is long enough, since codedRows was rounded up to cover imageBytes.
            b.pixels.assign(coded.pixels.begin(), coded.pixels.begin() + static_cast<ptrdiff_t>(imageBytes));
        } else {
            const size_t have = std::min<size_t>(coded.pixels.size(), static_cast<size_t>(imageBytes));
            std::memcpy(b.pixels.data(), coded.pixels.data(), have);
        }
        // Where the coded rows are wider than Width, or run on, coded pixels land in the padding
        // bits and have to be cleared.
        if (width % 8 != 0) {
            const auto lastMask = static_cast<uint8_t>(0xFF << (8 - width % 8));
            for (int32_t y = 0; y < b.height; ++y) b.row(y)[imageRowBytes - 1] &= lastMask;
        }
    }
    // Done last, on the final row layout. Rows the decoder left blank are complemented too and
    // become 1, while the padding is masked back to 0.
    if (image.invert) {
        const auto bytes = static_cast<size_t>(b.bytesPerRow());
        const auto lastMask = static_cast<uint8_t>(b.width % 8 == 0 ? 0xFF : 0xFF << (8 - b.width % 8));
        for (int32_t y = 0; y < b.height; ++y) {
            uint8_t* row = b.row(y);
            for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
            row[bytes - 1] &= lastMask;
        }
    }
    page.resolution = image.resolution;
    return true;
}

}  // namespace rawfax::tool
