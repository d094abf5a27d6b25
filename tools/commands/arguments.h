// What the commands share in reading their arguments: one parser, to which
// each command declares its options, and the readers of their values.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/common/names.h"

namespace rawfax::tool {

// A decimal count of 0 or more that fits in 32 bits.
bool ParseCount(const std::string& text, int32_t& value);

// The same for counts of up to 18 digits.
bool ParseLargeCount(const std::string& text, uint64_t& value);

// g3, g3-2d or g4 as the module's format code.
bool ParseFormatName(const std::string& name, int32_t& format);

// One option as the command line gives it, for its handler.
struct OptionUse {
    const char* command;
    const std::string& name;   // as given: an option's names all reach its one handler
    const std::string* value;  // the argument after it, when the option takes one; null at the end

    // A usage message "<command>: <what>"; false, for the handler to return.
    bool Refuse(const std::string& what) const;
    // The value as a count of 0 or more, else "<name> needs a number of 0 or more".
    bool Count(int32_t& into) const;
    // The value as a format name, else a message naming the option.
    bool Format(int32_t& format) const;
};

// True when the option was taken; false after its message (a usage error).
using OptionHandler = std::function<bool(const OptionUse&)>;

// A command's options and its usage text. Parse reads the arguments in
// order: a declared option goes to its handler, any other word that starts
// with '-' (but '-' itself) is an unknown option, the rest are files.
class CommandLine {
public:
    CommandLine(const char* command, const char* usage) : command_(command), usage_(usage) {}

    // The first name is the one --help must show; the others are spellings
    // kept for it. A flag's handler gets no value.
    void Flag(std::initializer_list<const char*> names, OptionHandler handle);
    void Flag(std::initializer_list<const char*> names, bool& into);
    void Value(std::initializer_list<const char*> names, OptionHandler handle);
    // Options taken but left out of --help (their use is refused, or means
    // nothing, for this command).
    void Hide(std::initializer_list<const char*> names);

    // kExitOk with the file arguments; kShownHelp after --help (on standard
    // output, checked against the declarations); else the exit status.
    static constexpr int kShownHelp = -1;
    int Parse(const Arguments& args, std::vector<std::string>& files) const;

    // The usage on standard error, after a message about the files.
    void ShowUsage() const;

    const char* command() const { return command_; }

private:
    struct Option {
        std::vector<std::string> names;
        bool takesValue;
        bool hidden;
        OptionHandler handle;
    };
    const Option* Find(const std::string& name) const;
    // Exit 1 naming the first shown option --help leaves out, else kShownHelp.
    int ShowHelp() const;

    const char* command_;
    const char* usage_;
    std::vector<Option> options_;
};

}  // namespace rawfax::tool
