/*
 * Drives option parsing from a table that each command fills in. Flag, Value and Hide build the
 * table first; Parse then walks the words in order, looks each one up and hands its handler an
 * OptionUse, whose helpers check the value and print the complaint. A handler's false stops the
 * walk as a usage error. The number and format readers leave their target untouched when they
 * refuse.
 */
#include "tools/commands/arguments.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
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
        // v is at most 2147483647 before this step, so the result is at most 21474836479 and fits
        // in 64 bits; "2147483648" is refused on its last digit.
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool ParseLargeCount(const std::string& text, uint64_t& value) {
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop needs no overflow test.
    // Leading zeros count towards the 18.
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

bool OptionUse::Refuse(const std::string& what) const {
    Complain(std::string(command) + ": " + what);
    return false;
}

bool OptionUse::Count(int32_t& into) const {
    if (value == nullptr || !ParseCount(*value, into)) return Refuse(name + " needs a number of 0 or more");
    return true;
}

bool OptionUse::Format(int32_t& format) const {
    if (value == nullptr) return Refuse(name + " needs a value");
    if (!ParseFormatName(*value, format))
        return Refuse("unknown format '" + *value + "' (expected g3, g3-2d or g4)");
    return true;
}

void CommandLine::Flag(std::initializer_list<const char*> names, OptionHandler handle) {
    options_.push_back(Option{{names.begin(), names.end()}, false, false, std::move(handle)});
}

void CommandLine::Flag(std::initializer_list<const char*> names, bool& into) {
    // The handler keeps a reference, so the bool must live until Parse is done. The assignment
    // yields true, which is also the handler's success.
    Flag(names, [&into](const OptionUse&) { return into = true; });
}

void CommandLine::Value(std::initializer_list<const char*> names, OptionHandler handle) {
    options_.push_back(Option{{names.begin(), names.end()}, true, false, std::move(handle)});
}

// Matches first names only, and only among options already declared, so call it after Flag and
// Value.
void CommandLine::Hide(std::initializer_list<const char*> names) {
    for (const char* name : names)
        for (Option& o : options_)
            if (o.names.front() == name) o.hidden = true;
}

const CommandLine::Option* CommandLine::Find(const std::string& name) const {
    for (const Option& o : options_)
        if (std::find(o.names.begin(), o.names.end(), name) != o.names.end()) return &o;
    return nullptr;
}

int CommandLine::Parse(const Arguments& args, std::vector<std::string>& files) const {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Declared options are looked up before --help and -h, so a command may claim either word
        // for itself.
        if (const Option* o = Find(a)) {
            // The next word is taken as the value even when it starts with '-'. When the option is
            // the last word, value stays null and the handler has to check for that.
            const std::string* value = o->takesValue && i + 1 < args.size() ? &args[i + 1] : nullptr;
            if (!o->handle(OptionUse{command_, a, value})) return kExitUsage;
            if (value != nullptr) ++i;
        } else if (a == "--help" || a == "-h") {
            return ShowHelp();
        } else if (a.size() > 1 && a[0] == '-') {
            Complain(std::string(command_) + ": unknown option '" + a + "'");
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    return kExitOk;
}

int CommandLine::ShowHelp() const {
    // The usage is written by hand; every option the command takes and
    // shows must be in it, as a whole word.
    const std::string usage = usage_;
    for (const Option& o : options_) {
        if (o.hidden) continue;
        const std::string& name = o.names.front();
        bool shown = false;
        // Goes on past matches that only begin a longer word: "--input" does not count as shown
        // where the text has "--input-format".
        for (size_t at = usage.find(name); at != std::string::npos && !shown; at = usage.find(name, at + 1)) {
            const size_t end = at + name.size();
            shown = end == usage.size() || !(std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-');
        }
        if (!shown) {
            Complain(std::string(command_) + ": --help leaves out " + name);
            return kExitFailure;
        }
    }
    std::fputs(usage_, stdout);
    return kShownHelp;
}

void CommandLine::ShowUsage() const { std::fputs(usage_, stderr); }

}  // namespace rawfax::tool
