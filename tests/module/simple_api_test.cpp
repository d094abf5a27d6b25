// The one-call interface: PDF-framed streams of peer encoders decoded
// exactly, the size query and the caller's buffer, the report of damaged
// data, codings that round-trip, the encoder's bytes against the recorded
// ones, its refusals, and calls from several threads at once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rawfax/simple.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {
namespace {

// Starting from the _INIT value fills the size field and leaves damaged_rows_before_error at its
// default, so a test states only the fields it cares about. The default flag gives black as 1, the
// polarity in which decoded bytes are compared with PBM pixels directly.
rawfax_decode_params Params(int32_t k, int32_t columns, int32_t rows, uint32_t flags = RAWFAX_BLACK_IS_1) {
    rawfax_decode_params p = RAWFAX_DECODE_PARAMS_INIT;
    p.k = k;
    p.columns = columns;
    p.rows = rows;
    p.flags = flags;
    return p;
}

// Works on a copy, so the shared page passed in stays as it was. This gives the picture expected
// from a decode without RAWFAX_BLACK_IS_1.
Image Complement(Image image) {
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t i = 0; i < image.bytesPerRow(); ++i) {
            uint8_t& b = image.pixels[static_cast<size_t>(y * image.bytesPerRow() + i)];
            b = static_cast<uint8_t>(~b);
            // The unused low bits of a row's last byte are cleared again after the flip, because
            // the decoder's rows are expected to have them 0 in either polarity. Width 153 leaves
            // 153 % 8 = 1 pixel in the last byte, so the mask is 0xFF << 7, cut to 0x80.
            if (i == image.bytesPerRow() - 1 && image.width % 8 != 0)
                b &= static_cast<uint8_t>(0xFF << (8 - image.width % 8));
        }
    return image;
}

// The decoded image as a test image, then freed.
Image Take(rawfax_image& decoded) {
    Image image;
    image.width = decoded.width;
    image.height = decoded.height;
    // Stride times height bytes are copied before the free below. The test image has no stride of
    // its own, so its rows line up only while the decoder's stride equals bytesPerRow().
    image.pixels.assign(decoded.data, decoded.data + static_cast<size_t>(decoded.stride) * decoded.height);
    rawfax_free(decoded.data);
    // The caller's record must not keep a pointer to freed memory.
    decoded.data = nullptr;
    return image;
}

// Runs rawfax_decode and hands ownership of the pixels to Take on success. On failure `out` keeps
// what it held before, and the call must have left no buffer behind, so there is nothing to free.
int Decode(const std::vector<uint8_t>& data, const rawfax_decode_params& p, Image& out,
           rawfax_report* report = nullptr) {
    rawfax_image decoded = RAWFAX_IMAGE_INIT;
    const int result = rawfax_decode(data.data(), data.size(), &p, &decoded, report);
    if (result == RAWFAX_OK) out = Take(decoded);
    else EXPECT_EQ(decoded.data, nullptr);
    return result;
}

// Codes an image through a freshly filled record and returns the bytes in a vector, so that
// callers have no buffer to free. K and the flags go in unchanged; the flags also tell the encoder
// which bit value is black.
std::vector<uint8_t> Encode(const Image& image, int32_t k, uint32_t flags) {
    rawfax_image source = RAWFAX_IMAGE_INIT;
    source.width = image.width;
    source.height = image.height;
    source.stride = image.bytesPerRow();
    // The record's data pointer is not const because decoding fills the same type, so the const of
    // the test image has to be cast away.
    source.data = const_cast<uint8_t*>(image.pixels.data());
    rawfax_encode_params p = RAWFAX_ENCODE_PARAMS_INIT;
    p.k = k;
    p.flags = flags;
    void* coded = nullptr;
    size_t size = 0;
    EXPECT_EQ(rawfax_encode(&source, &p, &coded, &size), RAWFAX_OK);
    // A refused call sets the pointer to null and the size to 0, which makes this an empty vector,
    // and the failed expectation above reports it.
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(coded), static_cast<uint8_t*>(coded) + size);
    rawfax_free(coded);
    return bytes;
}

// Read once, on the first call, and shared by reference afterwards. C++ makes the initialisation
// of a local static thread-safe, which the threaded test relies on. The page is 153 by 55 pixels,
// 20 bytes a row.
const Image& Gopher() {
    static const Image image = ReadPbmFile(DataPath("gopher/bw-gopher.pbm"));
    return image;
}

// The same page as a Group 4 stream, decoded with K -1, 153 columns and either 55 rows or none
// given.
const std::vector<uint8_t>& GopherG4() {
    static const std::vector<uint8_t> bytes = ReadFileBytes(DataPath("gopher/bw-gopher.ccitt_group4"));
    return bytes;
}

// One PDF-framed stream of the variants manifest.
struct Variant {
    std::string name;
    rawfax_decode_params params;
    std::string expected;
};

// Turns the tab-separated manifest into decode parameters. Field 0 is the coded file, field 1 the
// framing, field 2 a list of key=value words and field 5 the PBM to expect. A file that cannot be
// opened gives an empty list, so callers that need entries must check the count.
std::vector<Variant> PdfVariants() {
    std::ifstream in(DataPath("variants/manifest.tsv"));
    std::vector<Variant> variants;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
        // Lines with another framing, or with too few fields to reach field 5, are passed over
        // without an error.
        if (fields.size() < 6 || fields[1] != "pdf") continue;
        // These are the PDF defaults for a stream that leaves a key out: K 0, 1728 columns, no
        // height. The flags are passed as 0 explicitly, since the default argument of Params would
        // set black to 1.
        Variant v{fields[0], Params(0, 1728, 0, 0), fields[5]};
        std::stringstream words(fields[2]);
        for (std::string w; words >> w;) {
            // "K=-1" splits into "K" and "-1". A word without '=' gives the whole word as both key
            // and value, because npos + 1 wraps to 0; it then matches no key below unless it is
            // one of their names.
            const std::string key = w.substr(0, w.find('=')), value = w.substr(w.find('=') + 1);
            const auto flag = [&](uint32_t bit) {
                // Only the exact text "true" sets the bit; "false" leaves it at the default of 0.
                if (value == "true") v.params.flags |= bit;
            };
            if (key == "K") v.params.k = std::stoi(value);
            if (key == "Columns") v.params.columns = std::stoi(value);
            if (key == "Rows") v.params.rows = std::stoi(value);
            if (key == "EndOfLine") flag(RAWFAX_END_OF_LINE);
            if (key == "EncodedByteAlign") flag(RAWFAX_ENCODED_BYTE_ALIGN);
            if (key == "BlackIs1") flag(RAWFAX_BLACK_IS_1);
            // The flag is the negative of the PDF key, so here it is "false" that sets it. An
            // absent key means the stream has its end code.
            if (key == "EndOfBlock" && value == "false") v.params.flags |= RAWFAX_NO_END_OF_BLOCK;
        }
        variants.push_back(v);
    }
    return variants;
}

TEST(SimpleDecode, PdfFramedStreamsOfPeerEncodersDecodeExactly) {
    const std::vector<Variant> variants = PdfVariants();
    // Without a lower bound, a missing or misread manifest would leave the loop with nothing to do
    // and the test would pass.
    ASSERT_GE(variants.size(), 40u);
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> data = ReadFileBytes(DataPath("variants/" + v.name));
        const Image pbm = ReadPbmFile(DataPath("variants/" + v.expected));
        // The PBM files hold black as 1. A stream whose parameters leave BlackIs1 off must decode
        // to the inverse picture.
        const Image expected = (v.params.flags & RAWFAX_BLACK_IS_1) != 0 ? pbm : Complement(pbm);
        Image decoded;
        rawfax_report report = RAWFAX_REPORT_INIT;
        ASSERT_EQ(Decode(data, v.params, decoded, &report), RAWFAX_OK);
        // Compared by row first, so that a failure says where the pictures part; the full
        // comparison follows.
        EXPECT_EQ(FirstDifferentRow(decoded, expected), -1);
        EXPECT_TRUE(decoded == expected);
        EXPECT_EQ(report.rows, expected.height);
        EXPECT_EQ(report.rows_clean, expected.height);
        EXPECT_EQ(report.first_damaged_row, -1);
        EXPECT_EQ(report.damage, RAWFAX_OK);
        // With a height given, decoding ends at the last row, before any end code.
        if (v.params.rows == 0) {
            EXPECT_EQ(report.end_code_found, (v.params.flags & RAWFAX_NO_END_OF_BLOCK) == 0 ? 1 : 0);
        }
        EXPECT_LE(report.coded_bytes_used, data.size());
    }
}

TEST(SimpleDecode, WithoutRowsTheImageIsAsLongAsTheData) {
    for (const Variant& v : PdfVariants()) {
        SCOPED_TRACE(v.name);
        rawfax_decode_params p = v.params;
        // The height is dropped even where the manifest gives one, so each stream has to end the
        // image by its end code or by running out of data.
        p.rows = 0;
        Image decoded;
        ASSERT_EQ(Decode(ReadFileBytes(DataPath("variants/" + v.name)), p, decoded), RAWFAX_OK);
        const Image pbm = ReadPbmFile(DataPath("variants/" + v.expected));
        EXPECT_TRUE(decoded == ((p.flags & RAWFAX_BLACK_IS_1) != 0 ? pbm : Complement(pbm)));
    }
}

TEST(SimpleDecode, SizeQueryAndCallersBuffer) {
    for (int32_t rows : {55, 0}) {
        SCOPED_TRACE(rows);
        const rawfax_decode_params p = Params(-1, 153, rows);
        size_t bytes = 0;
        int32_t width = 0, height = 0;
        ASSERT_EQ(rawfax_decode_size(GopherG4().data(), GopherG4().size(), &p, &bytes, &width, &height), RAWFAX_OK);
        // A row of 153 pixels takes 20 bytes, since 19 bytes hold only 152, and 55 rows make 1100
        // bytes. With rows 0 the query has to find the 55 from the data.
        EXPECT_EQ(bytes, 20u * 55u);
        EXPECT_EQ(width, 153);
        EXPECT_EQ(height, 55);

        // The seven extra bytes lie beyond the capacity passed to the call, which is `bytes` and
        // not the vector's size. Their fill value shows whether the decoder wrote past its limit.
        std::vector<uint8_t> buffer(bytes + 7, 0xAA);
        rawfax_image image = RAWFAX_IMAGE_INIT;
        rawfax_report report = RAWFAX_REPORT_INIT;
        ASSERT_EQ(rawfax_decode_into(GopherG4().data(), GopherG4().size(), &p, buffer.data(), bytes, &image, &report),
                  RAWFAX_OK);
        // The image points into the caller's buffer, so it must not go through Take, which would
        // free it.
        EXPECT_EQ(image.data, buffer.data());
        EXPECT_EQ(image.stride, 20);
        EXPECT_EQ(report.rows_clean, 55);
        EXPECT_TRUE(std::equal(Gopher().pixels.begin(), Gopher().pixels.end(), buffer.begin()));
        EXPECT_EQ(buffer[bytes], 0xAA) << "a byte past the capacity was written";

        // One row short: refused, with the whole image's size.
        image = rawfax_image{sizeof(rawfax_image), 0, 0, 0, nullptr};
        EXPECT_EQ(rawfax_decode_into(GopherG4().data(), GopherG4().size(), &p, buffer.data(), bytes - 1, &image,
                                     nullptr),
                  RAWFAX_ERR_BUFFER_SIZE);
        // The refusal still fills in the dimensions, so a caller can allocate the right size and
        // call again.
        EXPECT_EQ(image.height, 55);
        EXPECT_EQ(image.width, 153);
        // A null buffer with capacity 0 counts as too small a buffer. A null buffer with a
        // capacity above 0 is a parameter error instead, as the argument test checks.
        EXPECT_EQ(rawfax_decode_into(GopherG4().data(), GopherG4().size(), &p, nullptr, 0, &image, nullptr),
                  RAWFAX_ERR_BUFFER_SIZE);
    }
}

TEST(SimpleDecode, DamageIsReportedOrRefused) {
    // The first 100 bytes of the stream break off before the page is complete.
    const std::vector<uint8_t> truncated(GopherG4().begin(), GopherG4().begin() + 100);
    Image decoded;
    rawfax_report report = RAWFAX_REPORT_INIT;
    // Without RAWFAX_STRICT damage does not fail the call: the result is RAWFAX_OK at the full
    // height, and only the report shows what went wrong.
    ASSERT_EQ(Decode(truncated, Params(-1, 153, 55), decoded, &report), RAWFAX_OK);
    EXPECT_EQ(decoded.height, 55);
    EXPECT_EQ(report.rows, 55);
    EXPECT_LT(report.rows_clean, 55);
    EXPECT_GE(report.first_damaged_row, 0);
    // The damage here runs from its first row to the end of the page, so the counts tie together.
    // If 30 rows were clean, the first damaged row would be index 30 and 25 rows would be damaged.
    EXPECT_EQ(report.first_damaged_row, report.rows_clean);
    EXPECT_NE(report.damage, RAWFAX_OK);
    EXPECT_EQ(report.end_code_found, 0);
    EXPECT_EQ(report.damaged_rows, 55 - report.rows_clean);
    // The rows before the damage are the page's.
    const size_t clean = static_cast<size_t>(report.rows_clean) * 20;
    // Only the clean rows are compared, at 20 bytes each; what the decoder puts in the damaged
    // rows is left open.
    EXPECT_TRUE(std::equal(Gopher().pixels.begin(), Gopher().pixels.begin() + static_cast<long>(clean),
                           decoded.pixels.begin()));

    // Under RAWFAX_STRICT the same data is refused, and the result is the code the report gives as
    // the damage. Error codes are negative, as the next line checks.
    EXPECT_EQ(Decode(truncated, Params(-1, 153, 55, RAWFAX_BLACK_IS_1 | RAWFAX_STRICT), decoded, &report),
              report.damage);
    EXPECT_LT(report.damage, 0);

    // A report of the first version's size takes what it covers.
    struct {
        rawfax_report report;
        uint32_t guard;
    } small{};
    // The size ends just before damaged_rows, so that field is outside what the call may write,
    // although the memory is there. The values 12345 and 0xCAFE show whether it or the word after
    // the record was touched.
    small.report.size = offsetof(rawfax_report, damaged_rows);
    small.report.damaged_rows = 12345;
    small.guard = 0xCAFEu;
    ASSERT_EQ(Decode(truncated, Params(-1, 153, 55), decoded, &small.report), RAWFAX_OK);
    EXPECT_EQ(small.report.rows_clean, report.rows_clean);
    EXPECT_EQ(small.report.damaged_rows, 12345);
    EXPECT_EQ(small.guard, 0xCAFEu);

    // Without a height the image ends before the row that broke, and the
    // report says where and why decoding stopped.
    ASSERT_EQ(Decode(truncated, Params(-1, 153, 0), decoded, &report), RAWFAX_OK);
    EXPECT_EQ(decoded.height, report.rows_clean);
    // Row indexes start at 0, so the row that broke has the index equal to the number of rows
    // delivered. It is not part of the image.
    EXPECT_EQ(report.first_damaged_row, report.rows);
    EXPECT_EQ(report.damage, RAWFAX_ERR_DATA_END);
    EXPECT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.end(), Gopher().pixels.begin()));

    // Data that holds no row at all, or nothing, is refused without a height.
    EXPECT_EQ(Decode(std::vector<uint8_t>(8, 0xFF), Params(0, 153, 0), decoded), RAWFAX_ERR_NO_ROWS);
    // An empty stream is refused only because no height is given. With a height the same input
    // gives blank rows and RAWFAX_OK.
    EXPECT_EQ(Decode({}, Params(-1, 153, 0), decoded), RAWFAX_ERR_NO_ROWS);
}

TEST(SimpleDecode, UnusableArgumentsAreRefused) {
    const std::vector<uint8_t>& data = GopherG4();
    rawfax_image image = RAWFAX_IMAGE_INIT;
    const rawfax_decode_params good = Params(-1, 153, 55);
    struct Case {
        const char* what;
        rawfax_decode_params params;
    };
    // Each case is a copy of the usable record with one field spoiled below, so a refusal can only
    // come from that field.
    std::vector<Case> cases = {{"size 0", good}, {"negative columns", good}, {"negative rows", good},
                               {"unknown flag", good}, {"negative damaged rows", good}};
    cases[0].params.size = 0;
    cases[1].params.columns = -5;
    cases[2].params.rows = -1;
    // A flag bit the interface does not define is refused rather than ignored.
    cases[3].params.flags |= 0x40000000u;
    cases[4].params.damaged_rows_before_error = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawfax_decode(data.data(), data.size(), &c.params, &image, nullptr), RAWFAX_ERR_PARAMETER);
        EXPECT_EQ(image.data, nullptr);
        // The size query must apply the same checks to the record as the decode.
        EXPECT_EQ(rawfax_decode_size(data.data(), data.size(), &c.params, nullptr, nullptr, nullptr),
                  RAWFAX_ERR_PARAMETER);
    }
    EXPECT_EQ(rawfax_decode(data.data(), data.size(), nullptr, &image, nullptr), RAWFAX_ERR_PARAMETER);
    // A null data pointer is refused here because the length is not 0.
    EXPECT_EQ(rawfax_decode(nullptr, 10, &good, &image, nullptr), RAWFAX_ERR_PARAMETER);
    EXPECT_EQ(rawfax_decode(data.data(), data.size(), &good, nullptr, nullptr), RAWFAX_ERR_PARAMETER);
    rawfax_image unsized = RAWFAX_IMAGE_INIT;
    // A size of 4 covers the size field alone, which leaves the call no place to return the
    // pixels.
    unsized.size = 4;
    EXPECT_EQ(rawfax_decode(data.data(), data.size(), &good, &unsized, nullptr), RAWFAX_ERR_PARAMETER);
    EXPECT_EQ(rawfax_decode_into(data.data(), data.size(), &good, nullptr, 100, &image, nullptr),
              RAWFAX_ERR_PARAMETER);
    // Empty data with a height: blank rows, reported.
    rawfax_report report = RAWFAX_REPORT_INIT;
    Image blank;
    ASSERT_EQ(Decode({}, Params(-1, 20, 3), blank, &report), RAWFAX_OK);
    EXPECT_EQ(blank.height, 3);
    EXPECT_EQ(report.rows_clean, 0);
    // Every row is damaged, so the first damaged one is row 0.
    EXPECT_EQ(report.first_damaged_row, 0);
}

// Coded again in every scheme and framing, the page decodes back to itself.
TEST(SimpleEncode, EveryCodingRoundTrips) {
    struct Coding {
        int32_t k;
        uint32_t flags;
    };
    // A negative K is MMR, 0 is MH and a positive K is MR. The flags listed are the ones given to
    // the encoder; those for decoding are worked out from them in the loop.
    const Coding codings[] = {{-1, 0},
                              {-1, RAWFAX_ENCODED_BYTE_ALIGN},
                              {-1, RAWFAX_NO_END_OF_BLOCK},
                              {-1, RAWFAX_LSB_FIRST | RAWFAX_ENCODED_BYTE_ALIGN | RAWFAX_NO_END_OF_BLOCK},
                              {0, 0},
                              {0, RAWFAX_NO_END_OF_BLOCK | RAWFAX_LSB_FIRST},
                              {2, 0},
                              {4, RAWFAX_NO_END_OF_BLOCK},
                              {9, RAWFAX_LSB_FIRST}};
    for (const Image& page : {Gopher(), ReadPbmFile(DataPath("variants/noise13x30.pbm"))}) {
        for (const Coding& c : codings) {
            for (uint32_t black : {0u, static_cast<uint32_t>(RAWFAX_BLACK_IS_1)}) {
                SCOPED_TRACE(testing::Message() << "width " << page.width << " k " << c.k << " flags " << c.flags
                                                << " black " << black);
                // The pixels are inverted together with the flag, so both passes code the same
                // picture and differ only in which bit value means black.
                const Image source = black != 0 ? page : Complement(page);
                const std::vector<uint8_t> coded = Encode(source, c.k, c.flags | black);
                for (int32_t rows : {page.height, 0}) {
                    // The end-of-block and bit-order flags and the polarity carry over to
                    // decoding, while the byte alignment is taken out here and decided by K in the
                    // two lines that follow.
                    uint32_t flags = (c.flags & ~RAWFAX_LSB_FIRST & ~RAWFAX_ENCODED_BYTE_ALIGN) | black |
                                     (c.flags & RAWFAX_LSB_FIRST);
                    // For MMR the alignment is a choice of the encoder's caller, so the decoder is
                    // told exactly what was asked for.
                    if (c.k < 0) flags |= c.flags & RAWFAX_ENCODED_BYTE_ALIGN;
                    // MH and MR come out with byte-aligned EOLs without being asked, so decoding
                    // needs both flags. The coding {2, 0} is therefore decoded with the two set.
                    // RAWFAX_END_OF_LINE cannot be passed to the encoder, which refuses it.
                    if (c.k >= 0) flags |= RAWFAX_END_OF_LINE | RAWFAX_ENCODED_BYTE_ALIGN;
                    Image decoded;
                    rawfax_report report = RAWFAX_REPORT_INIT;
                    ASSERT_EQ(Decode(coded, Params(c.k, page.width, rows, flags), decoded, &report), RAWFAX_OK);
                    EXPECT_TRUE(decoded == source);
                    EXPECT_EQ(report.rows_clean, page.height);
                    if (rows == 0) {
                        EXPECT_EQ(report.end_code_found, (c.flags & RAWFAX_NO_END_OF_BLOCK) == 0 ? 1 : 0);
                    }
                }
            }
        }
    }
}

TEST(SimpleEncode, TheEndCodeIsLeftOutWhenAsked) {
    for (int32_t k : {-1, 0, 4}) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> closed = Encode(Gopher(), k, RAWFAX_BLACK_IS_1);
        const std::vector<uint8_t> open = Encode(Gopher(), k, RAWFAX_BLACK_IS_1 | RAWFAX_NO_END_OF_BLOCK);
        // RTC is six EOLs (each byte-aligned here, with MR's tag bits), EOFB two.
        const size_t endBytes = k < 0 ? 3 : 12;
        // Together the two bounds let the open stream be shorter by 2 to 4 bytes for MMR and by 11
        // to 13 for the others. The three bytes are EOFB's 24 bits; the twelve are six EOLs at two
        // bytes each.
        EXPECT_LT(open.size(), closed.size() - endBytes + 2);
        EXPECT_GE(open.size(), closed.size() - endBytes - 1);
        // The last byte is left out, since it may hold padding where the closed stream already has
        // the first bits of its end code.
        EXPECT_TRUE(std::equal(open.begin(), open.end() - 1, closed.begin()));
    }
}

// The 64-bit FNV-1a hash: the XOR comes before the multiplication, and the product wraps modulo
// 2^64, which unsigned arithmetic defines. Changing either would make the recorded hashes useless.
// No bytes at all give the starting value.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// The one call writes the bytes that every build of the module writes.
TEST(SimpleEncode, BytesAreTheRecordedOnes) {
    std::ifstream in(DataPath("reencoded.tsv"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream split(line);
        for (std::string s; std::getline(split, s, '\t');) f.push_back(s);
        // A line of the wrong width ends the test here, where PdfVariants would skip it: a
        // recorded entry must not drop out unnoticed.
        ASSERT_EQ(f.size(), 11u) << line;
        SCOPED_TRACE(f[0]);
        const Image page = ReadPbmFile(DataPath(f[4]));
        // The order must match the columns of the file, which hold a size and a hash for each K
        // from field 5 on. For i = 1, K is 4, the size is field 7 and the hash, in hexadecimal, is
        // field 8.
        const int32_t ks[] = {0, 4, -1};
        for (int i = 0; i < 3; ++i) {
            const std::vector<uint8_t> coded = Encode(page, ks[i], RAWFAX_BLACK_IS_1);
            EXPECT_EQ(coded.size(), std::stoull(f[5 + 2 * i])) << "k " << ks[i];
            EXPECT_EQ(Fnv1a64(coded), std::stoull(f[6 + 2 * i], nullptr, 16)) << "k " << ks[i];
        }
        ++checked;
    }
    // At least four pages must have been compared, so a missing file cannot pass.
    EXPECT_GT(checked, 3);
}

TEST(SimpleEncode, UnusableArgumentsAreRefused) {
    const Image& page = Gopher();
    rawfax_image good = RAWFAX_IMAGE_INIT;
    good.width = page.width;
    good.height = page.height;
    good.stride = page.bytesPerRow();
    good.data = const_cast<uint8_t*>(page.pixels.data());
    // Both outputs start with values no refusal should leave, so the checks below show that the
    // encoder resets them to null and 0. The pointer is a marker and not a block to free.
    void* coded = reinterpret_cast<void*>(1);
    size_t size = 99;
    struct Case {
        const char* what;
        rawfax_image image;
        rawfax_encode_params params;
    };
    std::vector<Case> cases(6, Case{"", good, RAWFAX_ENCODE_PARAMS_INIT});
    cases[0].what = "stride below the width";
    // One byte short: 153 pixels need 20 bytes a row.
    cases[0].image.stride = 19;
    cases[1].what = "zero width";
    cases[1].image.width = 0;
    cases[2].what = "no pixels";
    cases[2].image.data = nullptr;
    cases[3].what = "K too large";
    cases[3].params.k = 70000;
    cases[4].what = "decoding flag";
    // The flag describes a stream to be decoded; the encoder refuses it rather than ignoring it.
    cases[4].params.flags = RAWFAX_END_OF_LINE;
    cases[5].what = "params size 0";
    cases[5].params.size = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawfax_encode(&c.image, &c.params, &coded, &size), RAWFAX_ERR_PARAMETER);
        EXPECT_EQ(coded, nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(rawfax_encode(nullptr, nullptr, &coded, &size), RAWFAX_ERR_PARAMETER);
    EXPECT_EQ(rawfax_encode(&good, nullptr, nullptr, &size), RAWFAX_ERR_PARAMETER);
    // A null params record is MMR with its EOFB; a wider stride is followed.
    ASSERT_EQ(rawfax_encode(&good, nullptr, &coded, &size), RAWFAX_OK);
    // Each 32-byte row carries 20 bytes of pixels and 12 of filler. If the encoder read the
    // filler, or stepped by 20 bytes instead of the stride, the output would differ from that of
    // the tightly packed page.
    std::vector<uint8_t> wide(static_cast<size_t>(page.height) * 32, 0x5A);
    for (int32_t y = 0; y < page.height; ++y)
        std::memcpy(&wide[static_cast<size_t>(y) * 32], &page.pixels[static_cast<size_t>(y) * 20], 20);
    rawfax_image strided = good;
    strided.stride = 32;
    strided.data = wide.data();
    void* again = nullptr;
    size_t againSize = 0;
    ASSERT_EQ(rawfax_encode(&strided, nullptr, &again, &againSize), RAWFAX_OK);
    EXPECT_EQ(againSize, size);
    EXPECT_EQ(std::memcmp(again, coded, size), 0);
    rawfax_free(coded);
    rawfax_free(again);
    // Freeing null must be harmless, since callers free the pointer after failed calls as well.
    rawfax_free(nullptr);
}

// The records of the one-call interface at sizes short of the size field,
// cutting a field, exact and longer: each field left out takes its
// _INIT value, and bytes past the known fields are neither read nor written.
template <typename Record>
struct Longer {
    Record record;
    // Stands in for fields that a later version might add. A size that takes in these words must
    // be accepted, and the words themselves must have no effect.
    uint32_t future[4];
};

struct Decoded {
    int result = 0;
    Image image;
    // The width is not compared. Refused decodes leave the image as constructed, so two of them
    // are equal when their result codes are.
    bool operator==(const Decoded& o) const {
        return result == o.result && image.height == o.image.height && image.pixels == o.image.pixels;
    }
};

// The record is passed on by reference and not copied. When it sits inside a Longer, the words
// behind it stay in place, which a copy would lose.
Decoded DecodeWith(const rawfax_decode_params& p) {
    Decoded d;
    d.result = Decode(GopherG4(), p, d.image);
    return d;
}

TEST(SimpleRecords, DecodeParamsAreReadAsFarAsTheirSizeCovers) {
    // Every field differs from its default, so that each one read shows.
    Longer<rawfax_decode_params> whole{Params(-1, 153, 40, RAWFAX_BLACK_IS_1), {0xFFFFFFFFu, 0, 0, 0}};
    whole.record.damaged_rows_before_error = 2;
    // Builds the reference for a given cut: the first `end` bytes come from the full record, the
    // rest stay at their defaults, and the size is whole again. The call then reads every field,
    // so the result does not depend on the handling of short sizes being tested.
    const auto upTo = [&](size_t end) {
        // The record with the fields from `end` on at RAWFAX_DECODE_PARAMS_INIT's values.
        rawfax_decode_params p = RAWFAX_DECODE_PARAMS_INIT;
        std::memcpy(static_cast<void*>(&p), &whole.record, end);
        p.size = sizeof p;
        return DecodeWith(p);
    };
    const Decoded all = DecodeWith(whole.record);
    ASSERT_EQ(all.result, RAWFAX_OK);
    ASSERT_EQ(all.image.height, 40);
    const Decoded noFlags = upTo(offsetof(rawfax_decode_params, flags));
    ASSERT_EQ(noFlags.result, RAWFAX_OK);
    EXPECT_EQ(noFlags.image.pixels, Complement(all.image).pixels);  // black is 0 without the flag
    const Decoded noRows = upTo(offsetof(rawfax_decode_params, rows));
    ASSERT_EQ(noRows.result, RAWFAX_OK);
    EXPECT_EQ(noRows.image.height, 55);  // the whole page
    const Decoded mmr1728 = upTo(offsetof(rawfax_decode_params, columns));
    // The references must differ from one another, or a wrongly read or skipped field would go
    // unseen in the table below.
    EXPECT_FALSE(mmr1728 == noRows);  // 1728 columns, not 153
    const Decoded defaults = upTo(sizeof(uint32_t));
    EXPECT_FALSE(defaults == mmr1728);  // MH, not MMR

    struct Case {
        uint32_t size;
        const Decoded* expected;  // null: refused
    };
    // A field only partly covered counts as left out. Size 6 reaches two bytes into k and must act
    // like size 4; two bytes into flags must act as if the record ended before them. Sizes below 4
    // do not even cover the size field and are refused.
    const Case cases[] = {
        {0, nullptr},
        {3, nullptr},
        {4, &defaults},
        {6, &defaults},
        {offsetof(rawfax_decode_params, columns), &mmr1728},
        {offsetof(rawfax_decode_params, rows), &noRows},
        {offsetof(rawfax_decode_params, flags) + 2, &noFlags},
        {sizeof(rawfax_decode_params), &all},
        {sizeof(Longer<rawfax_decode_params>), &all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Longer<rawfax_decode_params> given = whole;
        // Only the stated size changes. The fields beyond it still hold their unusual values in
        // memory, so reading too far changes the picture.
        given.record.size = c.size;
        const Decoded got = DecodeWith(given.record);
        if (c.expected == nullptr) {
            EXPECT_EQ(got.result, RAWFAX_ERR_PARAMETER);
        } else {
            EXPECT_TRUE(got == *c.expected) << got.result;
        }
        size_t bytes = 0;
        // The size query must read the record in the same way: the same result code, and a byte
        // count that matches the pixels the decode gave.
        EXPECT_EQ(rawfax_decode_size(GopherG4().data(), GopherG4().size(), &given.record, &bytes, nullptr, nullptr),
                  c.expected == nullptr ? RAWFAX_ERR_PARAMETER : c.expected->result);
        if (c.expected != nullptr && c.expected->result == RAWFAX_OK) {
            EXPECT_EQ(bytes, c.expected->image.pixels.size());
        }
    }
}

TEST(SimpleRecords, EncodeParamsAreReadAsFarAsTheirSizeCovers) {
    const Image& page = Gopher();
    rawfax_image source = RAWFAX_IMAGE_INIT;
    source.width = page.width;
    source.height = page.height;
    source.stride = page.bytesPerRow();
    source.data = const_cast<uint8_t*>(page.pixels.data());
    // Unlike Encode, this passes the record through untouched, with its own size or as null, and
    // returns the result code to be checked. A refusal gives an empty vector.
    const auto encode = [&](const rawfax_encode_params* p, int& result) {
        void* coded = nullptr;
        size_t size = 0;
        result = rawfax_encode(&source, p, &coded, &size);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(coded), static_cast<uint8_t*>(coded) + size);
        rawfax_free(coded);
        return bytes;
    };
    int result = 0;
    const std::vector<uint8_t> asMmr = encode(nullptr, result);  // K -1, no flags
    const std::vector<uint8_t> asMh = Encode(page, 0, 0);
    const std::vector<uint8_t> asRecord = Encode(page, 0, RAWFAX_BLACK_IS_1);
    // If the flag did not change the bytes, the table could not tell whether the flags were read.
    ASSERT_NE(asMh, asRecord);
    struct Case {
        uint32_t size;
        const std::vector<uint8_t>* expected;  // null: refused
    };
    // Up to size 6, k is not fully covered and takes its default of -1, so the output is MMR
    // although the record holds 0. Once k is covered the output is MH, and the polarity flag
    // counts only when all its bytes are covered.
    const Case cases[] = {
        {0, nullptr},
        {3, nullptr},
        {4, &asMmr},
        {6, &asMmr},
        {offsetof(rawfax_encode_params, flags), &asMh},
        {offsetof(rawfax_encode_params, flags) + 2, &asMh},
        {sizeof(rawfax_encode_params), &asRecord},
        {sizeof(Longer<rawfax_encode_params>), &asRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Longer<rawfax_encode_params> given{{c.size, 0, RAWFAX_BLACK_IS_1}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}};
        const std::vector<uint8_t> got = encode(&given.record, result);
        EXPECT_EQ(result, c.expected == nullptr ? RAWFAX_ERR_PARAMETER : RAWFAX_OK);
        if (c.expected != nullptr) {
            EXPECT_EQ(got, *c.expected);
        }
    }
}

TEST(SimpleRecords, ReportsAndImagesAreFilledAsFarAsTheirSizeCovers) {
    const rawfax_decode_params p = Params(-1, 153, 55);
    // The report of an ordinary full-size call is the reference that the shorter ones are compared
    // with, byte by byte.
    rawfax_report full = RAWFAX_REPORT_INIT;
    Image image;
    ASSERT_EQ(Decode(GopherG4(), p, image, &full), RAWFAX_OK);
    ASSERT_EQ(full.rows, 55);
    ASSERT_GT(full.coded_bytes_used, 0u);

    constexpr uint8_t kFill = 0x5A;
    const size_t wide = offsetof(rawfax_report, coded_bytes_used);
    struct Case {
        uint32_t size;
        int result;
        size_t filledTo;  // bytes of the record the call writes (from 4)
    };
    // The size of wide + 4 ends inside the byte count, which must then be left alone as a whole,
    // so filledTo stays at `wide`.
    const Case reports[] = {
        {0, RAWFAX_ERR_PARAMETER, 0},
        {3, RAWFAX_ERR_PARAMETER, 0},
        {4, RAWFAX_OK, 4},
        {offsetof(rawfax_report, damaged_rows), RAWFAX_OK, offsetof(rawfax_report, damaged_rows)},
        {static_cast<uint32_t>(wide + 4), RAWFAX_OK, wide},  // cuts the byte count
        {sizeof(rawfax_report), RAWFAX_OK, sizeof(rawfax_report)},
        {sizeof(Longer<rawfax_report>), RAWFAX_OK, sizeof(rawfax_report)},
    };
    for (const Case& c : reports) {
        SCOPED_TRACE(c.size);
        Longer<rawfax_report> given;
        // Filling the whole object, padding included, makes each byte the call did not write
        // recognisable.
        std::memset(&given, kFill, sizeof given);
        given.record.size = c.size;
        rawfax_image decoded = RAWFAX_IMAGE_INIT;
        EXPECT_EQ(rawfax_decode(GopherG4().data(), GopherG4().size(), &p, &decoded, &given.record), c.result);
        rawfax_free(decoded.data);
        // The size belongs to the caller: it is neither raised to the known size nor lowered.
        EXPECT_EQ(given.record.size, c.size);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&given);
        const auto* expected = reinterpret_cast<const uint8_t*>(&full);
        // (Padding before the byte count, where there is some, is the call's.)
        for (size_t i = sizeof(uint32_t); i < sizeof given; ++i) {
            // Skips the gap that alignment may leave between end_code_found and the byte count,
            // whose contents are not fixed.
            if (i >= offsetof(rawfax_report, end_code_found) + 4 && i < wide) continue;
            // Bytes up to filledTo must equal the reference, and those after it must still hold
            // the fill value. For a refused report filledTo is 0, so nothing behind the size field
            // may have changed.
            if (i < c.filledTo) ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;
            else ASSERT_EQ(bytes[i], kFill) << "byte " << i;
        }
    }

    // An image must reach its data: the pixels have nowhere else to go.
    const Case images[] = {
        {3, RAWFAX_ERR_PARAMETER, 0},
        {offsetof(rawfax_image, data), RAWFAX_ERR_PARAMETER, 0},
        {sizeof(rawfax_image), RAWFAX_OK, sizeof(rawfax_image)},
        {sizeof(Longer<rawfax_image>), RAWFAX_OK, sizeof(rawfax_image)},
    };
    for (const Case& c : images) {
        SCOPED_TRACE(c.size);
        Longer<rawfax_image> given{{c.size, 0, 0, 0, nullptr}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
        EXPECT_EQ(rawfax_decode(GopherG4().data(), GopherG4().size(), &p, &given.record, nullptr), c.result);
        EXPECT_EQ(given.record.size, c.size);
        for (uint32_t word : given.future) EXPECT_EQ(word, 0xFFFFFFFFu);
        // A refused call returned no pixels, so there is nothing for Take to copy or free.
        if (c.result != RAWFAX_OK) continue;
        EXPECT_EQ(Take(given.record).pixels, image.pixels);
    }
}

TEST(SimpleApi, EveryResultHasItsText) {
    const int results[] = {RAWFAX_OK, RAWFAX_ERR_NO_MEMORY, RAWFAX_ERR_PARAMETER, RAWFAX_ERR_DATA_END,
                           RAWFAX_ERR_EARLY_EOL, RAWFAX_ERR_BAD_CODE, RAWFAX_ERR_BUFFER_SIZE, RAWFAX_ERR_NO_ROWS,
                           FAX_FAILURE, FAX_ERR_WRITE};
    // The null check comes first because the string comparison needs a real string. A known code
    // that falls through to the text for unknown ones fails here.
    for (int result : results) {
        ASSERT_NE(rawfax_result_text(result), nullptr);
        EXPECT_STRNE(rawfax_result_text(result), "unknown result") << result;
    }
    EXPECT_STREQ(rawfax_result_text(12345), "unknown result");
}

// Calls need no set-up and share nothing: threads decode and code at once.
TEST(SimpleApi, ThreadsDecodeAndEncodeAtOnce) {
    // Coded before the threads start, so each thread compares with the result of a call made
    // alone.
    const std::vector<uint8_t> expectedCoded = Encode(Gopher(), -1, RAWFAX_BLACK_IS_1);
    // One counter for each thread, so the threads write to separate elements and need no lock.
    std::vector<int> faults(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < faults.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                rawfax_image image = RAWFAX_IMAGE_INIT;
                // Even rounds give the height and odd ones leave it to the data, so both ways of
                // decoding run side by side.
                const rawfax_decode_params p = Params(-1, 153, round % 2 == 0 ? 55 : 0);
                // The pixels are compared only after RAWFAX_OK, since the pointer is null after a
                // failure.
                if (rawfax_decode(GopherG4().data(), GopherG4().size(), &p, &image, nullptr) != RAWFAX_OK ||
                    std::memcmp(image.data, Gopher().pixels.data(), Gopher().pixels.size()) != 0)
                    ++faults[t];
                void* coded = nullptr;
                size_t size = 0;
                rawfax_encode_params e = RAWFAX_ENCODE_PARAMS_INIT;
                e.flags = RAWFAX_BLACK_IS_1;
                // Codes the image just decoded, with K left at its default of -1 to match the
                // expected bytes. The sizes are compared before the contents, so the comparison
                // stays within both buffers.
                if (rawfax_encode(&image, &e, &coded, &size) != RAWFAX_OK || size != expectedCoded.size() ||
                    std::memcmp(coded, expectedCoded.data(), size) != 0)
                    ++faults[t];
                rawfax_free(coded);
                rawfax_free(image.data);
            }
        });
    // The threads hold references to locals of this test, so all must have ended before the
    // counters are read and the locals go away.
    for (std::thread& t : threads) t.join();
    for (int f : faults) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace rawfax::test
