#include "tools/common/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/common/names.h"
#include "tools/common/copy_stream.h"
#include "tools/common/temporary_file.h"

namespace rawfax::tool {

OutputFile::~OutputFile() {
    if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

bool OutputFile::Open(const std::string& path, std::string& error, bool streamStandardOutput) {
    path_ = path;
    toStandardOutput_ = IsStandardStream(path);
    if (toStandardOutput_ && streamStandardOutput) {
        stream_ = stdout;
        return true;
    }
    if (!toStandardOutput_) {
        // Through a symbolic link, the file it names is the one replaced.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char* target = ::realpath(path.c_str(), nullptr);
            if (target != nullptr) {
                path_ = target;
                std::free(target);
            }
        }
        // A device or a pipe is written in place, once the output is complete.
        copyInPlace_ = ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    }
    inTemporaryFolder_ = toStandardOutput_ || copyInPlace_;
    const size_t slash = path_.rfind('/');
    const std::string directory = inTemporaryFolder_    ? std::string()
                                  : slash == std::string::npos ? std::string(".")
                                  : slash == 0                 ? std::string("/")
                                                               : path_.substr(0, slash);
    const std::string stem = inTemporaryFolder_ ? std::string("out-") : path_.substr(slash + 1) + ".";
    std::string pattern;
    int fd = CreateTemporary(directory, stem, pattern);
    if (fd < 0) {
        error = inTemporaryFolder_ ? std::string("cannot keep it in the temporary folder ") + TemporaryFolder() +
                                         " until it is complete: " + std::strerror(errno)
                                   : std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    temporary_ = pattern;
    // mkstemp makes the file private; give it the usual mode for new files.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error = std::string("cannot create: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    // Rows are written one by one; a buffer of a few hundred KiB turns a page
    // into a handful of system calls instead of one per 4 KiB. (The C library
    // keeps its own small size unless it is handed the buffer.)
    buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (buffer_ != nullptr) std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes);
    return true;
}

bool OutputFile::CloseStream(std::string& error) {
    if (stream_ == nullptr) return true;
    const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    // Standard output stays open for the process; only its errors count.
    const bool closed = stream_ == stdout || std::fclose(stream_) == 0;
    stream_ = nullptr;
    // A document's page files stay open until all are written: their
    // buffers must not.
    buffer_.reset();
    if (!ok || !closed) {
        // Bytes that go out through the temporary folder fail there first.
        error = inTemporaryFolder_ ? "cannot write its copy in the temporary folder " + TemporaryFolder() + ": " +
                                         std::strerror(errno)
                                   : std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::CopyOut(std::FILE* out, std::string& error) {
    std::FILE* in = std::fopen(temporary_.c_str(), "rb");
    if (in == nullptr) {
        error = std::string("cannot read back ") + temporary_ + ": " + std::strerror(errno);
        return false;
    }
    bool ok = CopyStream(in, out);
    const bool readOk = !std::ferror(in);
    std::fclose(in);
    ok = ok && std::fflush(out) == 0;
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
    if (temporary_.empty()) {  // streamed to standard output
        committed_ = true;
        return true;
    }
    if (toStandardOutput_ || copyInPlace_) {
        std::FILE* out = stdout;
        if (copyInPlace_ && (out = std::fopen(path_.c_str(), "wb")) == nullptr) {
            error = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        bool copied = CopyOut(out, error);
        if (out != stdout && std::fclose(out) != 0 && copied) {
            error = std::string("cannot write: ") + std::strerror(errno);
            copied = false;
        }
        if (!copied) return false;
        std::remove(temporary_.c_str());
        committed_ = true;
        return true;
    }
    // All of it or none: a signal waits until the file is in place.
    HoldSignals hold;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace rawfax::tool
