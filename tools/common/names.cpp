/*
 * Turns format codes and file arguments into the words that messages use, and tests whether a path
 * exists.
 */
#include "tools/common/names.h"

#include <sys/stat.h>

#include "rawfax/rawfax.h"

namespace rawfax::tool {

const char* SchemeName(int32_t format) {
    if (format == FORMAT_FAX_G3_1D) return "MH";
    if (format == FORMAT_FAX_G3_2D) return "MR";
    return "MMR";
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a dangling link counts as absent, as does a path in an unsearchable
    // folder.
    return ::stat(path.c_str(), &st) == 0;
}

std::string InputName(const std::string& argument) {
    return IsStandardStream(argument) ? "standard input" : argument;
}

std::string OutputName(const std::string& argument) {
    return IsStandardStream(argument) ? "standard output" : argument;
}

}  // namespace rawfax::tool
