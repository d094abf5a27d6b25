// Interop with libtiff, used as an independent decoder and encoder: it must
// read our MH, MR and MMR streams back to the same bitmap, and its own coding
// of a bitmap must match ours bit for bit apart from the end-of-data codes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "rawfax/rawfax.h"
#include "tests/encode/encode_harness.h"
#include "tests/encode/test_images.h"

namespace rawfax::test {
namespace {

// libtiff's complaints, so that a test can fail on them.
std::string& LibtiffErrors() {
    static std::string errors;
    return errors;
}
void KeepError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    LibtiffErrors() += std::string(module != nullptr ? module : "") + ": " + text + "\n";
}

class LibtiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibtiffErrors().clear();
        TIFFSetErrorHandler(KeepError);
        TIFFSetWarningHandler(nullptr);
    }
    void TearDown() override { EXPECT_EQ(LibtiffErrors(), ""); }
};

struct TiffCoding {
    uint16_t compression;
    uint32_t t4Options;  // Group3Options: 1 two-dimensional, 4 fill bits before EOLs
};

TiffCoding CodingFor(int32_t format) {
    if (format == FORMAT_FAX_G3_1D) return {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS};
    if (format == FORMAT_FAX_G3_2D) return {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING};
    return {COMPRESSION_CCITTFAX4, 0};
}

// The tags of a one-strip bilevel image, 1 black. A vertical resolution of
// 200 makes libtiff's two-dimensional Group 3 coding use K = 4, as ours does.
void SetImageTags(TIFF* tif, int32_t width, int32_t height, int32_t format, bool lsbFirst) {
    const TiffCoding coding = CodingFor(format);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_FILLORDER, lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 196.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding.compression);
    if (coding.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, coding.t4Options);
}

// libtiff's reading of our stream, wrapped as the one strip of a TIFF file.
Image DecodeWithLibtiff(const std::vector<uint8_t>& stream, int32_t format, int32_t width,
                        int32_t height, bool lsbFirst) {
    Image image = WhiteImage(width, height);
    TempFile file;
    TIFF* out = TIFFOpen(file.path().c_str(), "w");
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return image;
    SetImageTags(out, width, height, format, lsbFirst);
    EXPECT_EQ(TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(stream.data()),
                                static_cast<tmsize_t>(stream.size())),
              static_cast<tmsize_t>(stream.size()));
    TIFFClose(out);

    TIFF* in = TIFFOpen(file.path().c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) return image;
    const tmsize_t size = static_cast<tmsize_t>(image.pixels.size());
    EXPECT_EQ(TIFFReadEncodedStrip(in, 0, image.pixels.data(), size), size);
    TIFFClose(in);
    // Padding bits are no pixels.
    if (width % 8 != 0)
        for (int32_t y = 0; y < height; ++y)
            image.pixels[static_cast<size_t>(y + 1) * image.bytesPerRow() - 1] &=
                static_cast<uint8_t>(0xFF << (8 - width % 8));
    return image;
}

// libtiff's own coding of the image: the strip as it stores it.
std::vector<uint8_t> EncodeWithLibtiff(const Image& image, int32_t format) {
    TempFile file;
    TIFF* out = TIFFOpen(file.path().c_str(), "w");
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return {};
    SetImageTags(out, image.width, image.height, format, false);
    std::vector<uint8_t> pixels = image.pixels;
    EXPECT_GE(TIFFWriteEncodedStrip(out, 0, pixels.data(), static_cast<tmsize_t>(pixels.size())), 0);
    TIFFClose(out);

    TIFF* in = TIFFOpen(file.path().c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) return {};
    uint64_t* counts = nullptr;
    TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<uint8_t> strip(counts != nullptr ? static_cast<size_t>(counts[0]) : 0);
    EXPECT_EQ(TIFFReadRawStrip(in, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    TIFFClose(in);
    return strip;
}

std::vector<NamedImage> InteropImages() {
    std::vector<NamedImage> images;
    for (NamedImage& named : RoundTripImages())
        if (named.image.height > 0) images.push_back(std::move(named));
    return images;
}

// The runs a row codes to one-dimensionally: a leading white run (of 0 when
// the row starts black), then one per colour change.
int32_t MostRunsInARow(const Image& image) {
    int32_t most = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        int32_t runs = PixelAt(image, 0, y) ? 2 : 1;
        for (int32_t x = 1; x < image.width; ++x)
            if (PixelAt(image, x, y) != PixelAt(image, x - 1, y)) ++runs;
        most = std::max(most, runs);
    }
    return most;
}

// libtiff's one-dimensional decoder keeps room for the row's width rounded up
// to 32 runs, so it cannot read a row that starts black and changes at every
// pixel when the width is a multiple of 32, not even from its own coding.
// (Such rows are valid T.4; they are checked against libtiff's coding below.)
bool LibtiffCanReadOneDimensional(const Image& image) {
    return MostRunsInARow(image) <= (image.width + 31) / 32 * 32;
}

struct Scheme {
    const char* name;
    int32_t format;
    bool lsbFirst;
};

TEST_F(LibtiffTest, DecodesOurStreamsToTheSameBitmap) {
    const Scheme schemes[] = {{"MH", FORMAT_FAX_G3_1D, false},
                              {"MR", FORMAT_FAX_G3_2D, false},
                              {"MMR", FORMAT_FAX_G4, false},
                              {"MR, LSB first", FORMAT_FAX_G3_2D, true},
                              {"MMR, LSB first", FORMAT_FAX_G4, true}};
    for (const NamedImage& named : InteropImages())
        for (const Scheme& scheme : schemes) {
            SCOPED_TRACE(named.name + ", " + scheme.name);
            if (scheme.format == FORMAT_FAX_G3_1D && !LibtiffCanReadOneDimensional(named.image)) continue;
            SaveHow how;
            how.format = scheme.format;
            how.flags = scheme.lsbFirst ? SAVEFAX_LSB_FIRST : 0;
            const SaveOutcome saved = SaveImage(named.image, how);
            ASSERT_EQ(saved.result, FAX_OK);
            const Image back = DecodeWithLibtiff(saved.bytes, scheme.format, named.image.width,
                                                 named.image.height, scheme.lsbFirst);
            EXPECT_EQ(FirstDifferentRow(back, named.image), -1);
        }
}

// The bits up to the last 1, without the trailing fill.
std::string WithoutTrailingZeros(std::string bits) {
    const size_t last = bits.find_last_of('1');
    bits.resize(last == std::string::npos ? 0 : last + 1);
    return bits;
}

TEST_F(LibtiffTest, MmrCodingIsLibtiffsBitForBitApartFromTheEofb) {
    // Both streams are the row codes followed by EOFB. We put the fill in
    // front of EOFB so that it ends the stream on a byte boundary; libtiff
    // puts EOFB straight after the codes and the fill after it. So: the codes
    // are libtiff's bits up to its EOFB, and ours are those bits, zero
    // fill to the byte, then 00 10 01.
    const std::string eofb = "000000000001000000000001";
    for (const NamedImage& named : InteropImages()) {
        SCOPED_TRACE(named.name);
        SaveHow how;
        how.format = FORMAT_FAX_G4;
        const SaveOutcome ours = SaveImage(named.image, how);
        ASSERT_EQ(ours.result, FAX_OK);
        const std::vector<uint8_t> theirs = EncodeWithLibtiff(named.image, FORMAT_FAX_G4);

        const std::string theirBits = WithoutTrailingZeros(BitString(theirs));
        ASSERT_GE(theirBits.size(), eofb.size());
        ASSERT_EQ(theirBits.substr(theirBits.size() - eofb.size()), eofb);
        std::string codes = theirBits.substr(0, theirBits.size() - eofb.size());
        codes.resize((codes.size() + 7) / 8 * 8, '0');
        ASSERT_GE(ours.bytes.size(), 3u);
        const std::vector<uint8_t> tail(ours.bytes.end() - 3, ours.bytes.end());
        EXPECT_EQ(tail, std::vector<uint8_t>({0x00, 0x10, 0x01}));
        EXPECT_EQ(BitString(std::vector<uint8_t>(ours.bytes.begin(), ours.bytes.end() - 3)), codes);
    }
}

TEST_F(LibtiffTest, GroupThreeRowsAreLibtiffsBitForBitApartFromTheRtc) {
    // With fill bits libtiff also ends each EOL on a byte boundary, and with
    // K = 4 it tags the same rows; it writes no RTC. So its stream must be
    // ours up to our RTC, which starts with the fill before the first of its
    // six EOLs.
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D}) {
        const bool tagged = format == FORMAT_FAX_G3_2D;
        std::string rtc;
        for (int i = 0; i < 6; ++i) rtc += tagged ? "0000000000011" : "000000000001";
        for (const NamedImage& named : InteropImages()) {
            SCOPED_TRACE(named.name + (tagged ? ", MR" : ", MH"));
            SaveHow how;
            how.format = format;
            const SaveOutcome ours = SaveImage(named.image, how);
            ASSERT_EQ(ours.result, FAX_OK);
            const std::string theirBits = WithoutTrailingZeros(BitString(EncodeWithLibtiff(named.image, format)));
            const std::string ourBits = BitString(ours.bytes);
            ASSERT_GE(ourBits.size(), theirBits.size());
            EXPECT_EQ(ourBits.substr(0, theirBits.size()), theirBits);
            // What follows is fill, then the RTC with fill between its EOLs.
            std::string rest = ourBits.substr(theirBits.size());
            std::string squeezed;
            int zeros = 0;
            for (char c : WithoutTrailingZeros(rest)) {
                if (c == '0') {
                    ++zeros;
                    continue;
                }
                if (zeros >= 11) squeezed += "00000000000";
                else squeezed += std::string(zeros, '0');
                squeezed += c;
                zeros = 0;
            }
            EXPECT_EQ(squeezed, rtc);
        }
    }
}

}  // namespace
}  // namespace rawfax::test
