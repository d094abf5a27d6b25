// rawfax: decode and encode CCITT fax streams.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/commands/commands.h"

namespace {

const char kUsage[] =
    "usage: rawfax <command> [options]\n"
    "\n"
    "commands:\n"
    "  decode   decode fax TIFF pages, a PDF's fax images or raw CCITT streams to PBM or PNG files\n"
    "  encode   encode PBM or PNG pages as raw CCITT streams, a fax TIFF or a PDF\n"
    "  convert  turn any input the tool reads into any output it writes (TIFF, PDF, ...), page by page\n"
    "  info     describe the pages of a fax TIFF, the fax images of a PDF, or a raw stream\n"
    "\n"
    "Run 'rawfax <command> --help' for a command's options. A file argument of\n"
    "'-' stands for standard input or output; --quiet (-q) leaves out warnings.\n"
    "Long jobs show their progress on a terminal. Exit status: 0 success, 1 the\n"
    "input could not be read or decoded or the output not written (nothing is\n"
    "left behind), 2 a usage error.\n";

}  // namespace

// Takes the quiet options out of the arguments, answers help and version, then runs the command;
// each step returns, so a later one sees only what the earlier ones left.
int main(int argc, char** argv) {
    using namespace rawfax::tool;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    Arguments args(argv + 2, argv + argc);
    // --quiet (-q) holds for every command: warnings are left out.
    for (auto it = args.begin(); it != args.end() && *it != "--";)
        if (*it == "--quiet" || *it == "-q") {
            SetQuiet(true);
            // erase returns the position after the removed argument, so the loop steps forward
            // itself only when nothing was removed. It stops at '--', after which a '-q' is left
            // in place as a file name.
            it = args.erase(it);
        } else {
            ++it;
        }
    // Only the command's own position counts here. In 'rawfax decode --help' the option stays in
    // args and the command answers it.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    // --version is heard anywhere, before a command or after it.
    bool version = command == "--version" || command == "version";
    for (const std::string& a : args) version = version || a == "--version";
    if (version) {
        std::printf("rawfax %s\n", RAWFAX_TOOL_VERSION);
        return kExitOk;
    }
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
    // Each known command returns above, so only an unmatched name gets here. The usage goes to
    // standard error, while a requested help text goes to standard output.
    Complain("unknown command '" + command + "'");
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
