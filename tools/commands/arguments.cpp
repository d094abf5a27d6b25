#include "tools/commands/arguments.h"

#include <climits>
#include <cstdint>
#include <strings.h>

#include "rawfax/rawfax.h"

namespace rawfax::tool {

bool ParseCount(const std::string& text, int32_t& value) {
    // Digits only: strtol's leading space and sign would let " -1" through
    // as a count of four billion.
    if (text.empty()) return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool ParseLargeCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    value = v;
    return true;
}

bool ParseFormatName(const std::string& name, int32_t& format) {
    // Names as users of other fax tools spell them: any case, and the
    // schemes' own names beside the groups'.
    struct Name {
        const char* name;
        int32_t format;
    };
    static const Name kNames[] = {
        {"g3", FORMAT_FAX_G3_1D}, {"mh", FORMAT_FAX_G3_1D}, {"g3-2d", FORMAT_FAX_G3_2D},
        {"mr", FORMAT_FAX_G3_2D}, {"g4", FORMAT_FAX_G4},    {"mmr", FORMAT_FAX_G4},
    };
    for (const Name& n : kNames)
        if (strcasecmp(name.c_str(), n.name) == 0) {
            format = n.format;
            return true;
        }
    return false;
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

}  // namespace rawfax::tool
