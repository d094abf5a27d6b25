// Committed fixtures and the files tests write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawfax::test {

std::string DataPath(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A 1-bit image: height rows of (width + 7) / 8 bytes, padding bits 0.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    int32_t bytesPerRow() const { return (width + 7) / 8; }
    bool operator==(const Image& o) const {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
};

// Reads a P4 PBM; fails the test on a malformed file.
Image ReadPbmFile(const std::string& path);

// The first row where two images differ, or -1.
int32_t FirstDifferentRow(const Image& a, const Image& b);

// A file in the test's temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes = {});
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace rawfax::test
