// Real fixtures decoded and coded again in each scheme: every build of the
// module (this one, and RAWFAX.dll under Wine) must write exactly the bytes
// that tests/data/reencoded.tsv records by size and FNV-1a digest.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/encode/encode_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"

namespace rawfax::test {
namespace {

// The byte is XORed in before the multiplication, which is what makes this FNV-1a and not FNV-1.
// Unsigned overflow wraps modulo 2^64, as the hash requires.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

struct Coded {
    size_t size;
    uint64_t digest;
};

// One row of the table. The order of coded must match the formats array in the test, which pairs
// them by index.
struct ReencodeCase {
    std::string file, format, reference;
    int32_t width, height;
    Coded coded[3];  // g3, g3-2d, g4
};

int32_t FormatCode(const std::string& name) {
    return name == "g3" ? FORMAT_FAX_G3_1D : name == "g3-2d" ? FORMAT_FAX_G3_2D : FORMAT_FAX_G4;
}

std::vector<ReencodeCase> ReadCases() {
    std::vector<ReencodeCase> cases;
    std::ifstream in(DataPath("reencoded.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ReencodeCase c;
        fields >> c.file >> c.format >> c.width >> c.height >> c.reference;
        // The base is sticky on a stream, so each round sets it again: sizes are read as decimal
        // and digests as hexadecimal.
        for (Coded& coded : c.coded) fields >> std::dec >> coded.size >> std::hex >> coded.digest;
        // A row with a field missing or malformed leaves the stream failed and is not kept.
        if (fields) cases.push_back(c);
    }
    return cases;
}

TEST(Reencode, FixturesCodeAgainToTheRecordedBytes) {
    const std::vector<ReencodeCase> cases = ReadCases();
    // A table that cannot be opened yields no cases, and the loop below would then pass without
    // checking a thing.
    ASSERT_GE(cases.size(), 5u);
    const int32_t formats[3] = {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4};
    for (const ReencodeCase& c : cases) {
        SCOPED_TRACE(c.file);
        RawLoad load;
        load.format = FormatCode(c.format);
        load.width = c.width;
        load.height = c.height;
        load.flags = RAWFAX_VIEW0;
        const LoadOutcome decoded = LoadRawFile(DataPath(c.file), load);
        ASSERT_EQ(decoded.result, FAX_OK);
        // The decoded fixture must match its reference bitmap first, so that a digest that differs
        // below points at the coding and not at the input.
        ASSERT_EQ(decoded.image, ReadPbmFile(DataPath(c.reference)));
        char row[256];
        int used = std::snprintf(row, sizeof row, "%s\t%s\t%d\t%d\t%s", c.file.c_str(),
                                 c.format.c_str(), c.width, c.height, c.reference.c_str());
        // Differences are gathered over all three schemes and reported once after the loop, so the
        // message can show the complete row in the table's own layout.
        bool same = true;
        for (int k = 0; k < 3; ++k) {
            SaveHow how;
            how.format = formats[k];
            const SaveOutcome saved = SaveImage(decoded.image, how);
            ASSERT_EQ(saved.result, FAX_OK);
            same = same && saved.bytes.size() == c.coded[k].size && Fnv1a64(saved.bytes) == c.coded[k].digest;
            used += std::snprintf(row + used, sizeof row - used, "\t%zu\t%016" PRIx64, saved.bytes.size(),
                                  Fnv1a64(saved.bytes));
            // And the coded image decodes to the fixture's.
            EXPECT_EQ(DecodeOwn(saved.bytes, formats[k], c.width, c.height, 0).image, decoded.image);
        }
        EXPECT_TRUE(same) << "the bytes written differ from the table; their row now reads\n" << row;
    }
}

}  // namespace
}  // namespace rawfax::test
