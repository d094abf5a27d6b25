/*
 * Finds and reads the committed fixtures, compares images, and creates the temporary files that
 * tests write. ReadPbmFile builds on ReadFileBytes, and a file that cannot be read is recorded as
 * a test failure while the caller goes on with empty data.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rawfax::test {

std::string DataPath(const std::string& name) { return std::string(RAWFAX_TEST_DATA_DIR) + "/" + name; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Image ReadPbmFile(const std::string& path) {
    std::vector<uint8_t> d = ReadFileBytes(path);
    Image img;
    size_t i = 0;
    std::vector<std::string> tokens;
    // Collects the magic, width and height; a # where a token would start skips the rest of that
    // line.
    while (tokens.size() < 3 && i < d.size()) {
        while (i < d.size() && std::isspace(d[i])) ++i;
        if (i < d.size() && d[i] == '#') {
            while (i < d.size() && d[i] != '\n') ++i;
            continue;
        }
        size_t j = i;
        while (j < d.size() && !std::isspace(d[j])) ++j;
        tokens.emplace_back(d.begin() + i, d.begin() + j);
        i = j;
    }
    // Exactly one whitespace byte ends the header. Skipping more could swallow pixel bytes that
    // happen to look like whitespace.
    ++i;
    EXPECT_EQ(tokens.size(), 3u);
    if (tokens.size() != 3 || tokens[0] != "P4") {
        ADD_FAILURE() << path << " is not a P4 PBM";
        return img;
    }
    img.width = std::stoi(tokens[1]);
    img.height = std::stoi(tokens[2]);
    const size_t size = static_cast<size_t>(img.bytesPerRow()) * img.height;
    EXPECT_GE(d.size(), i + size) << path << " is truncated";
    if (d.size() < i + size) return img;
    img.pixels.assign(d.begin() + i, d.begin() + i + size);
    if (img.width % 8 != 0) {
        // Clears the padding so that images can be compared byte by byte. A width of 153 leaves
        // one pixel in the last byte, and the mask is 0x80.
        const uint8_t mask = static_cast<uint8_t>(0xFFu << (8 - img.width % 8));
        for (int32_t y = 0; y < img.height; ++y) img.pixels[(y + 1) * img.bytesPerRow() - 1] &= mask;
    }
    return img;
}

int32_t FirstDifferentRow(const Image& a, const Image& b) {
    const int32_t rows = std::min(a.height, b.height);
    const size_t bpr = static_cast<size_t>(a.bytesPerRow());
    for (int32_t y = 0; y < rows; ++y)
        if (a.bytesPerRow() != b.bytesPerRow() ||
            !std::equal(a.pixels.begin() + y * bpr, a.pixels.begin() + (y + 1) * bpr,
                        b.pixels.begin() + y * bpr))
            return y;
    // When all shared rows agree, the first row that only the taller image has counts as the
    // difference.
    return a.height == b.height ? -1 : rows;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test programs that run at once apart where
    // mkstemp's names repeat from process to process (MinGW's C run-time).
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/rawfax-test-" +
                          std::to_string(static_cast<long>(getpid())) + "-XXXXXX";
    // mkstemp replaces the X characters in place, so pattern then holds the real path.
    int fd = mkstemp(pattern.data());
    EXPECT_GE(fd, 0) << "cannot create a temporary file";
    if (fd >= 0) {
        size_t done = 0;
        while (done < bytes.size()) {
            // A write may take fewer bytes than asked, so the loop continues from where it
            // stopped.
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    path_ = pattern;
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

}  // namespace rawfax::test
