// Where the tool keeps files while a job runs. Each job has one private
// folder in the temporary folder ($TMPDIR, else /tmp), made when it is first
// needed, for its spool files and its copies of standard input; the files
// that become outputs are written in a private folder beside each output
// and renamed into place. A caught signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE)
// removes these folders whole before the process ends by that signal; a
// normal exit removes them too. Signals that the process was started with
// ignored stay ignored.
#pragma once

#include <signal.h>

#include <string>

namespace rawfax::tool {

// A private file in the job's folder, removed with the object.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates the (empty) file; false with `error` set (naming the
    // temporary folder) on failure.
    bool Create(std::string& error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The temporary folder's name.
std::string TemporaryFolder();

// mkstemp of a file named `stem` followed by six random characters, in the
// job's folder (`besideDirectory` empty) or in the private folder beside
// the outputs of that directory: the descriptor, or -1 with errno set and
// `pattern` naming the folder that failed.
int CreateTemporary(const std::string& besideDirectory, const std::string& stem, std::string& pattern);

// Holds the cleanup signals off the calling thread for its life: a job's
// outputs are put in place all together or not at all.
class HoldSignals {
public:
    HoldSignals();
    ~HoldSignals();
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace rawfax::tool
