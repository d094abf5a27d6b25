// The operations the benchmarks time, each set up once so that an iteration
// is one page: our loader and saver over kernel files, and libtiff over an
// in-memory TIFF holding the same coded data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/pages.h"
#include "rawfax/rawfax.h"

typedef struct tiff TIFF;

namespace rawfax::bench {

struct TiffMemory;  // a growable byte file for libtiff's client procedures

// A kernel file holding `bytes` (or empty), already unlinked.
class KernelTempFile {
public:
    explicit KernelTempFile(const std::vector<uint8_t>& bytes = {});
    ~KernelTempFile();
    KernelTempFile(const KernelTempFile&) = delete;
    KernelTempFile& operator=(const KernelTempFile&) = delete;
    int32_t handle() const { return handle_; }
    std::vector<uint8_t> Contents(int32_t count) const;

private:
    int32_t handle_ = -1;
};

// Q_SaveRawFax of a page into a reused file; the result is FAX_OK or the
// saver's, the coded bytes in `coded` when asked for.
class OurEncoder {
public:
    OurEncoder(const Page& page, int32_t format, bool lsbFirst)
        : page_(page), format_(format), lsbFirst_(lsbFirst) {}
    int32_t Encode(std::vector<uint8_t>* coded = nullptr);

private:
    const Page& page_;
    int32_t format_;
    bool lsbFirst_;
    KernelTempFile file_;
};

// How a decode reads the coded page.
enum class Framing {
    Raw,       // Q_LoadRawFax
    Usual,     // Q_LoadRawFaxEx in the scheme's usual framing (EOLs in Group 3)
    Rle,       // Q_LoadRawFaxEx, MH without EOLs on byte-aligned lines (TIFF's CCITT RLE)
    NoEols,    // Q_LoadRawFaxEx, K = 0 without EOLs (PDF's CCITTFaxDecode defaults)
};

// Q_LoadRawFax of a coded page, each row copied into `out`; a framed load
// goes through Q_LoadRawFaxEx, with its report.
class OurDecoder {
public:
    OurDecoder(const std::vector<uint8_t>& coded, int32_t format, int32_t width, int32_t height, bool lsbFirst,
               Framing framing = Framing::Raw);
    int32_t Decode();
    const std::vector<uint8_t>& out() const { return out_; }
    // The framed load's report: every row delivered and clean.
    bool ReportClean() const {
        return report_.rowsDelivered == height_ && report_.rowsClean == height_ && report_.firstDamagedRow < 0;
    }

private:
    int32_t format_, width_, height_;
    bool lsbFirst_;
    Framing framing_;
    RawFaxLoadReport report_{};
    KernelTempFile file_;
    std::vector<uint8_t> out_;
};

// The same coded data as the one strip of a TIFF in memory, read back with
// TIFFReadEncodedStrip; `rle`: as CCITT RLE (Compression 2), MH only.
class TiffDecoder {
public:
    TiffDecoder(const std::vector<uint8_t>& coded, int32_t format, int32_t width, int32_t height, bool lsbFirst,
                bool rle = false);
    ~TiffDecoder();
    TiffDecoder(const TiffDecoder&) = delete;
    TiffDecoder& operator=(const TiffDecoder&) = delete;
    bool Decode();  // false when libtiff reports less than the whole page
    const std::vector<uint8_t>& out() const { return out_; }

private:
    std::unique_ptr<TiffMemory> memory_;
    TIFF* tif_ = nullptr;
    std::vector<uint8_t> out_;
};

// A page written with TIFFWriteEncodedStrip into a fresh in-memory TIFF.
class TiffEncoder {
public:
    TiffEncoder(const Page& page, int32_t format, bool lsbFirst);
    ~TiffEncoder();
    TiffEncoder(const TiffEncoder&) = delete;
    TiffEncoder& operator=(const TiffEncoder&) = delete;
    bool Encode();
    // After an Encode: the strip read back through libtiff is the page.
    bool ReadsBack();

private:
    const Page& page_;
    int32_t format_;
    bool lsbFirst_;
    std::unique_ptr<TiffMemory> memory_;
    std::vector<uint8_t> rows_;  // libtiff takes a mutable buffer
};

}  // namespace rawfax::bench
