/*
 * Describes fax-coded TIFF images without decoding them, and lends libtiff handles to other
 * readers. TiffFaxReader opens its input on the first Read and keeps the handle; each Read moves
 * to a directory, checks that its coding is one of the fax ones, and copies out the tags and the
 * place of every strip or tile. WithTiff instead opens a handle for the length of one callback.
 * Input held in memory reaches libtiff through a small set of callbacks over the byte vector, and
 * files go through TIFFOpen.
 */
#include "tools/formats/tiff_input.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rawfax/rawfax.h"
#include "tools/formats/tiff_messages.h"

namespace rawfax::tool {
namespace {

// Lets unique_ptr close the handle on every way out, early error returns included.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Gives 0, meaning unknown, for a tag that is missing, not positive, NaN or above a million. The
// sum is rounded to the nearest whole number: 78.74 per centimetre becomes 199.9996 and then 200.
int32_t DotsPerInch(TIFF* tif, ttag_t tag) {
    float value = 0;
    if (TIFFGetField(tif, tag, &value) != 1 || !(value > 0) || value > 1e6f) return 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER) value *= 2.54f;
    return static_cast<int32_t>(value + 0.5f);
}

// Narrows libtiff's 64-bit values to the 32 bits the image description holds, and refuses a value
// that does not fit instead of cutting it. On failure `out` may hold the values before the bad
// one.
bool CopyPieces(const uint64_t* values, uint32_t count, std::vector<uint32_t>& out) {
    out.clear();
    if (values == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] > UINT32_MAX) return false;
        out.push_back(static_cast<uint32_t>(values[i]));
    }
    return true;
}

}  // namespace

namespace {

// libtiff's reading of input held in memory.
struct MemoryTiff {
    // Borrowed, so the vector must outlive the libtiff handle that reads from it.
    const std::vector<uint8_t>* bytes;
    // May lie beyond the end after a seek; ReadMemory then reports no data.
    uint64_t position;
};

// Gives a short count at the end: with 10 bytes and the position at 8, a request for 4 returns 2
// and the next returns 0. The position is compared with the total first, so the subtraction cannot
// wrap.
tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryTiff*>(handle);
    const uint64_t total = m->bytes->size();
    if (size <= 0 || m->position >= total) return 0;
    uint64_t n = total - m->position;
    if (n > static_cast<uint64_t>(size)) n = static_cast<uint64_t>(size);
    std::memcpy(buffer, m->bytes->data() + m->position, static_cast<size_t>(n));
    m->position += n;
    return static_cast<tmsize_t>(n);
}

// Handles are opened for reading only, so a write is answered with an error.
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return -1; }

// The offset is unsigned, so a step backwards arrives as a huge number and the addition wraps to
// the right place: from 100, an offset of -4 gives 96. The end is not checked here, as ReadMemory
// does that.
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<MemoryTiff*>(handle);
    const uint64_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->bytes->size() : 0;
    m->position = base + offset;
    return m->position;
}

// Nothing to release, since the bytes belong to the input.
int CloseMemory(thandle_t) { return 0; }

toff_t SizeOfMemory(thandle_t handle) { return static_cast<MemoryTiff*>(handle)->bytes->size(); }

// Zero tells libtiff that there is no mapping, so it reads through ReadMemory.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }

void UnmapNothing(thandle_t, void*, toff_t) {}

}  // namespace

// Looks for the byte order mark, II or MM, followed by 42 (classic TIFF) or 43 (BigTIFF) in that
// same order: 49 49 2A 00 in hex passes, 49 49 00 2A does not. Input of fewer than four bytes is
// never a TIFF.
bool LooksLikeTiff(const InputFile& in) {
    unsigned char head[4] = {0, 0, 0, 0};
    size_t got = 0;
    if (in.inMemory()) {
        got = std::min<size_t>(4, in.bytes().size());
        std::memcpy(head, in.bytes().data(), got);
    } else {
        std::FILE* f = std::fopen(in.path().c_str(), "rb");
        if (f == nullptr) return false;
        got = std::fread(head, 1, 4, f);
        std::fclose(f);
    }
    if (got != 4) return false;
    return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

// `memory` is declared before `tif` so that it is destroyed after it, as closing still calls back
// into it. libtiff keeps the address of `memory`, so a Handle must not be moved or copied once
// open.
struct TiffFaxReader::Handle {
    MemoryTiff memory;
    std::unique_ptr<TIFF, TiffCloser> tif;
    // The largest value stands for an unknown size, and then no piece counts as cut short.
    uint64_t fileSize = UINT64_MAX;
    // Zero until the directories have been counted.
    uint32_t images = 0;
};

// Keeps a reference, so the input must outlive the reader. Nothing is opened until the first Read.
TiffFaxReader::TiffFaxReader(const InputFile& in) : in_(in) {}

// Defined here because the header only declares Handle, and unique_ptr needs the full type to
// delete it.
TiffFaxReader::~TiffFaxReader() = default;

// Opens and closes the input on each call; a loop over pages is better served by one
// TiffFaxReader.
bool ReadTiffFaxImage(const InputFile& in, TiffFaxImage& image, std::string& error, uint32_t directory) {
    TiffFaxReader reader(in);
    return reader.Read(image, error, directory);
}

// Expects a freshly made `image`: optional tags that are absent leave their fields alone, and the
// byte totals are added to. When it returns false, the fields read before the failure stay filled
// in.
bool TiffFaxReader::Read(TiffFaxImage& image, std::string& error, uint32_t directory) {
    CaptureTiffMessages();
    const InputFile& in = in_;
    // A failed open also leaves a Handle behind, with no `tif`, so later calls report an error
    // without trying again.
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->memory = MemoryTiff{&in.bytes(), 0};
        handle_->tif.reset(in.inMemory() ? TIFFClientOpen(in.name().c_str(), "rm", &handle_->memory, ReadMemory,
                                                          WriteNothing, SeekMemory, CloseMemory, SizeOfMemory,
                                                          MapNothing, UnmapNothing)
                                         : TIFFOpen(in.path().c_str(), "r"));
        if (handle_->tif) {
            struct stat st;
            handle_->fileSize = in.inMemory()                          ? in.bytes().size()
                                : ::stat(in.path().c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size)
                                                                      : UINT64_MAX;
        }
    }
    if (!handle_->tif) {
        error = "not a readable TIFF file" + TiffErrorDetail();
        return false;
    }
    TIFF* t = handle_->tif.get();
    // The next directory is read from where the current one points.
    const tdir_t current = TIFFCurrentDirectory(t);
    // When the wanted directory is the current one, as directory 0 is just after opening, neither
    // call is made. Any jump other than one step forward goes through TIFFSetDirectory.
    const bool next = directory == current + 1u;
    if (directory != current &&
        (next ? TIFFReadDirectory(t) : TIFFSetDirectory(t, static_cast<tdir_t>(directory))) != 1) {
        error = "TIFF image " + std::to_string(directory + 1) + " cannot be read" + TiffErrorDetail();
        return false;
    }
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &image.width) != 1 ||
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &image.height) != 1) {
        error = "TIFF image has no width or length";
        return false;
    }
    uint16_t bitsPerSample = 1, samplesPerPixel = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &image.compression);
    const bool rle = image.compression == COMPRESSION_CCITTRLE || image.compression == COMPRESSION_CCITTRLEW;
    if (image.compression != COMPRESSION_CCITTFAX3 && image.compression != COMPRESSION_CCITTFAX4 && !rle) {
        error = "TIFF compression " + std::to_string(image.compression) + " is not CCITT fax coding (2, 3, 4 or 32771)";
        return false;
    }
    if (bitsPerSample != 1 || samplesPerPixel != 1) {
        error = "TIFF image has " + std::to_string(bitsPerSample) + " bits per sample and " +
                std::to_string(samplesPerPixel) + " samples per pixel; fax images have 1 and 1";
        return false;
    }
    // RLE rows are coded like one-dimensional T.4 rows but start on a byte boundary, or a two-byte
    // one for RLEW, so they share the format and differ in rowAlignment.
    if (rle) {
        image.format = FORMAT_FAX_G3_1D;
        image.rowAlignment = image.compression == COMPRESSION_CCITTRLE ? 1 : 2;
    } else if (image.compression == COMPRESSION_CCITTFAX3) {
        // With the tag absent the options stay 0, which means one-dimensional coding. Only bit 0
        // decides: options of 5 are two-dimensional, 4 are not.
        TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &image.t4Options);
        image.format = (image.t4Options & GROUP3OPT_2DENCODING) ? FORMAT_FAX_G3_2D : FORMAT_FAX_G3_1D;
    } else {
        TIFFGetField(t, TIFFTAG_GROUP4OPTIONS, &image.t6Options);
        image.format = FORMAT_FAX_G4;
    }
    // A file without Photometric is taken as the fax default, white is zero.
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &image.photometric) != 1) image.photometric = PHOTOMETRIC_MINISWHITE;
    if (image.photometric != PHOTOMETRIC_MINISWHITE && image.photometric != PHOTOMETRIC_MINISBLACK) {
        error = "TIFF photometric interpretation " + std::to_string(image.photometric) +
                " is not bilevel (0 or 1)";
        return false;
    }
    image.blackIsZero = image.photometric == PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &image.fillOrder);
    // Only recorded here. The offsets lead to the coded bytes as stored, so whoever decodes them
    // must apply the bit order.
    image.lsbFirst = image.fillOrder == FILLORDER_LSB2MSB;
    image.xResolution = DotsPerInch(t, TIFFTAG_XRESOLUTION);
    image.yResolution = DotsPerInch(t, TIFFTAG_YRESOLUTION);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &image.xResolutionTag);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &image.yResolutionTag);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &image.resolutionUnit);
    // The fax quality tags, which a receiver (or an earlier convert) wrote.
    if (!rle) {
        uint32_t badRows = 0;
        uint16_t clean = 0;
        uint32_t consecutive = 0;
        // Three separate calls, since joining them with || would skip the later tags once one was
        // found.
        const bool bad = TIFFGetField(t, TIFFTAG_BADFAXLINES, &badRows) == 1;
        const bool cleanTag = TIFFGetField(t, TIFFTAG_CLEANFAXDATA, &clean) == 1;
        const bool run = TIFFGetField(t, TIFFTAG_CONSECUTIVEBADFAXLINES, &consecutive) == 1;
        // One tag is enough to make the quality known, and those absent count as 0.
        if (bad || cleanTag || run) {
            image.quality.known = true;
            image.quality.badRows = badRows;
            image.quality.clean = clean;
            image.quality.consecutiveBad = consecutive;
        }
    }

    image.tiled = TIFFIsTiled(t) != 0;
    // These arrays belong to libtiff and last only while this directory is current, so they are
    // copied below.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    uint32_t pieces = 0;
    if (image.tiled) {
        // A zero size would be a division by zero when the pieces are counted.
        if (TIFFGetField(t, TIFFTAG_TILEWIDTH, &image.tileWidth) != 1 ||
            TIFFGetField(t, TIFFTAG_TILELENGTH, &image.tileHeight) != 1 || image.tileWidth == 0 ||
            image.tileHeight == 0) {
            error = "TIFF tiles have no size";
            return false;
        }
        pieces = TIFFNumberOfTiles(t);
        TIFFGetField(t, TIFFTAG_TILEOFFSETS, &offsets);
        TIFFGetField(t, TIFFTAG_TILEBYTECOUNTS, &counts);
    } else {
        uint32_t rowsPerStrip = image.height;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A strip height that is zero or larger than the image means a single strip. An image of
        // no rows still gets a tileHeight of 1, to keep the division below valid.
        if (rowsPerStrip == 0 || rowsPerStrip > image.height) rowsPerStrip = image.height;
        image.tileWidth = image.width;
        image.tileHeight = rowsPerStrip == 0 ? 1 : rowsPerStrip;
        pieces = TIFFNumberOfStrips(t);
        TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    }
    // Rounds up, so that a partly filled last piece counts: 1728 pixels in tiles of 512 make 4
    // across, and 2200 rows in strips of 64 make 35 down. The sums are done in 64 bits because
    // width plus tile width can pass 32.
    const uint64_t across = image.width == 0 ? 0 : (uint64_t{image.width} + image.tileWidth - 1) / image.tileWidth;
    const uint64_t down = (uint64_t{image.height} + image.tileHeight - 1) / image.tileHeight;
    constexpr uint64_t kMaxPieces = uint64_t{1} << 26;
    // Checked before the lists are copied and resized, since the sizes in a small file could
    // otherwise ask for a huge allocation.
    if (across * down > kMaxPieces || pieces > kMaxPieces) {
        error = "TIFF image has too many strips or tiles";
        return false;
    }
    image.across = static_cast<uint32_t>(across);
    image.down = static_cast<uint32_t>(down);
    if (!CopyPieces(offsets, pieces, image.offsets) || !CopyPieces(counts, pieces, image.byteCounts)) {
        error = std::string("TIFF ") + (image.tiled ? "tile" : "strip") + " offsets or byte counts are missing";
        return false;
    }
    // Pieces the file does not list hold no data: they decode blank.
    image.offsets.resize(static_cast<size_t>(std::max<uint64_t>(across * down, image.offsets.size())), 0);
    // Kept as long as `offsets`, because the two are read by the same index.
    image.byteCounts.resize(image.offsets.size(), 0);

    // A file cut short still decodes (what is missing comes out blank), but
    // the user should hear of it.
    const uint64_t fileSize = handle_->fileSize;
    for (size_t i = 0; i < image.offsets.size(); ++i) {
        const uint64_t start = image.offsets[i], count = image.byteCounts[i];
        image.codedBytes += count;
        // Counts only the part past the end. In a file of 1000 bytes, a piece of 300 at 900 lacks
        // 200, and one at 1500 lacks all 300.
        if (count != 0 && start + count > fileSize) image.missingBytes += start + count - std::max(start, fileSize);
    }
    // For other directories `images` keeps the value it came with.
    if (directory == 0) {
        // Counting walks the whole chain of directories: once a handle.
        if (handle_->images == 0) handle_->images = TIFFNumberOfDirectories(t);
        image.images = handle_->images;
    }
    ReadTiffMetadata(t, image.metadata);
    return true;
}

}  // namespace rawfax::tool

namespace rawfax::tool {

// The handle is closed on return, so `with` must not keep it. A false result may also be the
// callback's own, in which case `error` holds only what the callback put there.
bool WithTiff(const InputFile& in, const std::function<bool(void* tiff)>& with, std::string& error) {
    CaptureTiffMessages();
    // Declared before `tif`, so that it is still there when the handle closes.
    MemoryTiff memory{&in.bytes(), 0};
    std::unique_ptr<TIFF, TiffCloser> tif(
        in.inMemory() ? TIFFClientOpen(in.name().c_str(), "rm", &memory, ReadMemory, WriteNothing, SeekMemory,
                                       CloseMemory, SizeOfMemory, MapNothing, UnmapNothing)
                      : TIFFOpen(in.path().c_str(), "r"));
    if (!tif) {
        error = "not a readable TIFF file" + TiffErrorDetail();
        return false;
    }
    return with(tif.get());
}

}  // namespace rawfax::tool
