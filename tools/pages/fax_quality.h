// What TIFF's fax quality tags say of a page (BadFaxLines, CleanFaxData,
// ConsecutiveBadFaxLines), from a decode's row map or from a file's tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawfax::tool {

// CleanFaxData's values.
constexpr uint16_t kFaxDataClean = 0;
constexpr uint16_t kFaxDataRegenerated = 1;
constexpr uint16_t kFaxDataUnclean = 2;

struct FaxQuality {
    bool known = false;
    uint32_t badRows = 0;          // BadFaxLines
    uint16_t clean = kFaxDataClean;  // CleanFaxData
    uint32_t consecutiveBad = 0;   // ConsecutiveBadFaxLines: the longest run of bad rows
};

// From a row map (RAWFAXROW_* a row); concealed rows count as regenerated
// when `repeated` says they repeat a clean row.
FaxQuality QualityFromRowMap(const std::vector<uint8_t>& map, bool repeated);

// A page whose earlier damage (`kept`, say from its input's tags) and damage
// found now are both counted; `rows` caps the sum.
FaxQuality CombineQuality(const FaxQuality& kept, const FaxQuality& found, uint32_t rows);

// "good" when fewer than one row in 50 is bad, the usual rule; else "poor".
std::string CopyQualityGrade(const FaxQuality& quality, uint32_t rows);

}  // namespace rawfax::tool
