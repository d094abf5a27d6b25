/*
 * Turns an input argument into a path that can be opened and read repeatedly. Open keeps the path
 * of a regular file and passes standard input, a pipe or a device to CopyAll, which writes it to a
 * temporary file and takes that file's path. OpenKernelFile works from the path they leave, so
 * Open has to succeed first.
 */
#include "tools/common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "tools/common/names.h"
#include "tools/common/copy_stream.h"

namespace rawfax::tool {

bool InputFile::Open(const std::string& argument, std::string& error) {
    // Set before anything can fail, because callers put name() in front of the error text.
    name_ = InputName(argument);
    std::FILE* source = stdin;
    if (!IsStandardStream(argument)) {
        const int fd = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            // The message is built before the descriptor is closed, since close may change errno.
            error = std::string("cannot open: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // A directory can be opened read-only without an error, so it has to be refused by its
        // type.
        if (S_ISDIR(st.st_mode)) {
            error = "cannot open: it is a directory";
            ::close(fd);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            ::close(fd);
            path_ = argument;
            return true;
        }
        // A pipe or a device can be read only once: keep it like standard input.
        source = ::fdopen(fd, "rb");
        // If fdopen fails, the descriptor still has to be closed here; once it succeeds, fclose
        // closes both.
        if (source == nullptr) {
            error = std::string("cannot open: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    const bool read = CopyAll(source, error);
    if (source != stdin) std::fclose(source);
    return read;
}

namespace {

// A raw fax stream holds zero bytes only as fill before an EOL, a few
// bytes at most: 64 KiB of them in a row is not fax data, and from a pipe
// (such as /dev/zero) it may never end.
constexpr uint64_t kLongestZeroRun = uint64_t{1} << 16;

// Files whose bytes may hold long runs of zeros (a white PBM raster).
bool LooksLikeImageFile(const unsigned char* head, size_t n) {
    if (n >= 4 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) return true;
    if (n >= 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') return true;
    return n >= 2 && head[0] == 'P' && (head[1] == '1' || head[1] == '4');
}

}  // namespace

bool InputFile::CopyAll(std::FILE* source, std::string& error) {
    copy_ = std::make_unique<TemporaryFile>();
    // A failed Create skips fopen and gives null, so both failures end in the one message below.
    std::FILE* to = copy_->Create(error) ? std::fopen(copy_->path().c_str(), "wb") : nullptr;
    if (to == nullptr) {
        error = "cannot copy it to the temporary folder " + TemporaryFolder() + ": " + std::strerror(errno);
        return false;
    }
    // The zero count lives outside the callback so that a run may cross pieces. With full pieces,
    // a run starting at offset 100 reaches its 65536th zero at index 99 of the second piece; 100
    // bytes of that piece are kept.
    uint64_t total = 0, zeros = 0;
    bool first = true, image = false, tooLarge = false, cut = false, written = true;
    ForEachPiece(source, [&](const char* piece, size_t n) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(piece);
        if (first) image = LooksLikeImageFile(bytes, n);
        first = false;
        // The module's handles hold at most 4 GB.
        if (total + n > UINT32_MAX) return !(tooLarge = true);
        size_t keep = n;
        if (!image) {
            size_t i = 0;
            for (; i < n; ++i) {
                zeros = bytes[i] == 0 ? zeros + 1 : 0;
                if (zeros >= kLongestZeroRun) break;
            }
            if (i < n) {
                keep = i + 1;
                cut = true;
            }
        }
        if (std::fwrite(piece, 1, keep, to) != keep) return written = false;
        total += keep;
        return !cut;
    });
    // The read result and its errno are saved before fclose, which may overwrite errno.
    const bool readFailed = std::ferror(source) != 0;
    const int readErrno = errno;
    // Closing flushes the last buffered bytes, so a full disk may be noticed only here.
    if (std::fclose(to) != 0) written = false;
    if (!written) {
        error = "cannot copy it to the temporary folder " + TemporaryFolder() + ": " + std::strerror(errno);
        return false;
    }
    if (tooLarge) {
        error = "cannot read: the input is larger than 4 GB";
        return false;
    }
    if (readFailed && !cut) {
        error = std::string("cannot read: ") + std::strerror(readErrno);
        return false;
    }
    if (cut)
        warning_ = "64 KiB of zero bytes in a row, which no fax stream holds: the data is taken to end there";
    // Set only after every check, so a failed copy never leaves a path to incomplete data.
    path_ = copy_->path();
    return true;
}

int32_t InputFile::OpenKernelFile() const {
    if (inMemory()) return KernelOpenMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    return KernelOpen(path_.c_str(), KERNEL_O_BINARY | KERNEL_O_RDONLY, KERNEL_S_IREAD);
}

}  // namespace rawfax::tool
