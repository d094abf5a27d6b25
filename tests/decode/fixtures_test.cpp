// The committed raw fixtures decoded through Q_LoadRawFax, against the
// bitmaps shipped with them.
#include <gtest/gtest.h>

#include "tests/support/load_harness.h"
#include "tests/support/manifest.h"

namespace rawfax::test {
namespace {

// Entries marked "libtiff" are left out because the test opens a bitmap through ExpectedPath for
// every case it gets. Entries in other containers are left out because the loader is handed only
// the fields of a raw description.
std::vector<FixtureCase> RawCasesWithReferences() {
    std::vector<FixtureCase> cases;
    for (const std::string folder : {"", "generated"})
        for (const FixtureCase& c : ReadManifest(folder))
            if (c.container == "raw" && c.expected != "libtiff") cases.push_back(c);
    return cases;
}

class RawFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RawFixtureTest, DecodesExactly) {
    const FixtureCase& c = GetParam();
    RawLoad how;
    how.format = c.FormatCode();
    how.width = c.width;
    how.height = c.height;
    how.dataOffset = c.offset;
    how.flags = c.lsb ? RAWFAX_LSB_FIRST : 0;
    how.bufferSize = 1500;  // small, so that codes straddle buffer refills
    const LoadOutcome out = LoadRawFile(c.Path(), how);
    // A failed load stops here, so a wrong result code is not also reported as a pixel difference.
    ASSERT_EQ(out.result, FAX_OK);
    const Image expected = ReadPbmFile(c.ExpectedPath());
    // FirstDifferentRow gives a row index, and -1 stands for two images that match.
    EXPECT_EQ(FirstDifferentRow(out.image, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RawFixtureTest, ::testing::ValuesIn(RawCasesWithReferences()),
                         [](const auto& info) { return FixtureTestName(info.param); });

}  // namespace
}  // namespace rawfax::test
