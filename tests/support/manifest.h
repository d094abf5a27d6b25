// The fixture manifests: one case per line, tab-separated, in the columns
// name, container, format, width, height, offset, length, lsb, expected.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace rawfax::test {

struct FixtureCase {
    std::string name;       // file path relative to the manifest's folder
    std::string container;  // "raw" or "tiff"
    std::string format;     // "g3", "g3-2d" or "g4"
    int32_t width = 0;
    int32_t height = 0;
    int32_t offset = 0;
    int32_t length = 0;
    bool lsb = false;
    std::string expected;   // a PBM relative to the folder, or "libtiff"
    std::string folder;     // the manifest's folder under tests/data ("" or "generated")

    std::string Path() const;
    std::string ExpectedPath() const;
    int32_t FormatCode() const;
};

// The cases of tests/data/<folder>/manifest.tsv.
std::vector<FixtureCase> ReadManifest(const std::string& folder);

// A readable test name for a case, also how test listings print it.
std::string FixtureTestName(const FixtureCase& c);
void PrintTo(const FixtureCase& c, std::ostream* os);

}  // namespace rawfax::test
