// Driving the rawfax tool from the tool tests: one command line at a time,
// with its standard output and standard error apart, in a folder of the
// test's own that is also the tool's temporary folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/tool_runner.h"

namespace rawfax::test {

struct Outcome {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// A TempDir with the helpers the tool tests share.
class ToolDir {
public:
    std::string File(const std::string& name) const { return dir_.File(name); }
    // Writes bytes to a file of the folder and returns its path.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // The names in the folder, sorted, without the ones Run uses itself.
    std::vector<std::string> Names() const;
    // Runs `rawfax <arguments>` with TMPDIR set to the folder; `stdinFrom`,
    // when not empty, is a file fed to standard input.
    Outcome Run(const std::string& arguments, const std::string& stdinFrom = "") const;

private:
    TempDir dir_;
};

// Shell-quotes a path.
inline std::string Q(const std::string& path) { return ShellQuote(path); }

std::vector<uint8_t> Bytes(const std::string& text);
std::string Text(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t count);

// A P4 file's bytes for an image.
std::vector<uint8_t> PbmBytes(const Image& image);

// An image's complement, padding bits kept 0.
Image Complement(const Image& image);

// An all-white image of the given size.
Image BlankImage(int32_t width, int32_t height);

// The first `rows` rows of an image.
Image TopRows(const Image& image, int32_t rows);

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

// libtiff's own decode of a TIFF file's first image (through tifftopnm).
Image DecodeWithTifftopnm(const ToolDir& dir, const std::string& tiff);

}  // namespace rawfax::test
