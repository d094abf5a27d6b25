/*
 * Decodes TIFF and raw fax pages into bitmaps with a verdict on their damage, and encodes bitmap
 * rows through a spool file. Before the real load the framing may be settled by trial decodes that
 * throw their rows away and keep only the report. The load then delivers rows through a callback
 * and a shared cursor, while the loader fills a report and a map of row marks. Only after it
 * returns are the unreached rows blanked and the report and map turned into text and quality, so
 * those steps must stay in that order.
 */
#include "tools/pages/page_codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "common/end_code.h"
#include "common/geometry.h"
#include "common/row_lending.h"
#include "rawfax/rawfax.h"
#include "tools/common/names.h"
#include "tools/common/result_text.h"

namespace rawfax::tool {
namespace {

constexpr int32_t kReadBufferSize = 65536;

// The loader carries this cursor's address as an integer, so it must outlive the load. `next`
// doubles as the count of rows stored. A fixed page uses only the first three fields; a growing
// one also needs `maxRows`, and its owner must look at `overCeiling` afterwards.
struct RowsInto {
    Bitmap* bitmap;
    int32_t next;
    bool grows;  // no height was known: the bitmap takes as many rows as come
    int64_t maxRows = INT64_MAX;  // rows a growing bitmap may reach (--max-pixels)
    bool overCeiling = false;     // it would have grown past them
};

// Stores each batch behind the previous one. A growing bitmap is enlarged first, so the copy loop
// below can treat both kinds alike; for a fixed page that loop drops rows past the height.
int32_t KeepRows(HostBitmap* host, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* into = reinterpret_cast<RowsInto*>(userData);
    Bitmap& b = *into->bitmap;
    const int32_t bytes = b.bytesPerRow();
    if (into->grows && into->next + rowCount > b.height) {
        // Tested before any memory is taken. The batch that would cross the limit is not stored
        // and the cursor stays put; DecodeRawPage() looks at the flag before the load's result, so
        // the pixel limit is what gets reported.
        if (into->next + int64_t{rowCount} > into->maxRows) {
            into->overCeiling = true;
            return 0;
        }
        const auto needed = static_cast<size_t>(into->next + rowCount) * static_cast<size_t>(bytes);
        // Reserving at least double keeps repeated batches from copying the whole page each time:
        // with a capacity of 1000 bytes and 1100 needed, 2000 are reserved.
        if (needed > b.pixels.capacity()) b.pixels.reserve(std::max(needed, b.pixels.capacity() * 2));
        b.pixels.resize(needed);
        // The height has to rise before the loop, which stops at it and would otherwise drop the
        // new rows.
        b.height = into->next + rowCount;
    }
    // The bitmap holds the page as displayed: the loader's palette says
    // which bit value is black.
    const bool complement = host->colors[0].rgbRed == 0;
    // For a width of 1730 two pixels fall in the last byte and the mask is 0xC0; for 1728, a
    // multiple of 8, it is 0xFF.
    const auto lastMask = static_cast<uint8_t>(b.width % 8 == 0 ? 0xFF : 0xFF << (8 - b.width % 8));
    for (int32_t r = 0; r < rowCount && into->next < b.height; ++r, ++into->next) {
        const uint8_t* from = rows + static_cast<size_t>(r) * host->bytesPerRow;
        uint8_t* to = b.row(into->next);
        if (complement)
            for (int32_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
        else
            std::memcpy(to, from, static_cast<size_t>(bytes));
        // Done after the copy, since inversion would leave the padding bits set and they would
        // count as black.
        to[bytes - 1] &= lastMask;
    }
    return FAX_OK;
}

// Used by the trial decodes, which want the report and not the pixels.
int32_t DiscardRows(HostBitmap*, uint8_t*, int32_t, intptr_t) { return FAX_OK; }

// Keeps the page's bitmap and the loader's host bitmap to one geometry. A height of 0, used when
// the height is unknown, gives an empty bitmap that KeepRows() enlarges as rows come.
void PrepareBitmap(Page& page, int32_t width, int32_t height, HostBitmap& host) {
    page.bitmap.width = width;
    page.bitmap.height = height;
    // Left as it comes: the loader delivers the rows in order, and
    // BlankUndelivered() clears only those it did not reach.
    page.bitmap.pixels.clear();
    page.bitmap.pixels.resize(static_cast<size_t>(page.bitmap.bytesPerRow()) * static_cast<size_t>(height));
    host = HostBitmap{};
    host.width = width;
    host.height = height;
    host.bitsPerPixel = 1;
    host.bytesPerRow = page.bitmap.bytesPerRow();
}

// Call it after the load, whether that succeeded or not. For a page that grew with its rows the
// start lies at the end of the buffer and nothing is cleared.
void BlankUndelivered(const RowsInto& into) {
    Bitmap& b = *into.bitmap;
    const size_t from = static_cast<size_t>(into.next) * static_cast<size_t>(b.bytesPerRow());
    std::fill(b.pixels.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.pixels.size())), b.pixels.end(), 0);
}

// On failure the result is negative and `error` holds errno's text, read before another call can
// change it. On success the caller must close the handle.
int32_t OpenForReading(const InputFile& in, std::string& error) {
    const int32_t file = in.OpenKernelFile();
    if (file < 0) error = std::string("cannot open: ") + std::strerror(errno);
    return file;
}

}  // namespace

// An empty string means the offset can be used. It must lie strictly inside the data, so 100 is
// refused for a 100-byte input; zero and negative values pass unchecked.
std::string CheckRawOffset(const InputFile& in, int32_t offset) {
    struct stat st;
    int64_t size = static_cast<int64_t>(in.bytes().size());
    // When stat() fails the size is taken as endless, which leaves the error to be reported by the
    // open that follows.
    if (!in.inMemory()) size = ::stat(in.path().c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : INT64_MAX;
    if (offset <= 0 || offset < size) return "";
    return "--offset " + std::to_string(offset) + " is past the end of the " +
           (in.inMemory() ? "input" : "file") + " (" + std::to_string(size) + " bytes)";
}

// Gives the whole input's size, without regard to an offset; callers subtract that themselves.
// INT64_MAX means the size could not be read.
int64_t InputSize(const InputFile& in) {
    struct stat st;
    if (in.inMemory()) return static_cast<int64_t>(in.bytes().size());
    return ::stat(in.path().c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : INT64_MAX;
}

// Only MH is held to this. A width of 10240 needs 10240 / 2560 * 12 = 48 bits; with 12 bits of
// slack, 5 bytes (40 + 12 = 52) pass and 4 bytes (32 + 12 = 44) are refused.
std::string CheckRawWidth(const InputFile& in, int32_t format, int32_t width, int32_t offset) {
    const int64_t coded = std::max<int64_t>(InputSize(in) - std::max<int32_t>(offset, 0), 0);
    // An MH row takes at least 12 bits for every 2560 pixels (the longest
    // make-up code), so a width the data cannot hold one row of is refused
    // before a row buffer of that width is made.
    if (format != FORMAT_FAX_G3_1D || int64_t{width} / 2560 * 12 <= coded * 8 + 12) return "";
    return "a row " + std::to_string(width) + " pixels wide takes at least " +
           std::to_string(int64_t{width} / 2560 * 12 / 8) + " bytes of MH data; the " +
           (in.inMemory() ? "input" : "file") + " holds " + std::to_string(coded);
}

// An empty string allows the width; 30000 itself is still allowed. ProbeFirstPiece() asks this as
// well, so that no reading is chosen whose scheme cannot take the width.
std::string CheckDecodableWidth(int32_t format, uint64_t width) {
    constexpr uint64_t kTwoDimensionalWidthLimit = 30000;
    if ((format == FORMAT_FAX_G3_1D) || width <= kTwoDimensionalWidthLimit) return "";
    return std::string(SchemeName(format)) + " pages can be decoded up to 30000 pixels wide; this one is " +
           std::to_string(width);
}

// Gives the framing the tags describe. EOLs are expected only for Compression 3, and rows are
// aligned only for an alignment of 1 or 2. The recovery flags set here suit a full load;
// ProbeFirstPiece() takes them off again.
RawFaxOptions TiffFraming(const TiffFaxImage& image, bool concealRepeat) {
    RawFaxOptions framing{sizeof(RawFaxOptions), RAWFAXOPT_GO_ON | RAWFAXOPT_RECOVER, 0, 0};
    if (concealRepeat) framing.flags |= RAWFAXOPT_CONCEAL_REPEAT;
    if (image.compression == 3) framing.flags |= RAWFAXOPT_END_OF_LINE;
    // CCITT RLE: MH lines without EOLs, each on a byte (RLEW: 16-bit) boundary.
    if (image.rowAlignment == 1) framing.flags |= RAWFAXOPT_BYTE_ALIGN;
    if (image.rowAlignment == 2) framing.flags |= RAWFAXOPT_WORD_ALIGN;
    return framing;
}

// A stream with no framing of its own gets a default: EOLs expected for the Group 3 schemes, no
// flags for Group 4. Either way decoding goes on after damage, and an unknown height makes it run
// to the end of the data.
RawFaxOptions RawFraming(const RawStream& stream) {
    RawFaxOptions framing = stream.framing;
    if (!stream.framed) {
        framing = RawFaxOptions{sizeof(RawFaxOptions), 0, 0, 0};
        if (stream.format != FORMAT_FAX_G4) framing.flags = RAWFAXOPT_END_OF_LINE;
    }
    framing.flags |= RAWFAXOPT_GO_ON;
    if (stream.height < 0) framing.flags |= RAWFAXOPT_TO_END;
    return framing;
}

// Gives the bare cause, which callers set after a row number or in parentheses. Data that runs out
// is worded by whether an end code was seen.
std::string DamageCause(const RawFaxLoadReport& report) {
    switch (report.damage) {
        case FAX_ERR_DATA_END:
            return report.endCodeFound != 0 ? "the end code comes before it" : "the data ends in or before it";
        case FAX_ERR_EARLY_EOL: return "an EOL inside the row";
        case FAX_ERR_BAD_CODE: return "an invalid code";
        case FAX_ERR_LINE_WIDTH: return "its codes run past the width";
        default: return DescribeResult(report.damage);
    }
}

namespace {

// Rows 7 and 9 give "7–9" with an en dash, and equal ends give the single number. It serves both
// damaged rows and strip numbers.
std::string Span(int32_t first, int32_t last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "\u2013" + std::to_string(last);
}

// "row 5", "rows 1611-1940 and 2151-2155", "rows 3, 7-9, 12, 20-30 and 5 more runs to row 900".
std::string RunsText(const RawFaxLoadReport& r) {
    // The report's run arrays are read for at most four entries, however many runs were counted.
    // It expects at least one run, which DamageText() ensures by asking only when there are
    // damaged rows.
    const int32_t listed = std::min(r.damagedRuns, 4);
    if (listed == 1 && r.runFirst[0] == r.runLast[0]) return "row " + std::to_string(r.runFirst[0]);
    std::string text = "rows ";
    for (int32_t i = 0; i < listed; ++i) {
        // "and" stands before the last run only when all runs are listed. With six runs the four
        // listed ones are joined by commas and the tail says "and 2 more runs".
        if (i > 0) text += i + 1 == listed && r.damagedRuns <= 4 ? " and " : ", ";
        text += Span(r.runFirst[i], r.runLast[i]);
    }
    if (r.damagedRuns > 4)
        text += " and " + std::to_string(r.damagedRuns - 4) + " more run" + (r.damagedRuns - 4 == 1 ? "" : "s") +
                " to row " + std::to_string(r.lastDamagedRow);
    return text;
}

std::string Count(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Builds up to two clauses: damaged rows within the image, and a row past its end at which
// decoding stopped. Rows 10 to 12 broken out of 100 give "3 of 100 rows are damaged: rows 10–12
// (in strip 0; the first, row 10: an invalid code)" when `where` is "in strip 0". No damage gives
// an empty string.
std::string DamageText(const RawFaxLoadReport& report, int32_t rows, const std::string& where) {
    const RawFaxLoadReport& r = report;
    if (r.firstDamagedRow < 0) return "";
    std::string text;
    if (r.damagedRows > 0) {
        text = std::to_string(r.damagedRows) + " of " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
               (r.damagedRows == 1 ? " is" : " are") + " damaged: " + RunsText(r) + " (";
        if (!where.empty()) text += where + "; ";
        // Collects the kinds of damage that occurred. With just one kind its count would mostly
        // repeat the total, so the list is printed only from two kinds on.
        std::vector<std::string> kinds;
        if (r.resyncedRows > 0) kinds.push_back(Count(r.resyncedRows, "passed over at its EOL", "passed over at their EOLs"));
        if (r.wideRows > 0) kinds.push_back(Count(r.wideRows, "with codes past the width", "with codes past the width"));
        if (r.dependentRows > 0) kinds.push_back(Count(r.dependentRows, "decoded below damage", "decoded below damage"));
        if (r.blankRows > 0) kinds.push_back(Count(r.blankRows, "blank", "blank"));
        // One kind needs no count.
        if (kinds.size() > 1)
            for (size_t i = 0; i < kinds.size(); ++i) text += (i == 0 ? "" : ", ") + kinds[i];
        if (kinds.size() > 1) text += "; ";
        // The cause belongs to the first damaged row alone, so that row is named whenever several
        // are damaged. A single damaged row has already been named by RunsText().
        if (r.firstDamagedRow < rows && r.damagedRows > 1)
            text += "the first, row " + std::to_string(r.firstDamagedRow) + ": " + DamageCause(r) + ")";
        else
            text += DamageCause(r) + ")";
    }
    // With no height, a row that broke ends the image before it.
    if (r.firstDamagedRow >= rows) {
        if (!text.empty()) text += "; ";
        text += "decoding stopped at row " + std::to_string(r.firstDamagedRow) + " (" + DamageCause(r) + ")";
        // The place is added here only if the first clause, which would have carried it, was not
        // written.
        if (r.damagedRows == 0 && !where.empty()) text += " (" + where + ")";
    }
    return text;
}

// Names the strips or tile rows between the first and last damage. With 64 rows a strip and damage
// from row 60 to row 130, 60 / 64 = 0 and 130 / 64 = 2 give "in strips 0–2". No damage or a zero
// tile height gives an empty string, so callers need not test first.
std::string DamagePlace(const TiffFaxImage& image, const RawFaxLoadReport& report) {
    if (report.firstDamagedRow < 0 || image.tileHeight == 0) return "";
    const uint32_t first = static_cast<uint32_t>(report.firstDamagedRow) / image.tileHeight;
    // Without a last damaged row in the report the first one serves as both ends; the maximum
    // below keeps the range from running backwards.
    const uint32_t lastRow = report.lastDamagedRow >= 0 ? static_cast<uint32_t>(report.lastDamagedRow)
                                                        : static_cast<uint32_t>(report.firstDamagedRow);
    const uint32_t last = std::max(first, lastRow / image.tileHeight);
    const char* piece = image.tiled ? "tile row" : "strip";
    if (first == last) return std::string("in ") + piece + " " + std::to_string(first);
    return std::string("in ") + piece + "s " + Span(static_cast<int32_t>(first), static_cast<int32_t>(last));
}

namespace {

// One way of reading a TIFF image's pieces: its scheme, bit order and framing.
struct TiffReading {
    int32_t format;
    bool lsbFirst;
    RawFaxOptions framing;
};

// Words a reading for the note to the user. Byte-aligned rows without EOLs replace the scheme's
// name altogether, and Group 4 gets no remark on EOLs.
std::string ReadingName(const TiffReading& r) {
    std::string name = SchemeName(r.format);
    const bool eols = (r.framing.flags & RAWFAXOPT_END_OF_LINE) != 0;
    if ((r.framing.flags & RAWFAXOPT_BYTE_ALIGN) != 0 && !eols)
        name = "CCITT RLE (Compression 2: MH without EOLs, rows on byte boundaries)";
    else if (r.format != FORMAT_FAX_G4)
        name += eols ? " with EOLs" : " without EOLs";
    return name + ", first pixel in the " + (r.lsbFirst ? "least" : "most") + " significant bit";
}

// The first `rows` rows of the image's first piece (strip or tile) read as
// `reading`: their report.
bool ProbeFirstPiece(const InputFile& in, const TiffFaxImage& image, const TiffReading& reading, uint32_t rows,
                     RawFaxLoadReport& report) {
    if (image.offsets.empty()) return false;
    const int32_t file = in.OpenKernelFile();
    if (file < 0) return false;
    RawFaxInfo info{};
    info.format = reading.format;
    // The page is given the size of one tile or strip, and its height is capped at the piece's
    // own, so the load does not go on into the second piece. Asked for 2 rows of a 64-row strip,
    // it decodes 2.
    info.width = static_cast<int32_t>(image.tileWidth);
    info.height = static_cast<int32_t>(std::min({rows, image.tileHeight, image.height}));
    info.bitsPerPixel = 1;
    info.flags = RAWFAX_VIEW0 | (reading.lsbFirst ? RAWFAX_LSB_FIRST : 0);
    HostBitmap host{};
    host.width = info.width;
    host.height = info.height;
    host.bitsPerPixel = 1;
    host.bytesPerRow = static_cast<int32_t>((int64_t{info.width} + 7) / 8);
    const FaxTileLayout layout{image.tileWidth, image.tileHeight, image.offsets.data(), image.byteCounts.data()};
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    report = RawFaxLoadReport{};
    report.size = sizeof report;
    RawFaxOptions framing = reading.framing;
    // A trial must show where the codes first break, so the flags that continue past damage or
    // cover it up are taken off, whatever the reading carries.
    framing.flags &= ~static_cast<uint32_t>(RAWFAXOPT_GO_ON | RAWFAXOPT_RECOVER | RAWFAXOPT_CONCEAL_REPEAT);
    const int32_t result =
        Q_LoadTiledFaxEx(&request, file, &info, &layout, &framing, &report, &host, DiscardRows, 1, 0);
    KernelClose(file);
    // A reading whose scheme does not allow this width counts as failed, even if the load itself
    // went through.
    return result == FAX_OK && CheckDecodableWidth(reading.format, image.tileWidth).empty();
}

// How to read the image: as its tags say, unless its first piece breaks at
// its first row that way and reads whole and clean another way (no EOLs,
// Compression 2, the other scheme, the other bit order), which is then
// taken and said.
TiffReading ChooseReading(const InputFile& in, const TiffFaxImage& image, std::vector<std::string>& notes) {
    // The tags are the first choice. They are kept unless the trial ran and broke at row 0; a
    // trial that could not run, or damage further down, is no reason to doubt them.
    const TiffReading tagged{image.format, image.lsbFirst, TiffFraming(image)};
    RawFaxLoadReport report{};
    // Two rows: the first, and what follows it up to the second.
    if (!ProbeFirstPiece(in, image, tagged, 2, report) || report.firstDamagedRow != 0) return tagged;
    // Makes the framing of an alternative. These flags lack recovery, so DecodeTiffPage() has to
    // add it for the real load.
    const auto with = [](uint32_t flags) { return RawFaxOptions{sizeof(RawFaxOptions), flags | RAWFAXOPT_GO_ON, 0, 0}; };
    std::vector<TiffReading> others;
    // The order is one of preference, since the first reading that fits is taken: all readings in
    // the tagged bit order come before those in the other one.
    for (const bool lsb : {tagged.lsbFirst, !tagged.lsbFirst}) {
        // The tags' own framing first, in the other bit order.
        others.push_back({tagged.format, lsb, tagged.framing});
        const int32_t schemes[] = {tagged.format, tagged.format == FORMAT_FAX_G3_1D ? FORMAT_FAX_G3_2D : FORMAT_FAX_G3_1D,
                                   FORMAT_FAX_G4};
        for (const int32_t format : schemes) {
            // Group 4 is tried in one framing only, while the Group 3 schemes are tried without
            // and with EOLs, and MH also with byte-aligned rows.
            if (format == FORMAT_FAX_G4) {
                others.push_back({format, lsb, with(0)});
                continue;
            }
            others.push_back({format, lsb, with(0)});
            if (format == FORMAT_FAX_G3_1D) others.push_back({format, lsb, with(RAWFAXOPT_BYTE_ALIGN)});
            others.push_back({format, lsb, with(RAWFAXOPT_END_OF_LINE)});
        }
    }
    // An alternative is tested on the whole first piece, not on two rows, so that a few rows which
    // happen to decode are not enough.
    const uint32_t rows = std::min(image.tileHeight, image.height);
    for (const TiffReading& other : others) {
        // Skips the exact reading that has just failed.
        if (other.format == tagged.format && other.lsbFirst == tagged.lsbFirst &&
            other.framing.flags == tagged.framing.flags)
            continue;
        RawFaxLoadReport r{};
        if (!ProbeFirstPiece(in, image, other, rows, r)) continue;
        // Being free of damage is not enough: all rows must also have been decoded, so a 64-row
        // strip needs 64 clean rows.
        if (r.firstDamagedRow >= 0 || r.rowsClean != static_cast<int32_t>(rows)) continue;
        notes.push_back(std::string("warning: its ") + (image.tiled ? "first tile" : "first strip") +
                        " breaks at its first row read as its tags say (" + ReadingName(tagged) +
                        "), and decodes whole and cleanly as " + ReadingName(other) + ": the image is read so");
        return other;
    }
    // Nothing fitted better, so the image is read as tagged and its damage shows up in the real
    // load's report.
    return tagged;
}

}  // namespace

const char* LeftOverText(bool concealRepeat) {
    return concealRepeat ? "; rows whose codes were lost repeat the last clean row, the rest is left blank"
                         : "; what could not be decoded is left blank";
}

// The first failing test gives the text; an empty string accepts the image. The size test comes
// first since later code casts both sides to int32_t. Rows are measured against bits: 100 coded
// bytes let 807 rows pass, as 807 / 8 is 100, and 808 are refused.
std::string CheckTiffImage(const TiffFaxImage& image, uint64_t maxPixels, std::string& warning) {
    warning.clear();
    if (!LoadableWidth(image.width) ||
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
    // `present` cannot wrap below zero, since an image with more than half its bytes missing has
    // been turned away above.
    if (image.format == FORMAT_FAX_G3_1D && uint64_t{image.width} / 2560 * 12 > present * 8 + 12)
        return "TIFF image width " + std::to_string(image.width) + " takes at least " +
               std::to_string(uint64_t{image.width} / 2560 * 12 / 8) + " bytes of MH data a row; the file holds " +
               std::to_string(present) + " coded bytes for the page";
    // Limits the bitmap to less than 2^32 bytes, with padding to whole bytes counted. The maximum
    // of pixels below is a separate limit, and it leaves padding out.
    if (uint64_t{(image.width + 7) / 8} * image.height >= (uint64_t{1} << 32))
        return "TIFF image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               " pixels is too large";
    if (uint64_t{image.width} * image.height > maxPixels) return PixelCeilingText(image.width, image.height, maxPixels);
    const std::string refusal = CheckDecodableWidth(image.format, image.width);
    if (!refusal.empty()) return refusal;
    // Here at most half of the bytes are missing, so the page is worth decoding and the gap
    // becomes a warning.
    if (image.missingBytes != 0)
        warning = "the file ends " + std::to_string(image.missingBytes) +
                  " bytes short of its coded data; the rows there are left blank";
    return "";
}

std::string PixelCeilingText(uint64_t width, uint64_t height, uint64_t maxPixels) {
    return "the page is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
           std::to_string(maxPixels) + " that --max-pixels allows";
}

// Runs in fixed order: check, choose a reading, open, load, then judge. On false, `error` has the
// reason, and the verdict may already hold a note or a row map. `damage` and `rowsDamaged` are
// written only after a successful load.
bool DecodeTiffPage(const InputFile& in, const TiffFaxImage& image, uint64_t maxPixels, Page& page,
                    PageVerdict& verdict, std::string& error, bool concealRepeat) {
    // The file's shortfall is damage the report names below.
    std::string shortfall;
    error = CheckTiffImage(image, maxPixels, shortfall);
    if (!error.empty()) return false;
    // Needs the checks behind it, because its trials cast the image's sizes to int32_t. It opens
    // and closes the input for each trial, so the handle for the real load is opened afterwards.
    const TiffReading reading = ChooseReading(in, image, verdict.notes);
    const int32_t file = OpenForReading(in, error);
    if (file < 0) return false;
    RawFaxInfo info{};
    info.format = reading.format;
    info.width = static_cast<int32_t>(image.width);
    info.height = static_cast<int32_t>(image.height);
    info.bitsPerPixel = 1;
    info.xResolution = image.xResolution;
    info.yResolution = image.yResolution;
    // Bit order comes from the chosen reading, which may differ from the tags; which colour zero
    // stands for still comes from the image.
    info.flags = RAWFAX_VIEW0 | (reading.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (image.blackIsZero ? RAWFAX_INVERTED : 0);
    HostBitmap host;
    PrepareBitmap(page, info.width, info.height, host);
    RowsInto into{&page.bitmap, 0, false};
    FaxTileLayout layout{image.tileWidth, image.tileHeight, image.offsets.data(), image.byteCounts.data()};
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    // Read as chosen, keeping the page's geometry after damage.
    RawFaxOptions framing = reading.framing;
    // An alternative reading carries no recovery flag, so it is added here for either kind.
    framing.flags |= RAWFAXOPT_RECOVER;
    if (concealRepeat) framing.flags |= RAWFAXOPT_CONCEAL_REPEAT;
    RawFaxLoadReport report{};
    report.size = sizeof report;
    std::vector<uint8_t>& rowMap = verdict.rowMap;
    // Filled with clean marks beforehand, so that a row the loader does not mark is counted as
    // clean.
    rowMap.assign(image.height, RAWFAXROW_CLEAN);
    RawFaxRowMap map{sizeof(RawFaxRowMap), image.height, rowMap.data()};
    const int32_t result = Q_LoadTiledFaxMapped(&request, file, &info, &layout, &framing, &report, &map, &host,
                                                KeepRows, 1, reinterpret_cast<intptr_t>(&into));
    // Merges damage noted in the file's tags with this decode's, capped at the image's height. It
    // is set even if the load then proves to have failed.
    page.quality = CombineQuality(image.quality, QualityFromRowMap(rowMap, concealRepeat), image.height);
    KernelClose(file);
    BlankUndelivered(into);
    if (result != FAX_OK) {
        error = "cannot decode: " + DescribeResult(result);
        return false;
    }
    verdict.damage = DamageText(report, info.height, DamagePlace(image, report));
    // Kept apart from the text, because a file that ends short produces damage text even when no
    // row was reported broken.
    verdict.rowsDamaged = report.firstDamagedRow >= 0;
    if (image.missingBytes != 0) {
        const std::string cut = "the file ends " + std::to_string(image.missingBytes) + " bytes short of its coded data";
        verdict.damage = verdict.damage.empty() ? cut : cut + "; " + verdict.damage;
    }
    if (image.xResolutionTag > 0 && image.yResolutionTag > 0) {
        // Dots per centimetre, unit 3, are brought to dots per inch: 100 becomes 254. With unit 1
        // the numbers are marked as a mere ratio.
        const double scale = image.resolutionUnit == 3 ? 2.54 : 1.0;
        page.resolution.x = image.xResolutionTag * scale;
        page.resolution.y = image.yResolutionTag * scale;
        page.resolution.aspectOnly = image.resolutionUnit == 1;
        page.resolution.source = ResolutionSource::kTiffTags;
    }
    return true;
}

namespace {

// The offset is a parameter of its own because a page may be decoded from another place than
// stream.offset. An unknown, negative height is passed to the loader as 0.
RawFaxInfo RawInfo(const RawStream& stream, int32_t offset) {
    RawFaxInfo info{};
    info.format = stream.format;
    info.width = stream.width;
    info.height = stream.height < 0 ? 0 : stream.height;
    info.bitsPerPixel = 1;
    info.dataOffset = offset;
    info.flags = RAWFAX_VIEW0 | (stream.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (stream.inverted ? RAWFAX_INVERTED : 0);
    return info;
}

// Compares by rank: being free of damage wins, then more clean rows, then more coded bytes used. A
// tie returns false, so MixedFraming() keeps the framing it was given.
bool BetterFit(const RawFaxLoadReport& a, const RawFaxLoadReport& b) {
    if ((a.firstDamagedRow < 0) != (b.firstDamagedRow < 0)) return a.firstDamagedRow < 0;
    if (a.rowsClean != b.rowsClean) return a.rowsClean > b.rowsClean;
    return a.codedBytesUsed > b.codedBytesUsed;
}

// Mixed lines without EOLs come with tag bits or, from some encoders,
// without: the framing under which the stream decodes better is the one.
RawFaxOptions MixedFraming(const InputFile& in, const RawStream& stream, int32_t offset, RawFaxOptions framing) {
    // The question arises only for a positive K in use without EOLs; for all other framings no
    // trial is run.
    if ((framing.flags & RAWFAXOPT_USE_K) == 0 || framing.k <= 0 || (framing.flags & RAWFAXOPT_END_OF_LINE) != 0)
        return framing;
    RawFaxOptions untagged = framing;
    untagged.flags |= RAWFAXOPT_UNTAGGED;
    // ProbeRawStream() reads its position from the stream, so a copy is pointed at this page's
    // offset.
    RawStream at = stream;
    at.offset = offset;
    RawFaxLoadReport tagged{}, other{};
    // Both trials must succeed and the untagged one must be strictly better. If either cannot run,
    // the given framing stands.
    if (ProbeRawStream(in, at, framing, tagged) && ProbeRawStream(in, at, untagged, other) && BetterFit(other, tagged))
        return untagged;
    return framing;
}

}  // namespace

// Decodes the stream from its own offset with the framing exactly as given and keeps only the
// report. That is reset first, so a failed open leaves a report with no damaged row; the return
// value is what tells the two apart.
bool ProbeRawStream(const InputFile& in, const RawStream& stream, const RawFaxOptions& framing,
                    RawFaxLoadReport& report) {
    report = RawFaxLoadReport{};
    report.size = sizeof report;
    report.firstDamagedRow = -1;
    const int32_t file = in.OpenKernelFile();
    if (file < 0) return false;
    RawFaxInfo info = RawInfo(stream, stream.offset);
    HostBitmap host{};
    host.width = info.width;
    host.height = info.height;
    host.bitsPerPixel = 1;
    host.bytesPerRow = static_cast<int32_t>((int64_t{info.width} + 7) / 8);
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    const int32_t result = Q_LoadRawFaxEx(&request, file, &info, &framing, &report, &host, DiscardRows, 1, 0);
    KernelClose(file);
    return result == FAX_OK;
}

// Zero and negative heights pass, the latter meaning unknown. With 20 bytes of data, 167 rows pass
// because 167 / 8 is 20, and 168 are refused.
std::string CheckRawRows(const InputFile& in, int32_t height, int32_t offset) {
    const int64_t coded = std::max<int64_t>(InputSize(in) - std::max<int32_t>(offset, 0), 0);
    // Every coded row takes at least one bit: rows past that many could only
    // be blank, and a height of billions on a few bytes would write them.
    if (height <= 0 || height / 8 <= coded) return "";
    return "--height " + std::to_string(height) + " is more rows than the " + std::to_string(coded) +
           " bytes of coded data can hold (at most " + std::to_string(coded * 8) + ")";
}

// Decodes one page starting at `offset`, in a single load. With a negative height the bitmap grows
// as rows come, otherwise its size is fixed and missing rows stay blank. On success `end` tells
// how far the data was used, which a caller can build on to find what follows.
bool DecodeRawPage(const InputFile& in, const RawStream& stream, int32_t offset, uint64_t maxPixels, Page& page,
                   PageVerdict& verdict, RawPageEnd& end, std::string& error, bool concealRepeat) {
    error = CheckRawOffset(in, offset);
    if (error.empty()) error = CheckDecodableWidth(stream.format, static_cast<uint64_t>(stream.width));
    if (error.empty()) error = CheckRawWidth(in, stream.format, stream.width, offset);
    if (error.empty()) error = CheckRawRows(in, stream.height, offset);
    // A known height is held to the pixel limit before anything is allocated; an unknown one is
    // watched by KeepRows() through `maxRows`.
    if (error.empty() && stream.height > 0 && uint64_t(stream.width) * uint64_t(stream.height) > maxPixels)
        error = PixelCeilingText(uint64_t(stream.width), uint64_t(stream.height), maxPixels);
    if (!error.empty()) return false;
    // The trials for tag bits are run before recovery and concealment are added, so these do not
    // influence which framing looks better.
    RawFaxOptions framing = MixedFraming(in, stream, offset, RawFraming(stream));
    // Damage keeps the page's geometry.
    framing.flags |= RAWFAXOPT_RECOVER;
    if (concealRepeat) framing.flags |= RAWFAXOPT_CONCEAL_REPEAT;
    const int32_t file = OpenForReading(in, error);
    if (file < 0) return false;
    const RawFaxInfo info = RawInfo(stream, offset);
    HostBitmap host;
    PrepareBitmap(page, info.width, info.height, host);
    RowsInto into{&page.bitmap, 0, stream.height < 0};
    // Turns the pixel limit into whole rows: 1000000 pixels at a width of 1728 allow 578. The
    // lower bound of 1 keeps a zero width from dividing by zero.
    into.maxRows = static_cast<int64_t>(maxPixels / std::max<uint64_t>(uint64_t(stream.width), 1));
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    RawFaxLoadReport report{};
    report.size = sizeof report;
    // Room in the map for every row the load may deliver: each takes a bit
    // of the data, and no more than --max-pixels allows.
    const uint64_t coded = static_cast<uint64_t>(std::max<int64_t>(InputSize(in) - std::max<int32_t>(offset, 0), 0));
    // A known height needs one mark a row. Otherwise the smallest of three bounds is used: 10
    // coded bytes give 10 * 8 + 1 = 81 marks, unless the pixel limit or the fixed cap of 2^26 is
    // lower.
    const uint64_t mapRows = stream.height >= 0 ? static_cast<uint64_t>(stream.height)
                                                : std::min<uint64_t>({coded * 8 + 1, static_cast<uint64_t>(into.maxRows) + 1,
                                                                      uint64_t{1} << 26});
    std::vector<uint8_t>& rowMap = verdict.rowMap;
    rowMap.assign(static_cast<size_t>(mapRows), RAWFAXROW_CLEAN);
    RawFaxRowMap map{sizeof(RawFaxRowMap), static_cast<uint32_t>(rowMap.size()), rowMap.data()};
    const int32_t result = Q_LoadRawFaxMapped(&request, file, &info, &framing, &report, &map, &host, KeepRows, 1,
                                              reinterpret_cast<intptr_t>(&into));
    KernelClose(file);
    BlankUndelivered(into);
    // Comes before the test of the result, so that a load cut off for its size is reported as too
    // large and not as a decoding error.
    if (into.overCeiling) {
        error = PixelCeilingText(uint64_t(stream.width), uint64_t(into.next) + 1, maxPixels);
        return false;
    }
    if (result != FAX_OK) {
        error = "cannot decode: " + DescribeResult(result);
        return false;
    }
    // For an unknown height the rows stored are the page's height, and zero is possible.
    if (stream.height < 0) page.bitmap.height = into.next;
    const int32_t rows = page.bitmap.height;
    // The map was sized by an upper bound, so it is trimmed to the page's rows before the quality
    // is taken from it and the caller sees it.
    if (rowMap.size() > static_cast<size_t>(rows)) rowMap.resize(static_cast<size_t>(rows));
    page.quality = QualityFromRowMap(rowMap, concealRepeat);
    // True when the data held nothing of a page: no delivered row was other than blank, no other
    // kind of damage was counted, and any break was just the data ending. It is set ahead of the
    // failure below, so a caller can read it even when false is returned.
    end.noPage = report.rowsDelivered == report.blankRows &&
                 report.resyncedRows + report.wideRows + report.dependentRows == 0 &&
                 (report.firstDamagedRow < 0 || report.damage == FAX_ERR_DATA_END);
    if (stream.height < 0 && rows == 0) {
        // The cause is named only if the very first row was the one that broke.
        const std::string why = report.firstDamagedRow == 0 ? " (row 0 is damaged: " + DamageCause(report) + ")" : "";
        error = "no row could be decoded" + why + " (is the stream " + SchemeName(stream.format) + "?)";
        return false;
    }
    end.bytesUsed = report.codedBytesUsed;
    end.endCode = report.endCodeFound != 0;
    std::string damage = DamageText(report, rows, "");
    // Joins clauses with semicolons, without a stray one when the damage text is still empty.
    const auto add = [&damage](const std::string& clause) { damage = damage.empty() ? clause : damage + "; " + clause; };
    // Group 4 ends a page with EOFB, Group 3 with RTC. The missing end code is mentioned only for
    // an unknown height, and not when decoding stopped at a row past the image, since DamageText()
    // has then said so already.
    const char* endCodeName = stream.format == FORMAT_FAX_G4 ? "EOFB" : "RTC";
    // Without a height, the end code says where the page ends; without it,
    // the page may be cut short.
    if (stream.height < 0 && stream.endCodeExpected && report.endCodeFound == 0 && report.firstDamagedRow < rows)
        add(std::string("the data ends after row ") + std::to_string(rows - 1) + " without an end code (" +
            endCodeName + "): the page may be cut short");
    // Says that the given height cut the page short of its data, and adds the end code only if one
    // was found at a known row.
    if (report.rowsPastHeight > 0)
        add("the data codes " + std::to_string(report.rowsPastHeight) + " more row" +
            (report.rowsPastHeight == 1 ? "" : "s") + " after the " + std::to_string(rows) + " of --height" +
            (report.endCodeRow >= 0 ? std::string(" before its end code (") + endCodeName + ")" : std::string()));
    verdict.damage = damage;
    verdict.rowsDamaged = report.firstDamagedRow >= 0;
    return true;
}

namespace {

// The bitmap's rows from `first` on, lent to the saver.
struct RowLender {
    // `bitmap` and `row` are borrowed from EncodeRows(), so both must live until the saver
    // returns. `first` is the bitmap row lent as row 0.
    const Bitmap* bitmap;
    int32_t first;
    bool complement;
    HostBitmap host;
    uint8_t* row;
    // With `first` at 100, index 5 gives bitmap row 105. The index is not checked here, so the
    // caller must stay within the lent rows.
    const uint8_t* Row(int32_t index) const {
        return bitmap->pixels.data() + static_cast<size_t>(first + index) * static_cast<size_t>(bitmap->bytesPerRow());
    }
};

}  // namespace

// The rows `first` to `first + count - 1` must lie in the bitmap. On failure `outputFault` is true
// when the spool file could not be opened for writing or written, and false for encoding and
// read-back errors. The spool file is not removed here.
bool EncodeRows(const Bitmap& bitmap, int32_t first, int32_t count, const StreamCoding& coding,
                const std::string& spool, std::vector<uint8_t>& coded, std::string& error, bool& outputFault) {
    outputFault = false;
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.bytesPerRow()));
    RowLender lender{&bitmap, first, coding.complement, HostBitmap{}, row.data()};
    FilterSaveRequest request = lending::LendingRequest(lender, bitmap.width, count, coding.format);
    // Refers to the lender's own member, so the saver is given the same host bitmap that the
    // lending code uses.
    HostBitmap& host = lender.host;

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
    options.flags = (coding.lsbFirst ? SAVEFAX_LSB_FIRST : 0) | (coding.byteAlign ? RAWFAXSAVE_BYTE_ALIGN : 0);
    options.k = coding.kFactor;
    const int32_t result =
        Q_SaveRawFaxEx(&request, file, &host, coding.format, 0, request.hostValue2, 0, &options, nullptr);
    // Closed on success and failure alike, and before the file is opened again for reading.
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
    // -1 marks a failed seek or tell. It leaves `coded` empty but still fails the test below,
    // whereas an empty file passes as zero coded bytes.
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

// EndCodeStart() finds where the marker begins and answers with the bytes to keep and a mask for
// the last of them. With 3 bytes and a mask of 0xE0, only the top three bits of the third byte
// survive. If it finds no marker, `coded` stays as it was.
bool DropEndOfPage(std::vector<uint8_t>& coded, int32_t format, bool lsbFirst) {
    size_t keep = 0;
    uint8_t lastMask = 0xFF;
    if (!EndCodeStart(coded.data(), coded.size(), format, lsbFirst, keep, lastMask)) return false;
    coded.resize(keep);
    // A marker at the very start leaves no bytes, and back() on an empty vector is undefined.
    if (keep > 0) coded.back() &= lastMask;
    return true;
}

}  // namespace rawfax::tool
