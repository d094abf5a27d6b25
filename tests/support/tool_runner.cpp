/*
 * Runs shell command lines through popen and collects their output and exit code. TempDir removes
 * its folder through the same RunCommand, with the path quoted.
 */
#include "tests/support/tool_runner.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace rawfax::test {

ToolRun RunCommand(const std::string& commandLine) {
    ToolRun run;
    // The subshell makes the redirection cover every command in the line, not just the last.
    const std::string full = "( " + commandLine + " ) 2>&1";
    std::FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal reports 128 plus the signal number, as shells do.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return run;
}

std::string ToolPath() { return RAWFAX_TOOL_PATH; }

std::string ShellQuote(const std::string& word) {
    std::string out = "'";
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TempDir::TempDir() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/rawfax-tool-XXXXXX";
    // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
}

}  // namespace rawfax::test
