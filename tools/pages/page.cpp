/*
 * Supplies a default resolution for a fax scheme and puts a resolution into words.
 */
#include "tools/pages/page.h"

#include <cmath>
#include <cstdio>

#include "rawfax/rawfax.h"

namespace rawfax::tool {

Resolution FaxModeResolution(int32_t format) {
    Resolution r;
    const bool group3 = format == FORMAT_FAX_G3_1D || format == FORMAT_FAX_G3_2D;
    r.x = group3 ? 204 : 200;
    r.y = group3 ? 196 : 200;
    r.source = ResolutionSource::kFaxMode;
    return r;
}

std::string DescribeResolution(const Resolution& r) {
    if (!r.known()) return "unknown";
    char text[96];
    // %g drops needless zeros, so 204.0 prints as 204 and 203.2 keeps its fraction.
    std::snprintf(text, sizeof text, "%g x %g%s", r.x, r.y,
                  r.aspectOnly ? " (no unit: an aspect ratio only)" : " dpi");
    return text;
}

}  // namespace rawfax::tool
