/*
 * Decodes fax-coded pages, from TIFF images or raw streams, into 1-bit bitmaps, and encodes bitmap
 * rows back into a coded stream. The decoders first run the checks, where an empty string means
 * accepted, then open the input, size the bitmap and start the loader, which hands rows to a
 * callback. A small cursor passed as user data remembers how many rows arrived, and what lies past
 * it is zeroed after the load. A raw stream is read twice, once to count its rows and once to load
 * them. Encoding runs the other way: the saver pulls rows through lending callbacks into a spool
 * file, which is then read back into memory.
 */
#include "tools/page_codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/arguments.h"
#include "tools/result_text.h"

namespace rawfax::tool {
namespace {

constexpr int32_t kReadBufferSize = 65536;

// The cursor travels through the loader as an integer made from its address, so it must outlive
// the load call. `next` is both the index of the next row to fill and the number of rows stored so
// far; BlankUndelivered() relies on the second meaning.
struct RowsInto {
    Bitmap* bitmap;
    int32_t next;
};

// Called by the loader with batches of rows. Each source row is found by the host's stride and
// each target row by the cursor, so successive batches continue where the last one ended. Rows
// past the bitmap's height are dropped and the call still reports success.
int32_t KeepRows(HostBitmap* host, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* into = reinterpret_cast<RowsInto*>(userData);
    Bitmap& b = *into->bitmap;
    const int32_t bytes = b.bytesPerRow();
    // The bitmap holds the page as displayed: the loader's palette says
    // which bit value is black.
    const bool complement = host->colors[0].rgbRed == 0;
    // Keeps only real pixels in a row's last byte. A width of 10 leaves 2 pixels there: 0xFF << 6
    // is 0x3FC0, which the cast cuts to 0xC0. A width that fills whole bytes keeps all eight bits.
    const auto lastMask = static_cast<uint8_t>(b.width % 8 == 0 ? 0xFF : 0xFF << (8 - b.width % 8));
    for (int32_t r = 0; r < rowCount && into->next < b.height; ++r, ++into->next) {
        const uint8_t* from = rows + static_cast<size_t>(r) * host->bytesPerRow;
        uint8_t* to = b.row(into->next);
        if (complement)
            for (int32_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
        else
            std::memcpy(to, from, static_cast<size_t>(bytes));
        // Masking comes after the copy because inverting turns clear padding bits into ones, which
        // would read as black pixels right of the page.
        to[bytes - 1] &= lastMask;
    }
    return FAX_OK;
}

// Gives the page's bitmap and the loader's host bitmap the same geometry, so that both agree on
// the stride KeepRows() copies by. The width is stored before bytesPerRow() is asked for.
void PrepareBitmap(Page& page, int32_t width, int32_t height, HostBitmap& host) {
    page.bitmap.width = width;
    page.bitmap.height = height;
    // Left as it comes: the loader delivers the rows in order, and
    // BlankUndelivered() clears only those it did not reach.
    page.bitmap.pixels.clear();
    // Both factors are widened before they are multiplied, so a large page does not overflow
    // 32-bit arithmetic. Clearing first means a reallocation has no old pixels to carry over.
    page.bitmap.pixels.resize(static_cast<size_t>(page.bitmap.bytesPerRow()) * static_cast<size_t>(height));
    host = HostBitmap{};
    host.width = width;
    host.height = height;
    host.bitsPerPixel = 1;
    host.bytesPerRow = page.bitmap.bytesPerRow();
}

// Has to run after the load and before the pixels are used. With 4 bytes a row, 10 rows and a
// cursor at 7, it clears bytes 28 to 39.
void BlankUndelivered(const RowsInto& into) {
    Bitmap& b = *into.bitmap;
    const size_t from = static_cast<size_t>(into.next) * static_cast<size_t>(b.bytesPerRow());
    // The clamp keeps the start iterator inside the buffer; when all rows arrived, start and end
    // coincide and nothing is written.
    std::fill(b.pixels.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.pixels.size())), b.pixels.end(), 0);
}

// A negative result means failure, with `error` filled from errno straight after the open.
// Otherwise the caller owns the handle and must pass it to KernelClose() on every way out.
int32_t OpenForReading(const InputFile& in, std::string& error) {
    const int32_t file = in.OpenKernelFile();
    if (file < 0) error = std::string("cannot open: ") + std::strerror(errno);
    return file;
}

}  // namespace

// Returns an empty string when the offset is acceptable. An offset equal to the size is refused,
// since no byte would be left to decode: with 100 bytes, 99 passes and 100 does not. Offsets of
// zero or less pass without a look at the size.
std::string CheckRawOffset(const InputFile& in, int32_t offset) {
    struct stat st;
    int64_t size = static_cast<int64_t>(in.bytes().size());
    // A file that cannot be stat'ed counts as endless here, so the offset passes and the later
    // open gets to report the real error.
    if (!in.inMemory()) size = ::stat(in.path().c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : INT64_MAX;
    if (offset <= 0 || offset < size) return "";
    return "--offset " + std::to_string(offset) + " is past the end of the " +
           (in.inMemory() ? "input" : "file") + " (" + std::to_string(size) + " bytes)";
}

// Memory input is measured by its buffer and a file by stat(). INT64_MAX stands for a size that
// could not be found out.
int64_t InputSize(const InputFile& in) {
    struct stat st;
    if (in.inMemory()) return static_cast<int64_t>(in.bytes().size());
    return ::stat(in.path().c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : INT64_MAX;
}

// Applies to MH only; other schemes pass. At 25600 pixels a row needs 25600 / 2560 * 12 = 120
// bits. The comparison grants 12 bits of slack, so 14 bytes (112 + 12 = 124) pass and 13 bytes
// (104 + 12 = 116) are refused.
std::string CheckRawWidth(const InputFile& in, int32_t format, int32_t width, int32_t offset) {
    // Only the bytes after the offset count as coded data. Both clamps keep the result from being
    // negative or from growing through a negative offset.
    const int64_t coded = std::max<int64_t>(InputSize(in) - std::max<int32_t>(offset, 0), 0);
    // An MH row takes at least 12 bits for every 2560 pixels (the longest
    // make-up code), so a width the data cannot hold one row of is refused
    // before a row buffer of that width is made.
    if (format != FORMAT_FAX_G3_1D || int64_t{width} / 2560 * 12 <= coded * 8 + 12) return "";
    return "a row " + std::to_string(width) + " pixels wide takes at least " +
           std::to_string(int64_t{width} / 2560 * 12 / 8) + " bytes of MH data; the " +
           (in.inMemory() ? "input" : "file") + " holds " + std::to_string(coded);
}

// The limit is inclusive and spares MH: for the other schemes 30000 passes and 30001 is refused.
// The TIFF and raw decoders both ask this before any bitmap is made.
std::string CheckDecodableWidth(int32_t format, uint64_t width) {
    constexpr uint64_t kTwoDimensionalWidthLimit = 30000;
    if ((format == FORMAT_FAX_G3_1D) || width <= kTwoDimensionalWidthLimit) return "";
    return std::string(SchemeName(format)) + " pages can be decoded up to 30000 pixels wide; this one is " +
           std::to_string(width);
}

// Translates the TIFF fields into loader flags. Going on after damage and recovering are set for
// every image, so a broken row need not end the page. Compression 3 adds the expectation of EOLs,
// and a row alignment other than 1 or 2 adds no alignment flag.
RawFaxOptions TiffFraming(const TiffFaxImage& image, bool concealRepeat) {
    RawFaxOptions framing{sizeof(RawFaxOptions), RAWFAXOPT_GO_ON | RAWFAXOPT_RECOVER, 0, 0};
    if (concealRepeat) framing.flags |= RAWFAXOPT_CONCEAL_REPEAT;
    if (image.compression == 3) framing.flags |= RAWFAXOPT_END_OF_LINE;
    // CCITT RLE: MH lines without EOLs, each on a byte (RLEW: 16-bit) boundary.
    if (image.rowAlignment == 1) framing.flags |= RAWFAXOPT_BYTE_ALIGN;
    if (image.rowAlignment == 2) framing.flags |= RAWFAXOPT_WORD_ALIGN;
    return framing;
}

// Yields a phrase that DamageText() puts in parentheses after a row number. Running out of data is
// split in two, because an end code that comes too early and data that simply stops call for
// different words.
std::string DamageCause(const RawFaxLoadReport& report) {
    switch (report.damage) {
        case FAX_ERR_DATA_END:
            return report.endCodeFound != 0 ? "the end code comes before it" : "the data ends in or before it";
        case FAX_ERR_EARLY_EOL: return "an EOL inside the row";
        case FAX_ERR_BAD_CODE: return "an invalid code";
        default: return DescribeResult(report.damage);
    }
}

// A negative first damaged row means no damage and gives an empty string. For 100 rows with 97
// clean and row 40 the first broken one, the text reads "only 97 of 100 rows decoded cleanly; row
// 40 is the first damaged one", then the cause. `where`, if given, goes in front.
std::string DamageText(const RawFaxLoadReport& report, int32_t rows, const std::string& where) {
    if (report.firstDamagedRow < 0) return "";
    std::string text = where.empty() ? "" : where + "; ";
    const std::string row = "row " + std::to_string(report.firstDamagedRow);
    const std::string cause = " (" + DamageCause(report) + ")";
    // With no height given, the image ends before a row that broke.
    if (report.firstDamagedRow >= rows)
        return text + "decoding stopped at " + row + cause + "; " + std::to_string(report.rowsClean) + " of the " +
               std::to_string(rows) + " rows before it decoded cleanly";
    return text + "only " + std::to_string(report.rowsClean) + " of " + std::to_string(rows) +
           " rows decoded cleanly; " + row + " is the first damaged one" + cause;
}

// Turns a page row into a strip or tile row and a row inside it. With 64 rows a strip, a height of
// 200 and damage at row 195, the strip is 195 / 64 = 3, its top is row 192 and the damage is at
// its row 3. It needs a damaged row of zero or more and a nonzero tile height.
std::string DamagePlace(const TiffFaxImage& image, const RawFaxLoadReport& report) {
    const uint32_t piece = static_cast<uint32_t>(report.firstDamagedRow) / image.tileHeight;
    const uint32_t top = piece * image.tileHeight;
    // The last strip may be short: in a page of 200 rows the strip that starts at 192 has 8 rows,
    // not 64.
    const uint32_t rows = std::min<uint32_t>(image.tileHeight, image.height - top);
    if (image.tiled)
        return "tile row " + std::to_string(piece) + ": damage at its row " +
               std::to_string(static_cast<uint32_t>(report.firstDamagedRow) - top) + " of " + std::to_string(rows);
    return "strip " + std::to_string(piece) + ": only " +
           std::to_string(static_cast<uint32_t>(report.firstDamagedRow) - top) + " of its " + std::to_string(rows) +
           " rows decode cleanly";
}

// Starts with a semicolon because DecodeTiffPage() appends it to the damage sentence.
const char* LeftOverText(bool concealRepeat) {
    return concealRepeat ? "; rows whose codes were lost repeat the last clean row, the rest is left blank"
                         : "; what could not be decoded is left blank";
}

// Returns the reason for refusal, or an empty string. The order matters: the size limits come
// first because the decoder later casts width and height to int32_t, and the shortfall test comes
// before the subtraction that depends on it. `warning` is filled only for an image that is
// accepted.
std::string CheckTiffImage(const TiffFaxImage& image, uint64_t maxPixels, std::string& warning) {
    warning.clear();
    // Holding back 8 below INT32_MAX leaves room to add 7 when a row is rounded up to whole bytes.
    if (image.width == 0 || image.width > static_cast<uint32_t>(INT32_MAX - 8) ||
        image.height > static_cast<uint32_t>(INT32_MAX))
        return "TIFF image size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               " cannot be decoded";
    // What the file lacks of the byte counts is measured against its real
    // size: a page most of whose coded data is not there is a claim, not a
    // page, and decoding it would only make blank rows.
    if (image.missingBytes != 0 && image.missingBytes * 2 > image.codedBytes)
        return "the file ends " + std::to_string(image.missingBytes) + " bytes short of the " +
               std::to_string(image.codedBytes) + " coded bytes its strips or tiles claim (" +
               std::to_string(image.missingBytes * 100 / image.codedBytes) +
               "% missing); a page most of whose data is missing is not decoded";
    // Every coded row takes at least one bit, so a length beyond that is a
    // lie that would only make gigabytes of blank rows.
    if (image.height / 8 > image.codedBytes)
        return "TIFF image length " + std::to_string(image.height) + " is more rows than its " +
               std::to_string(image.codedBytes) + " coded bytes can hold";
    // An MH row takes at least 12 bits for every 2560 pixels (the longest
    // make-up code), so the width, too, is bounded by the data.
    const uint64_t present = image.codedBytes - image.missingBytes;
    // The subtraction behind `present` cannot wrap, because an image lacking more than half of its
    // coded bytes has already been refused.
    if (image.format == FORMAT_FAX_G3_1D && uint64_t{image.width} / 2560 * 12 > present * 8 + 12)
        return "TIFF image width " + std::to_string(image.width) + " takes at least " +
               std::to_string(uint64_t{image.width} / 2560 * 12 / 8) + " bytes of MH data a row; the file holds " +
               std::to_string(present) + " coded bytes for the page";
    // The bitmap must stay below 4 GiB. Rows of 4096 bytes times 1048576 rows make exactly 2^32
    // and are refused. The row size is widened to 64 bits before the multiplication.
    if (uint64_t{(image.width + 7) / 8} * image.height >= (uint64_t{1} << 32))
        return "TIFF image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               " pixels is too large";
    if (uint64_t{image.width} * image.height > maxPixels) return PixelCeilingText(image.width, image.height, maxPixels);
    const std::string refusal = CheckDecodableWidth(image.format, image.width);
    if (!refusal.empty()) return refusal;
    // Reached with at most half of the data missing: 500 of 1000 bytes gives this warning, 501 is
    // refused above.
    if (image.missingBytes != 0)
        warning = "the file ends " + std::to_string(image.missingBytes) +
                  " bytes short of its coded data; the rows there are left blank";
    return "";
}

std::string PixelCeilingText(uint64_t width, uint64_t height, uint64_t maxPixels) {
    return "the page is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
           std::to_string(maxPixels) + " that --max-pixels allows";
}

// False leaves the reason in `error`, but once the load has started the page may already have been
// resized and partly filled. Warnings about a shortfall are added before the file is opened, those
// about damaged rows after a successful load.
bool DecodeTiffPage(const InputFile& in, const TiffFaxImage& image, uint64_t maxPixels, Page& page,
                    std::vector<std::string>& warnings, std::string& error, bool concealRepeat) {
    std::string warning;
    error = CheckTiffImage(image, maxPixels, warning);
    if (!error.empty()) return false;
    if (!warning.empty()) warnings.push_back(warning);
    const int32_t file = OpenForReading(in, error);
    if (file < 0) return false;
    RawFaxInfo info{};
    info.format = image.format;
    info.width = static_cast<int32_t>(image.width);
    info.height = static_cast<int32_t>(image.height);
    info.bitsPerPixel = 1;
    info.xResolution = image.xResolution;
    info.yResolution = image.yResolution;
    // KeepRows() stores rows in the order they arrive, so the view asked for here has to bring the
    // top row first.
    info.flags = RAWFAX_VIEW0 | (image.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (image.blackIsZero ? RAWFAX_INVERTED : 0);
    HostBitmap host;
    PrepareBitmap(page, info.width, info.height, host);
    RowsInto into{&page.bitmap, 0};
    // Only pointers into the image's offset and byte count arrays are passed, so `image` must stay
    // unchanged until the load returns.
    FaxTileLayout layout{image.tileWidth, image.tileHeight, image.offsets.data(), image.byteCounts.data()};
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    const RawFaxOptions framing = TiffFraming(image, concealRepeat);
    RawFaxLoadReport report{};
    report.size = sizeof report;
    // One mark for each row of the image, written during the load and turned into the page's
    // quality afterwards.
    std::vector<uint8_t> rowMap(image.height);
    RawFaxRowMap map{sizeof(RawFaxRowMap), image.height, rowMap.data()};
    const int32_t result = Q_LoadTiledFaxMapped(&request, file, &info, &layout, &framing, &report, &map, &host,
                                                KeepRows, 1, reinterpret_cast<intptr_t>(&into));
    // Damage already recorded in the file's tags is added to what this decode found. This happens
    // before the result is tested, so a failed load sets the quality too.
    page.quality = CombineQuality(image.quality, QualityFromRowMap(rowMap, concealRepeat), image.height);
    KernelClose(file);
    BlankUndelivered(into);
    if (result != FAX_OK) {
        error = "cannot decode: " + DescribeResult(result);
        return false;
    }
    const std::string damage =
        DamageText(report, info.height, report.firstDamagedRow < 0 ? "" : DamagePlace(image, report));
    if (!damage.empty()) warnings.push_back(damage + LeftOverText(concealRepeat));
    if (image.xResolutionTag > 0 && image.yResolutionTag > 0) {
        // Unit 3 is the centimetre, so 100 dots per centimetre become 254 dpi. Unit 1 has no
        // measure, and the two numbers then only give a ratio. Without two positive tags the
        // page's resolution is left as it was.
        const double scale = image.resolutionUnit == 3 ? 2.54 : 1.0;
        page.resolution.x = image.xResolutionTag * scale;
        page.resolution.y = image.yResolutionTag * scale;
        page.resolution.aspectOnly = image.resolutionUnit == 1;
        page.resolution.source = ResolutionSource::kTiffTags;
    }
    return true;
}

// A height of zero or less passes. The integer division lets a few rows more through than there
// are bits: with 10 bytes, 87 passes because 87 / 8 is 10, and 88 is refused.
std::string CheckRawRows(const InputFile& in, int32_t height, int32_t offset) {
    const int64_t coded = std::max<int64_t>(InputSize(in) - std::max<int32_t>(offset, 0), 0);
    // Every coded row takes at least one bit: rows past that many could only
    // be blank, and a height of billions on a few bytes would write them.
    if (height <= 0 || height / 8 <= coded) return "";
    return "--height " + std::to_string(height) + " is more rows than the " + std::to_string(coded) +
           " bytes of coded data can hold (at most " + std::to_string(coded * 8) + ")";
}

// A negative stream height means unknown, and the counting pass then supplies it. The checks are
// chained so that the first refusal is the one reported and later ones do not run.
bool DecodeRawPage(const InputFile& in, const RawStream& stream, uint64_t maxPixels, Page& page,
                   std::vector<std::string>& warnings, std::string& error) {
    error = CheckRawOffset(in, stream.offset);
    if (error.empty()) error = CheckDecodableWidth(stream.format, static_cast<uint64_t>(stream.width));
    if (error.empty()) error = CheckRawWidth(in, stream.format, stream.width, stream.offset);
    if (error.empty()) error = CheckRawRows(in, stream.height, stream.offset);
    if (!error.empty()) return false;
    const int32_t file = OpenForReading(in, error);
    if (file < 0) return false;
    RawFaxInfo info{};
    info.format = stream.format;
    info.width = stream.width;
    info.height = stream.height < 0 ? 0 : stream.height;
    info.bitsPerPixel = 1;
    info.dataOffset = stream.offset;
    info.flags = RAWFAX_VIEW0 | (stream.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (stream.inverted ? RAWFAX_INVERTED : 0);
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    int32_t counted = 0;
    // Runs through the data without a bitmap, because the page can be neither measured against the
    // pixel limit nor allocated until its height is known.
    int32_t result = Q_CountRawFaxRows(&request, file, &info, &counted);
    // No rows is an error only when the height was unknown. With a given height the page is still
    // made, blank, with a warning.
    if (result == FAX_OK && stream.height < 0 && counted == 0) {
        KernelClose(file);
        error = std::string("no row could be decoded (is the stream ") + SchemeName(stream.format) + "?)";
        return false;
    }
    if (result == FAX_OK) {
        // Settled before PrepareBitmap() and the load, which both take the height from `info`.
        info.height = stream.height < 0 ? counted : stream.height;
        if (uint64_t(info.width) * uint64_t(info.height) > maxPixels)
            error = PixelCeilingText(uint64_t(info.width), uint64_t(info.height), maxPixels);
        if (!error.empty()) {
            KernelClose(file);
            return false;
        }
        // A given height of 1000 with 990 rows counted warns that the data holds 990 of 1000 rows;
        // BlankUndelivered() clears the rows that never reach the cursor.
        if (counted < info.height)
            warnings.push_back("the data holds " + std::to_string(counted) + " of " + std::to_string(info.height) +
                               " rows; the rest are left blank");
        HostBitmap host;
        PrepareBitmap(page, info.width, info.height, host);
        RowsInto into{&page.bitmap, 0};
        result = Q_LoadRawFax(&request, file, &info, &host, KeepRows, 1, reinterpret_cast<intptr_t>(&into));
        BlankUndelivered(into);
    }
    // Shared by success and by failure of either pass; the earlier returns close the file
    // themselves.
    KernelClose(file);
    if (result != FAX_OK) {
        error = "cannot decode: " + DescribeResult(result);
        return false;
    }
    return true;
}

namespace {

// State the three saver callbacks share, passed to them through hostValue2. `first` is the bitmap
// row that the saver knows as row 0, and `host` describes only the rows being lent.
struct RowLender {
    const Bitmap* bitmap;
    int32_t first;
    bool complement;
    HostBitmap host;
    std::vector<uint8_t> rowBuffer;
};

// Hands the saver the source description, one row's buffer and the lender itself as the handle.
// The buffer stays the lender's property, which is why EndLending() has nothing to free.
int32_t StartLending(HostBitmap*, HostBitmap** sourceBitmap, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                     intptr_t hostValue2, intptr_t, intptr_t* hostHandle) {
    auto* lender = reinterpret_cast<RowLender*>(hostValue2);
    *sourceBitmap = &lender->host;
    *rowBuffer = lender->rowBuffer.data();
    *hostHandle = hostValue2;
    return FAX_OK;
}

// The index counts from `first`: with first at 100, index 5 reads bitmap row 105. An index outside
// the lent rows fails instead of reading past the bitmap.
int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t rowIndex, int32_t, intptr_t,
                intptr_t hostValue2, intptr_t) {
    auto* lender = reinterpret_cast<RowLender*>(hostValue2);
    if (rowIndex < 0 || rowIndex >= lender->host.height) return FAX_FAILURE;
    const Bitmap& b = *lender->bitmap;
    const size_t bytes = static_cast<size_t>(b.bytesPerRow());
    const uint8_t* from = b.pixels.data() + static_cast<size_t>(lender->first + rowIndex) * bytes;
    if (!lender->complement) {
        std::memcpy(rowBuffer, from, bytes);
        return FAX_OK;
    }
    for (size_t i = 0; i < bytes; ++i) rowBuffer[i] = static_cast<uint8_t>(~from[i]);
    // Inverting has set the padding bits, so they are cleared again; a width of 12 keeps 0xF0 of
    // the last byte.
    if (b.width % 8 != 0) rowBuffer[bytes - 1] &= static_cast<uint8_t>(0xFFu << (8 - b.width % 8));
    return FAX_OK;
}

int32_t EndLending(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return FAX_OK; }

}  // namespace

// The rows from `first` to `first + count - 1` must exist in the bitmap. `outputFault` tells
// trouble opening or writing the spool file from other failures. The spool file is left in place.
bool EncodeRows(const Bitmap& bitmap, int32_t first, int32_t count, const StreamCoding& coding,
                const std::string& spool, std::vector<uint8_t>& coded, std::string& error, bool& outputFault) {
    outputFault = false;
    RowLender lender{&bitmap, first, coding.complement, HostBitmap{},
                     std::vector<uint8_t>(static_cast<size_t>(bitmap.bytesPerRow()))};
    // A reference, not a copy: StartLending() gives the saver the address of this same member, so
    // the fields set below must land in the lender.
    HostBitmap& host = lender.host;
    host.width = bitmap.width;
    host.height = count;
    host.bitsPerPixel = 1;
    host.bytesPerRow = bitmap.bytesPerRow();
    host.colors[0] = FaxRgbQuad{255, 255, 255, 0};  // 0 white, 1 black
    host.colors[1] = FaxRgbQuad{0, 0, 0, 0};
    host.view = 0;  // top row first
    FilterSaveRequest request{};
    request.bitmap = &host;
    request.bitsPerPixel = 1;
    request.format = coding.format;
    request.hostValue2 = reinterpret_cast<intptr_t>(&lender);
    request.saveStart = StartLending;
    request.saveRow = LendRow;
    request.saveEnd = EndLending;

    // The saver writes to a kernel file; the stream is read back from it.
    const int32_t file = KernelOpen(spool.c_str(),
                                    KERNEL_O_BINARY | KERNEL_O_TRUNC | KERNEL_O_CREAT | KERNEL_O_RDWR, KERNEL_S_IWRITE);
    if (file < 0) {
        error = "cannot open " + spool + ": " + std::strerror(errno);
        outputFault = true;
        return false;
    }
    RawFaxSaveOptions options{};
    options.size = sizeof options;
    options.flags = (coding.lsbFirst ? RAWFAXSAVE_LSB_FIRST : 0) | (coding.byteAlign ? RAWFAXSAVE_BYTE_ALIGN : 0);
    options.kFactor = coding.kFactor;
    const int32_t result =
        Q_SaveRawFaxEx(&request, file, &host, coding.format, 0, request.hostValue2, 0, &options, nullptr);
    // Closed before the file is opened again by name, so reading back does not overlap with the
    // writer.
    KernelClose(file);
    if (result != FAX_OK) {
        outputFault = result == FAX_ERR_WRITE || result == FAX_ERR_OPEN_WRITE;
        error = (outputFault ? "cannot write: " : "cannot encode: ") + DescribeResult(result);
        return false;
    }
    std::FILE* in = std::fopen(spool.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read back the coded data from " + spool + ": " + std::strerror(errno);
        return false;
    }
    // A failed seek or tell gives -1, which leaves the vector empty and makes `read` false; a size
    // of 0 counts as a successful read of nothing.
    const long size = std::fseek(in, 0, SEEK_END) == 0 ? std::ftell(in) : -1;
    coded.resize(size > 0 ? static_cast<size_t>(size) : 0);
    const bool read = size >= 0 && std::fseek(in, 0, SEEK_SET) == 0 &&
                      (coded.empty() || std::fread(coded.data(), 1, coded.size(), in) == coded.size());
    std::fclose(in);
    if (!read) {
        error = "cannot read back the coded data from " + spool;
        return false;
    }
    return true;
}

// Walks backwards over the end marker, six EOLs for Group 3 and two otherwise, and cuts the data
// where it begins. If the pattern does not fit, it returns false and `coded` is untouched.
bool DropEndOfPage(std::vector<uint8_t>& coded, int32_t format, bool lsbFirst) {
    // Numbers bits in stream order under either bit order: bit 0 is the top bit of byte 0, or its
    // lowest bit when lsbFirst is set.
    auto bit = [&](int64_t i) {
        const uint8_t byte = coded[static_cast<size_t>(i / 8)];
        return ((lsbFirst ? byte >> (i % 8) : byte >> (7 - i % 8)) & 1) != 0;
    };
    constexpr int64_t kEolZeros = 11;
    const bool tagged = format == FORMAT_FAX_G3_2D;
    const int eols = format == FORMAT_FAX_G3_1D || tagged ? 6 : 2;
    // From the end: each EOL is a 1 after at least 11 zeros (fill included);
    // in MR a tag bit 1 follows it.
    int64_t at = static_cast<int64_t>(coded.size()) * 8 - 1;
    int64_t eolOne = -1;
    for (int k = 0; k < eols; ++k) {
        while (at >= 0 && !bit(at)) --at;
        // Going backwards, the tag bit is met first and the EOL's own 1 must lie directly before
        // it. A tag of 0 fails here, because the 1 found is then the EOL's and a zero precedes it.
        if (tagged) {
            if (at < 1 || !bit(at - 1)) return false;
            --at;
        }
        eolOne = at;
        for (int64_t z = 1; z <= kEolZeros; ++z)
            if (at - z < 0 || bit(at - z)) return false;
        // Steps over the 1 and its 11 zeros. Extra fill zeros are passed by the search for the
        // next 1.
        at -= kEolZeros + 1;
    }
    // `eolOne` now belongs to the earliest EOL. If it is bit 30, the cut is at bit 19, so 3 bytes
    // stay.
    const int64_t cut = eolOne - kEolZeros;  // the first bit of the marker
    coded.resize(static_cast<size_t>((cut + 7) / 8));
    if (cut % 8 != 0) {
        // Clears marker bits that share a byte with the last coded bits. A cut at 19 leaves 3
        // bits: mask 0xE0 with the top bit first, 0x07 with the lowest first.
        const auto keep = static_cast<uint8_t>(lsbFirst ? (1u << (cut % 8)) - 1 : 0xFFu << (8 - cut % 8));
        coded.back() &= keep;
    }
    return true;
}

}  // namespace rawfax::tool
