// An output file that only appears under its name when it is complete: the
// bytes go to a temporary file in a private folder beside it, which is
// renamed on Commit and removed otherwise. For standard output ("-"), and for an existing device or
// pipe, the temporary file lives in the temporary folder and is copied out on
// Commit, so that a failure writes nothing at all.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace rawfax::tool {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the temporary file; false with `error` set on failure. With
    // `streamStandardOutput`, "-" is written as the bytes come, for writers
    // that know their size up front: a failure then leaves what was written.
    bool Open(const std::string& path, std::string& error, bool streamStandardOutput = false);
    std::FILE* stream() { return stream_; }
    // The temporary file's name, for writers that open it themselves (empty
    // when standard output is streamed).
    const std::string& temporaryPath() const { return temporary_; }
    // Flushes and closes the stream (when still open) and puts the file in place.
    bool Commit(std::string& error);
    // Closes the stream without committing (e.g. before another writer reopens the file).
    bool CloseStream(std::string& error);

private:
    // Copies the temporary file to `out` and flushes it.
    bool CopyOut(std::FILE* out, std::string& error);

    std::string path_;
    std::string temporary_;
    static constexpr size_t kBufferBytes = 512 * 1024;
    std::unique_ptr<char[]> buffer_;  // declared before the stream, so it outlives it
    std::FILE* stream_ = nullptr;
    bool toStandardOutput_ = false;
    bool copyInPlace_ = false;
    bool inTemporaryFolder_ = false;  // the bytes wait in the temporary folder
    bool committed_ = false;
};

}  // namespace rawfax::tool
