// A private file in the temporary folder ($TMPDIR, else /tmp), removed with
// the object: where the tool spools standard input and keeps coded data
// between the module and libtiff.
#pragma once

#include <string>

namespace rawfax::tool {

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates the (empty) file; false with `error` set on failure.
    bool Create(std::string& error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The temporary folder's name.
std::string TemporaryFolder();

// Files that a caught signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes
// before the process ends by that signal: every temporary file, from its
// creation until it is removed or renamed into place. Signals that the
// process was started with ignored stay ignored.
void RemoveOnSignal(const std::string& path);
void KeepOnSignal(const std::string& path);

// mkstemp on `pattern`, with the file given to RemoveOnSignal before any
// of those signals can come between: the descriptor, or -1 with errno set.
int CreateRemovedOnSignal(std::string& pattern);

}  // namespace rawfax::tool
