// Q_LoadRawFax and Q_LoadRawFaxEx with null options (the framing the format
// implies) are two doors to the same decoding: on every stream, clean, cut
// or damaged, they deliver the same rows and give the same result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rawfax/rawfax.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"
#include "tests/support/manifest.h"

namespace rawfax::test {
namespace {

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t count) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

struct Stream {
    std::string what;
    std::vector<uint8_t> bytes;
    int32_t format;
    int32_t width;
    int32_t height;
    int32_t flags;
};

// The raw streams of the fixtures, as they are, cut, and with bytes flipped.
std::vector<Stream> Streams() {
    std::vector<Stream> all;
    for (const char* folder : {"", "generated"})
        for (const FixtureCase& c : ReadManifest(folder)) {
            if (c.container != "raw") continue;
            std::vector<uint8_t> bytes = ReadFileBytes(c.Path());
            bytes.erase(bytes.begin(), bytes.begin() + c.offset);
            if (c.length > 0 && static_cast<size_t>(c.length) < bytes.size()) bytes.resize(static_cast<size_t>(c.length));
            const int32_t flags = c.lsb ? RAWFAX_LSB_FIRST : 0;
            all.push_back({c.name, bytes, c.FormatCode(), c.width, c.height, flags});
            all.push_back({c.name + " cut in half", Prefix(bytes, bytes.size() / 2), c.FormatCode(), c.width, c.height,
                           flags});
            // A byte flipped at a few places, one at a time and all at once.
            std::vector<uint8_t> many = bytes;
            for (int i = 1; i <= 5; ++i) {
                const size_t at = bytes.size() * static_cast<size_t>(i) / 6;
                if (at >= bytes.size()) continue;
                std::vector<uint8_t> one = bytes;
                one[at] = static_cast<uint8_t>(~one[at]);
                many[at] = static_cast<uint8_t>(~many[at]);
                all.push_back({c.name + " flipped at " + std::to_string(at), one, c.FormatCode(), c.width, c.height,
                               flags});
            }
            all.push_back({c.name + " flipped at five places", many, c.FormatCode(), c.width, c.height, flags});
            // Single bits changed at pseudo-random places.
            uint32_t seed = 12345;
            for (int i = 0; i < 32 && !bytes.empty(); ++i) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = (seed >> 8) % bytes.size();
                std::vector<uint8_t> one = bytes;
                one[at] = static_cast<uint8_t>(one[at] ^ (1u << ((seed >> 4) & 7)));
                all.push_back({c.name + " bit changed in byte " + std::to_string(at), one, c.FormatCode(), c.width,
                               c.height, flags});
            }
        }
    all.push_back({"damaged_g4_w34.bin", ReadFileBytes(DataPath("damaged/damaged_g4_w34.bin")), FORMAT_FAX_G4, 34,
                   169, 0});
    return all;
}

TEST(LoadAgreement, TheSpecLoaderAndTheExLoaderWithNullOptionsAgree) {
    for (const Stream& s : Streams()) {
        SCOPED_TRACE(s.what);
        RawLoad how;
        how.format = s.format;
        how.width = s.width;
        how.height = s.height;
        how.flags = s.flags;
        const LoadOutcome plain = LoadRaw(s.bytes, how);
        how.framed = true;
        const LoadOutcome ex = LoadRaw(s.bytes, how);
        ASSERT_EQ(ex.result, plain.result);
        ASSERT_EQ(ex.image.height, plain.image.height);
        ASSERT_EQ(FirstDifferentRow(ex.image, plain.image), -1);
        // Whatever the Ex loader calls clean, Q_LoadRawFax decoded the same.
        EXPECT_EQ(ex.report.rowsDelivered, ex.image.height);
    }
}

// The damaged 34-pixel MMR stream: a pass code at row 6 whose b2 lies at
// the end of the line (past the width) and, at row 63, an extension code
// other than uncompressed mode. Both loaders end that line there and go on;
// the report names the first damaged row and counts every row after it,
// which is coded against damaged rows.
TEST(LoadAgreement, AnUnknownExtensionCodeEndsItsLineInBothLoaders) {
    const std::vector<uint8_t> bytes = ReadFileBytes(DataPath("damaged/damaged_g4_w34.bin"));
    RawLoad how;
    how.format = FORMAT_FAX_G4;
    how.width = 34;
    how.height = 169;
    const LoadOutcome plain = LoadRaw(bytes, how);
    how.framed = true;
    const LoadOutcome ex = LoadRaw(bytes, how);
    EXPECT_EQ(plain.result, FAX_OK);
    EXPECT_EQ(ex.result, FAX_OK);
    EXPECT_EQ(ex.image, plain.image);
    EXPECT_EQ(ex.report.firstDamagedRow, 6);
    EXPECT_EQ(ex.report.damage, FAX_ERR_LINE_WIDTH);
    EXPECT_EQ(ex.report.rowsClean, 6);
    EXPECT_EQ(ex.report.lastDamagedRow, 168);
    EXPECT_EQ(ex.report.damagedRuns, 1);
    EXPECT_GE(ex.report.resyncedRows, 1);  // row 63
    EXPECT_EQ(ex.report.resyncedRows + ex.report.dependentRows + ex.report.blankRows + ex.report.wideRows, 169 - 6);
}

}  // namespace
}  // namespace rawfax::test
