/*
 * Carries a fixed set of descriptive tags from one TIFF directory to another, with edits from the
 * command line in between. The table in KeptTiffTags drives reading, name lookup, error texts and
 * the order of the ASCII tags. ParseTiffTagSetting checks a setting before ApplyTiffTagSettings
 * changes the metadata with it, and the second relies on the checks of the first. Orientation is a
 * number and is held apart from the texts, with 0 for absent.
 */
#include "tools/formats/tiff_metadata.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace rawfax::tool {
namespace {

constexpr uint32_t kOrientation = TIFFTAG_ORIENTATION;

bool SameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both names must end together, so "Mak" does not match "Make".
    return i == a.size() && b[i] == '\0';
}

// The sort key for the texts: a tag's position in the table, or the table's size for a tag not in
// it, which sorts last.
size_t Rank(uint32_t tag) {
    const auto& names = KeptTiffTags();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].first == tag) return i;
    return names.size();
}

bool IsDateTime(const std::string& v) {
    if (v.size() != 19) return false;
    for (size_t i = 0; i < v.size(); ++i) {
        // Builds the pattern 0000:00:00 00:00:00 one position at a time, where '0' stands for a
        // digit. This checks the shape, not the calendar.
        const char expected = i == 4 || i == 7 ? ':' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expected == '0' ? !std::isdigit(static_cast<unsigned char>(v[i])) : v[i] != expected) return false;
    }
    return true;
}

}  // namespace

const std::vector<std::pair<uint32_t, const char*>>& KeptTiffTags() {
    static const std::vector<std::pair<uint32_t, const char*>> tags = {
        {TIFFTAG_IMAGEDESCRIPTION, "ImageDescription"},
        {TIFFTAG_DOCUMENTNAME, "DocumentName"},
        {TIFFTAG_PAGENAME, "PageName"},
        {TIFFTAG_DATETIME, "DateTime"},
        {TIFFTAG_SOFTWARE, "Software"},
        {TIFFTAG_MAKE, "Make"},
        {TIFFTAG_MODEL, "Model"},
        {TIFFTAG_ARTIST, "Artist"},
        {TIFFTAG_HOSTCOMPUTER, "HostComputer"},
        {kOrientation, "Orientation"},
    };
    return tags;
}

void ReadTiffMetadata(void* tiff, TiffMetadata& metadata) {
    TIFF* t = static_cast<TIFF*>(tiff);
    // Reset first, so that nothing from an earlier page stays when this one lacks a tag.
    metadata = TiffMetadata{};
    for (const auto& [tag, name] : KeptTiffTags()) {
        (void)name;
        if (tag == kOrientation) {
            // TIFFGetField is variadic, so the variable must have exactly the type libtiff stores
            // for the tag: uint16_t here, a char pointer for the ASCII tags below.
            uint16_t orientation = 0;
            if (TIFFGetField(t, kOrientation, &orientation) == 1 && orientation >= 1 && orientation <= 8)
                metadata.orientation = orientation;
            continue;
        }
        const char* text = nullptr;
        // The string belongs to libtiff; the pair takes a copy, which stays valid after the
        // directory changes.
        if (TIFFGetField(t, tag, &text) == 1 && text != nullptr && text[0] != '\0')
            metadata.texts.emplace_back(tag, text);
    }
}

bool WriteTiffMetadata(void* tiff, const TiffMetadata& metadata) {
    TIFF* t = static_cast<TIFF*>(tiff);
    bool ok = true;
    // After the first refusal ok stays false and the short circuit skips the remaining tags.
    for (const auto& [tag, value] : metadata.texts) ok = ok && TIFFSetField(t, tag, value.c_str()) == 1;
    if (metadata.orientation != 0) ok = ok && TIFFSetField(t, kOrientation, metadata.orientation) == 1;
    return ok;
}

bool ParseTiffTagSetting(const std::string& text, TiffTagSetting& setting, std::string& error) {
    const size_t equals = text.find('=');
    std::string known;
    for (const auto& entry : KeptTiffTags()) known += (known.empty() ? "" : ", ") + std::string(entry.second);
    if (equals == std::string::npos) {
        error = "--set needs TAG=VALUE (TAG one of " + known + "), not '" + text + "'";
        return false;
    }
    const std::string name = text.substr(0, equals);
    // The split is at the first '=', so a value may contain more of them: "Software=a=b" sets
    // "a=b".
    setting.value = text.substr(equals + 1);
    setting.tag = 0;
    for (const auto& entry : KeptTiffTags())
        if (SameName(name, entry.second)) setting.tag = entry.first;
    if (setting.tag == 0) {
        error = "--set: unknown tag '" + name + "' (expected " + known + ")";
        return false;
    }
    // The value later goes to libtiff as a C string, which would end at an embedded NUL.
    if (setting.value.find('\0') != std::string::npos || setting.value.size() > 65535) {
        error = "--set: the value of " + name + " must be text of at most 65535 bytes";
        return false;
    }
    if (setting.tag == TIFFTAG_DATETIME && !setting.value.empty() && !IsDateTime(setting.value)) {
        error = "--set: DateTime is \"YYYY:MM:DD HH:MM:SS\", as TIFF writes it, not '" + setting.value + "'";
        return false;
    }
    // An empty value passes, as it asks for removal. Otherwise exactly one digit is let through,
    // which ApplyTiffTagSettings needs to turn '6' into 6 by subtracting '0'.
    if (setting.tag == kOrientation && !setting.value.empty() &&
        (setting.value.size() != 1 || setting.value[0] < '1' || setting.value[0] > '8')) {
        error = "--set: Orientation is 1 to 8, not '" + setting.value + "'";
        return false;
    }
    return true;
}

void ApplyTiffTagSettings(const std::vector<TiffTagSetting>& settings, TiffMetadata& metadata) {
    for (const TiffTagSetting& s : settings) {
        if (s.tag == kOrientation) {
            metadata.orientation = s.value.empty() ? 0 : static_cast<uint16_t>(s.value[0] - '0');
            continue;
        }
        auto& texts = metadata.texts;
        // Erasing before the test for an empty value serves both cases: a removal is then
        // complete, and a replacement cannot leave the tag in the list twice.
        texts.erase(std::remove_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == s.tag; }),
                    texts.end());
        if (s.value.empty()) continue;
        texts.emplace_back(s.tag, s.value);
        // The new entry was appended, so it is moved to its table position: DocumentName added to
        // ImageDescription and Make ends up between them.
        std::stable_sort(texts.begin(), texts.end(),
                         [](const auto& a, const auto& b) { return Rank(a.first) < Rank(b.first); });
    }
}

std::string PrintableTagValue(const std::string& value) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as below 0x20 and
    // pass through unchanged.
    for (unsigned char c : value) {
        // The backslash is doubled as well, which keeps a backslash and an n in the value distinct
        // from a line break.
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace rawfax::tool
