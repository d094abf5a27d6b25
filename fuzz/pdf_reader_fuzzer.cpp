// The tool's PDF reader (qpdf underneath) over arbitrary bytes: opened with
// the empty password, every page's images walked, every CCITT image small
// enough to keep in memory decoded. Whatever the file, the reader ends with
// an answer or a message, and the decoded pages are the size they claim.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/kernel_control.h"
#include "tools/formats/pdf_image.h"
#include "tools/formats/pdf_reader.h"

namespace {

constexpr uint32_t kPages = 16;
constexpr uint64_t kRasterBytes = uint64_t{16} << 20;  // decoded only below this, both rasters

bool SmallEnough(const rawfax::tool::PdfImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.params.columns <= 0) return false;
    const uint64_t imageBytes = (static_cast<uint64_t>(image.width) + 7) / 8 * static_cast<uint64_t>(image.height);
    const uint64_t rowBytes = (static_cast<uint64_t>(image.params.columns) + 7) / 8;
    return image.width < (int64_t{1} << 24) && image.height < (int64_t{1} << 24) && imageBytes <= kRasterBytes &&
           rowBytes * (imageBytes / rowBytes + 1) <= kRasterBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::tool;
    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();
    {
        PdfReader reader;
        std::string error;
        if (!reader.OpenBytes(data, size, "fuzz.pdf", "", error)) {
            if (error.empty()) std::abort();
            return 0;
        }
        for (uint32_t i = 0; i < reader.pageCount() && i < kPages; ++i) {
            std::vector<PdfImage> images;
            if (!reader.ReadPage(i, images, error)) {
                if (error.empty()) std::abort();
                continue;
            }
            for (const PdfImage& image : images) {
                if (image.pdfPage != i + 1) std::abort();
                if (!image.fax || !SmallEnough(image)) continue;
                Page page;
                std::vector<std::string> warnings;
                if (DecodePdfImage(image, page, warnings, error)) {
                    const Bitmap& b = page.bitmap;
                    if (b.width != image.width || b.height != image.height) std::abort();
                    if (b.pixels.size() != static_cast<size_t>(b.bytesPerRow()) * static_cast<size_t>(b.height))
                        std::abort();
                } else if (error.empty()) {
                    std::abort();
                }
            }
            reader.TakeWarnings();
        }
    }
    if (rawfax::host::KernelControlLiveBlocks() != liveBefore) std::abort();
    return 0;
}
