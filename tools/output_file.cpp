/*
 * Collects output in a temporary file and delivers it only in Commit, by a rename or, for standard
 * output, by copying. Until then the destination is untouched, and the destructor removes the
 * temporary file unless committed_ is set. The order is Open, writing to the stream, then Commit.
 */
#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/arguments.h"
#include "tools/temporary_file.h"

namespace rawfax::tool {

OutputFile::~OutputFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    toStandardOutput_ = IsStandardStream(path);
    // For a named file the temporary lies in the same folder, because rename does not work across
    // file systems.
    std::string pattern = (toStandardOutput_ ? TemporaryFolder() + "/rawfax-out" : path) + ".rawfax-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    // mkstemp has replaced the X's in place, so this is the real name. It is kept only after
    // success, so a failed creation leaves nothing to remove.
    temporary_ = pattern;
    // mkstemp makes the file private; give it the usual mode for new files.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error = std::string("cannot create: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

bool OutputFile::CloseStream(std::string& error) {
    if (stream_ == nullptr) return true;
    const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    // The stream is closed even after a failed flush, and the result counts because a write error
    // may show only here.
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!ok || !closed) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::CopyToStandardOutput(std::string& error) {
    std::FILE* in = std::fopen(temporary_.c_str(), "rb");
    if (in == nullptr) {
        error = std::string("cannot read back ") + temporary_ + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, stdout) == n;
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
    const bool readOk = !std::ferror(in);
    std::fclose(in);
    ok = ok && std::fflush(stdout) == 0;
    if (!readOk) {
        error = std::string("cannot read back ") + temporary_;
        return false;
    }
    if (!ok) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (!CloseStream(error)) return false;
    if (toStandardOutput_) {
        if (!CopyToStandardOutput(error)) return false;
        std::remove(temporary_.c_str());
        committed_ = true;
        return true;
    }
    // rename replaces an existing file in one step, so the path never names a half-written one.
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace rawfax::tool
