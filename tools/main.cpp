// rawfax: decode and encode CCITT fax streams.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/commands.h"

namespace {

const char kUsage[] =
    "usage: rawfax <command> [options]\n"
    "\n"
    "commands:\n"
    "  decode   decode a raw CCITT stream, a fax TIFF or a PDF's fax images to PBM or PNG\n"
    "  encode   encode PBM or PNG pages as raw CCITT streams, a fax TIFF or a PDF\n"
    "  convert  turn any document the tool reads into any it writes (TIFF, PDF, ...)\n"
    "  info     describe the fax images of a TIFF or PDF file\n"
    "\n"
    "Run 'rawfax <command> --help' for a command's options. A file argument of\n"
    "'-' stands for standard input or output; --quiet (-q) leaves out warnings.\n"
    "Long jobs show their progress on a terminal. Exit status: 0 success, 1 the\n"
    "input could not be read or decoded or the output not written (nothing is\n"
    "left behind), 2 a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace rawfax::tool;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // The command has to be the first argument: in "rawfax -q info a.tif" the -q would be taken as
    // the command.
    const std::string command = argv[1];
    // With argc at least 2 the range is valid, and empty when only the command was given.
    Arguments args(argv + 2, argv + argc);
    // --quiet (-q) holds for every command: warnings are left out.
    for (auto it = args.begin(); it != args.end() && *it != "--";)
        if (*it == "--quiet" || *it == "-q") {
            SetQuiet(true);
            // erase returns the position of the next argument, so only the other branch advances.
            // The scan stops at "--", so a "-q" after it stays in the list as an ordinary
            // argument.
            it = args.erase(it);
        } else {
            ++it;
        }
    if (command == "--help" || command == "-h" || command == "help") {
        // Help that was asked for goes to standard output with success; a missing command prints
        // the same text to standard error as a usage error.
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version" || command == "version") {
        std::printf("rawfax %s\n", RAWFAX_TOOL_VERSION);
        return kExitOk;
    }
    // Without a handler an exception would end in std::terminate, where unwinding, and with it the
    // destructors that clean up, is not guaranteed.
    try {
        if (command == "decode") return RunDecode(args);
        if (command == "encode") return RunEncode(args);
        if (command == "info") return RunInfo(args);
        if (command == "convert") return RunConvert(args);
    } catch (const std::exception& e) {
        // Out of memory, most likely; the unwinding removes partial files.
        Complain(std::string("cannot go on: ") + e.what());
        return kExitFailure;
    }
    // Reached only when no command matched, since each match returns.
    Complain("unknown command '" + command + "'");
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
