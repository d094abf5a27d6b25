/*
 * Runs the rawfax tool through the shell and gives the tool tests the files, bytes and images they
 * feed it and compare. A run sends the tool's two output streams to hidden files in the test's
 * folder, reads them back and deletes them, so a later listing shows only what the test and the
 * tool left there. The image helpers work on packed rows of bytesPerRow() bytes, eight pixels to a
 * byte, and return new images, leaving their arguments unchanged.
 */
#include "tests/tools/tool_helpers.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace rawfax::test {
namespace {

const char kStdout[] = ".stdout";
const char kStderr[] = ".stderr";

// A file that can't be opened reads as empty text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string ToolDir::Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
}

// A folder that can't be opened gives an empty list. Sorting is needed because readdir promises no
// order and tests compare the list whole.
std::vector<std::string> ToolDir::Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.path().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != kStdout && name != kStderr) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// `arguments` reaches the shell as it stands, so callers quote their paths with Q. Without
// `stdinFrom` the tool reads /dev/null and can't wait on a terminal.
Outcome ToolDir::Run(const std::string& arguments, const std::string& stdinFrom) const {
    const std::string out = File(kStdout), err = File(kStderr);
    const ToolRun run = RunCommand("TMPDIR=" + Q(dir_.path()) + " " + Q(ToolPath()) + " " + arguments +
                                   (stdinFrom.empty() ? " </dev/null" : " <" + Q(stdinFrom)) + " >" + Q(out) +
                                   " 2>" + Q(err));
    Outcome outcome;
    outcome.exitCode = run.exitCode;
    outcome.out = ReadText(out);
    outcome.err = ReadText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A count past the end gives all the bytes: 10 of 4 yields 4.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t count) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

std::vector<uint8_t> PbmBytes(const Image& image) {
    std::vector<uint8_t> bytes =
        Bytes("P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n");
    bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
    return bytes;
}

Image Complement(const Image& image) {
    Image out = image;
    const int32_t bpr = image.bytesPerRow();
    // Keeps the pixels of a row's last byte and clears its padding: width 13 leaves 5 pixels
    // there, so 0xFF << 3 is cut to 0xF8; width 16 keeps 0xFF.
    const uint8_t lastMask = static_cast<uint8_t>(image.width % 8 == 0 ? 0xFF : 0xFF << (8 - image.width % 8));
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        out.pixels[i] = static_cast<uint8_t>(~out.pixels[i]);
        if (static_cast<int32_t>(i % bpr) == bpr - 1) out.pixels[i] &= lastMask;
    }
    return out;
}

Image BlankImage(int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(image.bytesPerRow()) * height, 0);
    return image;
}

// `rows` should not exceed the image's height, since resize would fill the added rows with zero
// bytes, which are white.
Image TopRows(const Image& image, int32_t rows) {
    Image out = image;
    out.height = rows;
    out.pixels.resize(static_cast<size_t>(rows) * image.bytesPerRow());
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // An unfinished last line still counts, while a closing newline adds no empty one:
        // "a\n\nb" gives "a", "" and "b".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Image DecodeWithTifftopnm(const ToolDir& dir, const std::string& tiff) {
    const std::string out = dir.File("tifftopnm.pbm");
    const ToolRun run = RunCommand("tifftopnm " + Q(tiff) + " >" + Q(out));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Image image = ReadPbmFile(out);
    std::remove(out.c_str());
    return image;
}

}  // namespace rawfax::test
