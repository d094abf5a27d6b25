/*
 * Turns a decoder's row marks into quality counts, merges them with counts a page already had, and
 * grades the result.
 */
#include "tools/pages/fax_quality.h"

#include <algorithm>

#include "rawfax/rawfax.h"

namespace rawfax::tool {

FaxQuality QualityFromRowMap(const std::vector<uint8_t>& map, bool repeated) {
    FaxQuality q;
    q.known = true;
    uint32_t run = 0;
    bool left = false;  // a bad row kept what was decoded of it, or stayed blank
    for (const uint8_t mark : map) {
        if (mark == RAWFAXROW_CLEAN) {
            run = 0;
            continue;
        }
        ++q.badRows;
        // Marks of bad, bad, clean, bad give runs of 1, 2 and 1, so 2 is kept.
        q.consecutiveBad = std::max(q.consecutiveBad, ++run);
        if (!(repeated && mark == RAWFAXROW_CONCEALED)) left = true;
    }
    q.clean = q.badRows == 0 ? kFaxDataClean : left ? kFaxDataUnclean : kFaxDataRegenerated;
    return q;
}

FaxQuality CombineQuality(const FaxQuality& kept, const FaxQuality& found, uint32_t rows) {
    if (!kept.known) return found;
    if (!found.known) return kept;
    FaxQuality q;
    q.known = true;
    q.badRows = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kept.badRows} + found.badRows, rows));
    // The larger value is the worse state, so the maximum keeps the worse one.
    q.clean = std::max(kept.clean, found.clean);
    q.consecutiveBad = std::max(kept.consecutiveBad, found.consecutiveBad);
    return q;
}

std::string CopyQualityGrade(const FaxQuality& quality, uint32_t rows) {
    // One bad row in 51 is good, one in 50 is poor; no bad rows is good even with zero rows.
    return uint64_t{quality.badRows} * 50 < rows || quality.badRows == 0 ? "good" : "poor";
}

}  // namespace rawfax::tool
