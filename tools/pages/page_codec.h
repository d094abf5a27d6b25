// One page through the module: decoded from a TIFF image or a raw stream
// into a bitmap, or coded from a bitmap's rows. Each call has its own kernel
// handle and working records, so calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rawfax/rawfax.h"
#include "tools/common/input_file.h"
#include "tools/pages/page.h"
#include "tools/formats/tiff_input.h"

namespace rawfax::tool {

// How a raw stream is coded, as the user describes it, or as the tool
// found it (--format auto).
struct RawStream {
    int32_t format = 0;
    int32_t width = 1728;
    int32_t height = -1;  // -1: as many rows as the data holds, up to its end code
    int32_t offset = 0;
    bool lsbFirst = false;
    bool inverted = false;
    // The framing: PDF's parameters set it (RAWFAXOPT_USE_K and the rest);
    // otherwise the format's own, EOLs for Group 3.
    bool framed = false;
    RawFaxOptions framing{sizeof(RawFaxOptions), 0, 0, 0};
    // The stream closes each page with its RTC or EOFB (PDF: EndOfBlock), so
    // a page that ends without one, when no height says where, is reported.
    bool endCodeExpected = true;
    // What the user left for the data to say (raw_description.h): the width,
    // or (detect) the scheme and bit order too; the bit order was given.
    bool widthGiven = true;
    bool detect = false;
    bool orderGiven = false;
    bool notTiff = false;  // detect: the input was taken for a raw stream for not being a TIFF file
};

// The cause that stops a page from being decoded before the module is asked,
// or "": a data offset at or past the end of the file, or a two-dimensional
// page wider than the module's change lists reach (30000 pixels).
std::string CheckRawOffset(const InputFile& in, int32_t offset);
std::string CheckDecodableWidth(int32_t format, uint64_t width);
// The same for an MH width that the data past `offset` cannot hold a row of.
std::string CheckRawWidth(const InputFile& in, int32_t format, int32_t width, int32_t offset);

// The framing a TIFF image's compression and options say; damage goes on,
// keeping the page's geometry, and lost rows repeat the last clean one when
// `concealRepeat` says so.
RawFaxOptions TiffFraming(const TiffFaxImage& image, bool concealRepeat = false);

// The framing a raw stream is loaded with: its own, damage going on, and
// up to its end when no height is given.
RawFaxOptions RawFraming(const RawStream& stream);

// The words for a report's first damage.
std::string DamageCause(const RawFaxLoadReport& report);

// What a load of `rows` rows came to, in one sentence, or "" when every
// row decoded cleanly: how many rows are damaged and which (their runs),
// of what kind, the first and why; where decoding stopped. `where` names
// the pieces of the image (strips, tiles) that hold the damage.
std::string DamageText(const RawFaxLoadReport& report, int32_t rows, const std::string& where);

// What a damaged load's warning ends with: what became of the rows that
// could not be decoded.
const char* LeftOverText(bool concealRepeat);

// Which strips or tiles of the image hold the report's damaged rows.
std::string DamagePlace(const TiffFaxImage& image, const RawFaxLoadReport& report);

// What decoding a page came to besides its bitmap: damage (a warning, or
// with --strict an error) and notes, which are said but are no damage.
// Each is a clause without the file's name.
struct PageVerdict {
    std::string damage;
    bool rowsDamaged = false;  // the damage left rows blank or partly decoded
    std::vector<std::string> notes;
    std::vector<uint8_t> rowMap;  // RAWFAXROW_* of each row delivered
};

// Where a raw page ended in its stream.
struct RawPageEnd {
    uint32_t bytesUsed = 0;  // from the page's offset, up to the end of its end code
    bool endCode = false;    // it ended with its RTC or EOFB
    bool noPage = false;     // no row came from the data, which held nothing but end codes and fill
};

// The pixels a page may have unless --max-pixels says otherwise: far more
// than any real page (a 600 dpi A0 scan is half of it), far less than a
// header that lies can claim.
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 30;

// Why a TIFF image is not decoded, or "": a size the module cannot take, a
// page most of whose coded data lies past the end of the file, a length or
// (MH) a width beyond what its coded bytes can hold, more than `maxPixels`.
// `warning` is set when some of its data is missing.
std::string CheckTiffImage(const TiffFaxImage& image, uint64_t maxPixels, std::string& warning);

// The bytes of an input.
int64_t InputSize(const InputFile& in);

// Why a raw stream is not decoded to `height` rows (0 or less: as many as
// it holds), or "": its data past `offset` could not code that many.
std::string CheckRawRows(const InputFile& in, int32_t height, int32_t offset);

// The refusal of a page beyond --max-pixels.
std::string PixelCeilingText(uint64_t width, uint64_t height, uint64_t maxPixels);

// Each false return sets `error`, a cause without the file's name. Damage
// keeps the page's geometry; with `concealRepeat` lost rows repeat the last
// clean one. The page's quality is the image's tags' with the damage the
// decode found.
bool DecodeTiffPage(const InputFile& in, const TiffFaxImage& image, uint64_t maxPixels, Page& page,
                    PageVerdict& verdict, std::string& error, bool concealRepeat = false);
// The page of `stream` that starts `offset` bytes into the input.
bool DecodeRawPage(const InputFile& in, const RawStream& stream, int32_t offset, uint64_t maxPixels, Page& page,
                   PageVerdict& verdict, RawPageEnd& end, std::string& error, bool concealRepeat = false);

// Loads a raw stream for its report only (no rows are kept): how a
// description fits the data. False when the module refuses it.
bool ProbeRawStream(const InputFile& in, const RawStream& stream, const RawFaxOptions& framing,
                    RawFaxLoadReport& report);

// How rows are to be coded.
struct StreamCoding {
    int32_t format = 0;
    bool lsbFirst = false;
    bool complement = false;  // code the rows complemented (a min-is-black file)
    int32_t kFactor = 0;      // MR: 0 for the usual 4
    bool byteAlign = false;   // MMR: every row from a byte boundary
};

// Codes rows [first, first + count) of the bitmap as one stream closed by its
// RTC or EOFB, through the file `spool` (the saver writes to a kernel file;
// each thread has its own, made on the main thread, which alone keeps the
// list of files to remove on a signal). `outputFault` says whether a failure
// was in writing, not in the rows.
bool EncodeRows(const Bitmap& bitmap, int32_t first, int32_t count, const StreamCoding& coding,
                const std::string& spool, std::vector<uint8_t>& coded, std::string& error, bool& outputFault);

// Drops the end-of-page marker that closes a coded stream: the RTC of a
// Group 3 stream (six EOLs, each followed by its tag bit in MR), or the EOFB
// of a Group 4 one, leaving the fill before it. False, with the stream as it
// was, when it does not end in one.
bool DropEndOfPage(std::vector<uint8_t>& coded, int32_t format, bool lsbFirst);

}  // namespace rawfax::tool
