// Our loader and saver as a host drives them, with callbacks that do no more
// than copy rows.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/codecs.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"

namespace rawfax::bench {

KernelTempFile::KernelTempFile(const std::vector<uint8_t>& bytes) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/rawfax-bench-XXXXXX";
    const int fd = ::mkstemp(path.data());
    // The handle stays -1, which the destructor takes as nothing to close. On success the
    // descriptor from mkstemp serves only to reserve a unique name; the file is opened again
    // through the kernel layer, and once unlinked it lasts only as long as that handle.
    if (fd < 0) return;
    ::close(fd);
    // Read, write, create, truncate, binary.
    handle_ = KernelOpen(path.c_str(), 0x8302, KERNEL_S_IWRITE | KERNEL_S_IREAD);
    ::unlink(path.c_str());
    if (handle_ >= 0 && !bytes.empty())
        KernelWrite(handle_, bytes.data(), static_cast<int32_t>(bytes.size()));
}

KernelTempFile::~KernelTempFile() {
    if (handle_ >= 0) KernelClose(handle_);
}

std::vector<uint8_t> KernelTempFile::Contents(int32_t count) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(count > 0 ? count : 0));
    KernelSeek(handle_, 0, 0);
    // The buffer is cut to what was really read: a short read gives a shorter vector, a failed one
    // an empty vector.
    const int32_t got = KernelRead(handle_, bytes.data(), count);
    bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    return bytes;
}

namespace {

// What the save callbacks need, handed through the saver as an integer in hostValue2. It lives on
// the stack of Encode, so the pointers StartSave gives out hold only during that one save.
struct SaveHost {
    const Page* page;
    HostBitmap source;
    std::vector<uint8_t> row;
};

// Points the saver at the bitmap and row buffer inside the SaveHost instead of allocating them,
// which is why EndSave has nothing to release.
int32_t StartSave(HostBitmap*, HostBitmap** sourceBitmap, int32_t, intptr_t*, uint8_t** rowBuffer,
                  int32_t, intptr_t hostValue2, intptr_t, intptr_t* hostHandle) {
    auto* host = reinterpret_cast<SaveHost*>(hostValue2);
    *sourceBitmap = &host->source;
    *rowBuffer = host->row.data();
    *hostHandle = hostValue2;
    return 1;
}

int32_t FetchRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t rowIndex, int32_t, intptr_t,
                 intptr_t hostValue2, intptr_t) {
    const auto* host = reinterpret_cast<const SaveHost*>(hostValue2);
    const size_t bytes = static_cast<size_t>(host->page->bytesPerRow());
    // The row index is widened before the multiplication, so the offset is computed in size_t. For
    // a width of 1728 a row is 216 bytes, and row 10 starts at byte 2160.
    std::memcpy(rowBuffer, host->page->bits.data() + static_cast<size_t>(rowIndex) * bytes, bytes);
    return 1;
}

int32_t EndSave(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return 1; }

// A cursor over the output: next moves forward with every block of rows kept, end stays fixed.
struct LoadTarget {
    uint8_t* next;
    const uint8_t* end;
    size_t bytesPerRow;
};

// Appends the block at the cursor, so rows must arrive from top to bottom and packed at
// bytesPerRow; no row index is passed to place them by.
int32_t KeepRow(HostBitmap*, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* target = reinterpret_cast<LoadTarget*>(userData);
    const size_t bytes = static_cast<size_t>(rowCount) * target->bytesPerRow;
    // Checked against the space left before copying. A block that does not fit is refused whole
    // with 0, and the cursor stays where it was.
    if (bytes > static_cast<size_t>(target->end - target->next)) return 0;
    std::memcpy(target->next, rows, bytes);
    target->next += bytes;
    return 1;
}

}  // namespace

int32_t OurEncoder::Encode(std::vector<uint8_t>* coded) {
    SaveHost host{&page_, {}, std::vector<uint8_t>(static_cast<size_t>(page_.bytesPerRow()) + 16)};
    host.source.width = page_.width;
    host.source.height = page_.height;
    host.source.bitsPerPixel = 1;
    host.source.bytesPerRow = page_.bytesPerRow();
    // Colour 0 is white, to match pages in which a set bit is black.
    host.source.colors[0] = FaxRgbQuad{255, 255, 255, 0};
    HostBitmap bitmap = host.source;
    bitmap.view = 0;
    FilterSaveRequest request{};
    request.saveStart = StartSave;
    request.saveRow = FetchRow;
    request.saveEnd = EndSave;
    // The file is reused without being truncated, so each save overwrites the last from the start.
    // Bytes of a longer earlier stream could remain, hence the length read back is the count in
    // written, not the file's size.
    KernelSeek(file_.handle(), 0, 0);
    int32_t written = 0;
    const int32_t result = Q_SaveRawFax(&request, file_.handle(), &bitmap, 1, format_, 0,
                                        reinterpret_cast<intptr_t>(&host), 0, &written,
                                        lsbFirst_ ? SAVEFAX_LSB_FIRST : 0, nullptr, 0);
    // Read back only on request, so that timed runs do not pay for it.
    if (coded != nullptr && result == FAX_OK) *coded = file_.Contents(written);
    return result;
}

OurDecoder::OurDecoder(const std::vector<uint8_t>& coded, int32_t format, int32_t width, int32_t height,
                       bool lsbFirst, Framing framing)
    : format_(format),
      width_(width),
      height_(height),
      lsbFirst_(lsbFirst),
      framing_(framing),
      file_(coded),
      out_(static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height)) {}

int32_t OurDecoder::Decode() {
    RawFaxInfo info{format_, width_, height_, 1, 204, 196, 0, lsbFirst_ ? RAWFAX_LSB_FIRST : 0};
    HostBitmap bitmap{};
    bitmap.width = width_;
    bitmap.height = height_;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = (width_ + 7) / 8;
    FilterLoadRequest request{};
    request.bufferSize = 65536;
    // Built anew for each call, so every decode fills the output again from its first row. The
    // output is not cleared in between: after a failed decode it may still hold rows of an earlier
    // one.
    LoadTarget target{out_.data(), out_.data() + out_.size(), static_cast<size_t>(bitmap.bytesPerRow)};
    if (framing_ != Framing::Raw) {
        // Reset before each framed load, so that ReportClean cannot see counts from an earlier
        // one. A raw load leaves the report untouched.
        report_ = RawFaxLoadReport{};
        report_.size = sizeof report_;
        RawFaxOptions options{sizeof(RawFaxOptions), RAWFAXOPT_USE_K, 0, 0};
        if (framing_ == Framing::Rle) options.flags |= RAWFAXOPT_BYTE_ALIGN;
        // The usual framing passes no options at all; the two framings without EOLs differ only in
        // the byte alignment flag added above.
        return Q_LoadRawFaxEx(&request, file_.handle(), &info, framing_ == Framing::Usual ? nullptr : &options,
                              &report_, &bitmap, KeepRow, 1, reinterpret_cast<intptr_t>(&target));
    }
    return Q_LoadRawFax(&request, file_.handle(), &info, &bitmap, KeepRow, 1,
                        reinterpret_cast<intptr_t>(&target));
}

}  // namespace rawfax::bench
