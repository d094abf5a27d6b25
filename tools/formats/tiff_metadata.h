// The descriptive tags of a fax TIFF page that go along when it is
// converted: on received faxes they hold the sender, the time and the
// machine. Read and written through libtiff; changed by --set TAG=VALUE.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rawfax::tool {

struct TiffMetadata {
    // ASCII tags by number (ImageDescription 270 ... HostComputer 316), in
    // the order of the name table, each at most once.
    std::vector<std::pair<uint32_t, std::string>> texts;
    uint16_t orientation = 0;  // 274; 0: not given
    bool empty() const { return texts.empty() && orientation == 0; }
};

// One --set: the tag's number and its value, empty to remove the tag.
struct TiffTagSetting {
    uint32_t tag = 0;
    std::string value;
};

// The tags kept, by name, as "rawfax info" prints them and --set takes
// them: ImageDescription, DocumentName, PageName, DateTime, Software, Make,
// Model, Artist, HostComputer, Orientation.
const std::vector<std::pair<uint32_t, const char*>>& KeptTiffTags();

// Reads the kept tags of libtiff's current directory (`tiff` is a TIFF*).
void ReadTiffMetadata(void* tiff, TiffMetadata& metadata);

// Writes them into the directory being made; false if libtiff refuses one.
bool WriteTiffMetadata(void* tiff, const TiffMetadata& metadata);

// Parses "TAG=VALUE" (the tag's name in any case); false with a message
// naming the fault (unknown tag, a DateTime not "YYYY:MM:DD HH:MM:SS", an
// Orientation not 1 to 8, a value with a NUL or over 65535 bytes).
bool ParseTiffTagSetting(const std::string& text, TiffTagSetting& setting, std::string& error);

// Applies the settings in order: a value replaces the tag or adds it, an
// empty one removes it.
void ApplyTiffTagSettings(const std::vector<TiffTagSetting>& settings, TiffMetadata& metadata);

// The value as "rawfax info" shows it: one line, control characters as
// \n, \t or \xNN.
std::string PrintableTagValue(const std::string& value);

}  // namespace rawfax::tool
