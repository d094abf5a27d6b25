// Runs the rawfax tool (and the peers' command-line tools) as a user would.
#pragma once

#include <string>

namespace rawfax::test {

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line; a command that reads standard input names its
// own (a redirection or a pipe) within the line.
ToolRun RunCommand(const std::string& commandLine);

// The rawfax tool built with the tests.
std::string ToolPath();

// Quotes a word for the shell.
std::string ShellQuote(const std::string& word);

bool FileExists(const std::string& path);

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace rawfax::test
