// libtiff as the baseline: the same coded data as the one strip of a TIFF,
// held in memory so that no file system time is counted on its side.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "bench/codecs.h"
#include "rawfax/rawfax.h"

namespace rawfax::bench {

// The vector owns the file's contents, and the TIFF handles only point here, so an instance must
// stay at one address for as long as a handle is open on it. The position is shared by reads and
// writes and may lie past the end of the bytes.
struct TiffMemory {
    std::vector<uint8_t> bytes;
    toff_t position = 0;
};

namespace {

TiffMemory& MemoryOf(thandle_t handle) { return *static_cast<TiffMemory*>(handle); }

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
    TiffMemory& m = MemoryOf(handle);
    // This test has to come before the subtraction below: the sizes are unsigned, so a position
    // past the end would wrap to a huge remainder. At or past the end a read returns 0 bytes;
    // nearer than the requested size it returns what is left.
    if (m.position >= m.bytes.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(size), static_cast<size_t>(m.bytes.size() - m.position));
    std::memcpy(buffer, m.bytes.data() + m.position, n);
    m.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteMemory(thandle_t handle, void* buffer, tmsize_t size) {
    TiffMemory& m = MemoryOf(handle);
    const size_t end = static_cast<size_t>(m.position) + static_cast<size_t>(size);
    // Only grows: writing inside the existing bytes, as when a header is patched, keeps what
    // follows. After a seek past the end, the gap is filled with zeros. With 8 bytes held,
    // position 10 and size 4, the file becomes 14 bytes and bytes 8 and 9 are zero.
    if (end > m.bytes.size()) m.bytes.resize(end);
    std::memcpy(m.bytes.data() + m.position, buffer, static_cast<size_t>(size));
    m.position = end;
    return size;
}

// With SEEK_SET the offset is taken as it is. The offset type is unsigned, so a step backwards
// arrives as a wrapped value and the addition wraps it back to the right position.
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    TiffMemory& m = MemoryOf(handle);
    if (whence == SEEK_CUR) offset += m.position;
    if (whence == SEEK_END) offset += m.bytes.size();
    m.position = offset;
    return offset;
}

// Closing frees nothing, because the bytes belong to the TiffMemory. That lets a file be written,
// closed and then opened again for reading.
int CloseMemory(thandle_t) { return 0; }
toff_t SizeMemory(thandle_t handle) { return MemoryOf(handle).bytes.size(); }

// Lends out the vector's own storage without a copy. The pointer holds only until the vector
// reallocates, so nothing may write to or clear this memory while a reader is open.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
    TiffMemory& m = MemoryOf(handle);
    *base = m.bytes.data();
    *size = m.bytes.size();
    return 1;
}

void UnmapMemory(thandle_t, void*, toff_t) {}

// Rewinds but keeps the bytes, so mode "r" sees what the last writer left there. A null result
// means that libtiff could not open it.
TIFF* OpenMemory(TiffMemory& memory, const char* mode) {
    memory.position = 0;
    return TIFFClientOpen("memory", mode, &memory, ReadMemory, WriteMemory, SeekMemory, CloseMemory,
                          SizeMemory, MapMemory, UnmapMemory);
}

// One strip of the whole page, 1 black, in the given fill order. EOLs are byte-aligned in
// Group 3, as ours are; a vertical resolution over 150 gives K = 4 in MR.
void SetTags(TIFF* tif, int32_t width, int32_t height, int32_t format, bool lsbFirst, bool rle = false) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    // As many rows per strip as the page has makes strip 0 the whole page, which is why the reads
    // and writes below name no other strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Tested before the format, which is then ignored.
    if (rle) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    } else if (format == FORMAT_FAX_G4) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        const uint32_t options = format == FORMAT_FAX_G3_2D ? GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING
                                                            : GROUP3OPT_FILLBITS;
        // The Group 3 options are a tag of that codec, so libtiff accepts them only after the
        // compression has been set.
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
    }
}

}  // namespace

TiffDecoder::TiffDecoder(const std::vector<uint8_t>& coded, int32_t format, int32_t width, int32_t height,
                         bool lsbFirst, bool rle)
    : memory_(std::make_unique<TiffMemory>()),
      out_(static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height)) {
    TIFFSetWarningHandler(nullptr);
    TIFF* writer = OpenMemory(*memory_, "w");
    if (writer == nullptr) return;
    SetTags(writer, width, height, format, lsbFirst, rle);
    // A raw write stores the coded bytes without running an encoder; the tags set before it tell
    // the reader how to decode them.
    TIFFWriteRawStrip(writer, 0, const_cast<uint8_t*>(coded.data()), static_cast<tmsize_t>(coded.size()));
    // Closing writes the TIFF directory, so the reader must not be opened before this.
    TIFFClose(writer);
    tif_ = OpenMemory(*memory_, "r");
}

TiffDecoder::~TiffDecoder() {
    // This runs before the members are destroyed, so the memory behind the handle still exists
    // while libtiff closes it.
    if (tif_ != nullptr) TIFFClose(tif_);
}

bool TiffDecoder::Decode() {
    if (tif_ == nullptr) return false;
    const tmsize_t size = static_cast<tmsize_t>(out_.size());
    return TIFFReadEncodedStrip(tif_, 0, out_.data(), size) == size;
}

TiffEncoder::TiffEncoder(const Page& page, int32_t format, bool lsbFirst)
    : page_(page), format_(format), lsbFirst_(lsbFirst), memory_(std::make_unique<TiffMemory>()), rows_(page.bits) {}

TiffEncoder::~TiffEncoder() = default;

bool TiffEncoder::Encode() {
    // Clearing leaves the vector's capacity in place, so a repeated encode of the same page need
    // not grow the buffer again.
    memory_->bytes.clear();
    TIFF* tif = OpenMemory(*memory_, "w");
    if (tif == nullptr) return false;
    SetTags(tif, page_.width, page_.height, format_, lsbFirst_);
    const bool ok = TIFFWriteEncodedStrip(tif, 0, rows_.data(), static_cast<tmsize_t>(rows_.size())) > 0;
    // The directory is written here, and ReadsBack depends on it.
    TIFFClose(tif);
    return ok;
}

bool TiffEncoder::ReadsBack() {
    TIFF* tif = OpenMemory(*memory_, "r");
    if (tif == nullptr) return false;
    std::vector<uint8_t> out(page_.bits.size());
    const tmsize_t size = static_cast<tmsize_t>(out.size());
    // The comparison covers whole bytes, including the unused bits at the end of each row.
    const bool ok = TIFFReadEncodedStrip(tif, 0, out.data(), size) == size && out == page_.bits;
    TIFFClose(tif);
    return ok;
}

}  // namespace rawfax::bench
