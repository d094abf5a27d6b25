/*
 * Reads count and format options straight out of an argument list and supplies the names used in
 * messages. TakeCount and TakeFormat are handed the index of the option word, pass the word after
 * it to ParseCount or ParseFormatName, and on success leave the index on that value, so one more
 * step moves past it. The parsers stay silent on bad text; the Take functions print the complaint.
 */
#include "tools/arguments.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "rawfax/rawfax.h"

namespace rawfax::tool {

bool ParseCount(const std::string& text, int32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The *end test catches trailing text: "12x" stops at the x.
    if (errno != 0 || *end != '\0' || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool ParseFormatName(const std::string& name, int32_t& format) {
    if (name == "g3") {
        format = FORMAT_FAX_G3_1D;
    } else if (name == "g3-2d") {
        format = FORMAT_FAX_G3_2D;
    } else if (name == "g4") {
        format = FORMAT_FAX_G4;
    } else {
        return false;
    }
    return true;
}

bool TakeCount(const Arguments& args, size_t& i, const char* command, int32_t& into) {
    if (i + 1 >= args.size() || !ParseCount(args[i + 1], into)) {
        Complain(std::string(command) + ": " + args[i] + " needs a number of 0 or more");
        return false;
    }
    ++i;
    return true;
}

bool TakeFormat(const Arguments& args, size_t& i, const char* command, int32_t& format) {
    if (i + 1 >= args.size()) {
        Complain(std::string(command) + ": --format needs a value");
        return false;
    }
    const std::string& name = args[++i];
    if (!ParseFormatName(name, format)) {
        Complain(std::string(command) + ": unknown format '" + name + "' (expected g3, g3-2d or g4)");
        return false;
    }
    return true;
}

// Any code other than the two G3 ones gives MMR, so pass a known format.
const char* SchemeName(int32_t format) {
    if (format == FORMAT_FAX_G3_1D) return "MH";
    if (format == FORMAT_FAX_G3_2D) return "MR";
    return "MMR";
}

bool FileExists(const std::string& path) {
    // A directory counts as existing too, and a path that cannot be examined counts as missing.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string InputName(const std::string& argument) {
    return IsStandardStream(argument) ? "standard input" : argument;
}

std::string OutputName(const std::string& argument) {
    return IsStandardStream(argument) ? "standard output" : argument;
}

}  // namespace rawfax::tool
