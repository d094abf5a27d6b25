// A page of a document as the tool carries it between readers and writers:
// its bitmap (1 is black) and its resolution, with where that came from.
#pragma once

#include <cstdint>
#include <string>

#include "tools/pages/fax_quality.h"
#include "tools/formats/pbm.h"

namespace rawfax::tool {

enum class ResolutionSource { kNone, kTiffTags, kPngPhys, kOptions, kFaxMode, kPdfPlacement };

struct Resolution {
    double x = 0;             // dots per inch, or (aspectOnly) a unitless ratio
    double y = 0;
    bool aspectOnly = false;  // TIFF ResolutionUnit none, PNG pHYs unit unknown
    ResolutionSource source = ResolutionSource::kNone;
    bool known() const { return x > 0 && y > 0; }
};

struct Page {
    Bitmap bitmap;
    Resolution resolution;
    FaxQuality quality;  // known for pages decoded from fax data
};

// What the resolution defaults to for a scheme when nothing gives it: the
// fax fine mode for Group 3, 200 x 200 for Group 4.
Resolution FaxModeResolution(int32_t format);

// "204 x 196 dpi", "2 x 1 (ResolutionUnit none: an aspect ratio only)"
std::string DescribeResolution(const Resolution& resolution);

}  // namespace rawfax::tool
