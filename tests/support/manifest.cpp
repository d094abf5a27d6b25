/*
 * Reads tab-separated manifests into FixtureCase records and derives paths, format codes and test
 * names from them. ReadManifest copies the folder into each case, because the path methods and
 * FixtureTestName build on it later.
 */
#include "tests/support/manifest.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include "rawfax/rawfax.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {

std::string FixtureCase::Path() const { return DataPath(folder.empty() ? name : folder + "/" + name); }

std::string FixtureCase::ExpectedPath() const {
    return DataPath(folder.empty() ? expected : folder + "/" + expected);
}

// Only the two Group 3 names are matched; every other string gives the Group 4 code.
int32_t FixtureCase::FormatCode() const {
    if (format == "g3") return FORMAT_FAX_G3_1D;
    if (format == "g3-2d") return FORMAT_FAX_G3_2D;
    return FORMAT_FAX_G4;
}

std::vector<FixtureCase> ReadManifest(const std::string& folder) {
    std::vector<FixtureCase> cases;
    // A manifest that can't be opened gives an empty list, not an error.
    std::ifstream in(DataPath(folder.empty() ? "manifest.tsv" : folder + "/manifest.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        FixtureCase c;
        int lsb = 0;
        std::getline(fields, c.name, '\t');
        std::getline(fields, c.container, '\t');
        std::getline(fields, c.format, '\t');
        fields >> c.width >> c.height >> c.offset >> c.length >> lsb;
        // The numeric reads stop at the tab after lsb; without dropping it, the last getline would
        // put it at the front of `expected`.
        fields.ignore(1);
        std::getline(fields, c.expected);
        c.lsb = lsb != 0;
        c.folder = folder;
        cases.push_back(c);
    }
    return cases;
}

std::string FixtureTestName(const FixtureCase& c) {
    // The folder prefix keeps equal file names in different folders apart.
    std::string name = (c.folder.empty() ? "" : c.folder + "_") + c.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << FixtureTestName(c); }

}  // namespace rawfax::test
