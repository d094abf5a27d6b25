// rawfax: decode and encode CCITT fax streams.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

const char kUsage[] =
    "usage: rawfax <command> [options]\n"
    "\n"
    "commands:\n"
    "  decode   decode a raw CCITT stream to a PBM file\n"
    "  encode   encode a PBM file as a raw CCITT stream\n"
    "\n"
    "Run 'rawfax <command> --help' for a command's options.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace rawfax::tool;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "decode") return RunDecode(args);
    if (command == "encode") return RunEncode(args);
    Complain("unknown command '" + command + "'");
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
