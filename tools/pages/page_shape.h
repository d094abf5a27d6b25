// Shaping pages for sending and for viewing: --fit (pad or crop to a T.4
// width, scaling only with --scale), --fine and --standard (rows to 196 or
// 98 lines an inch), --square (rows to the horizontal resolution, so that
// viewers see the page in proportion).
#pragma once

#include <cstdint>
#include <string>

#include "tools/pages/page.h"

namespace rawfax::tool {

struct PageShape {
    uint32_t fitWidth = 0;      // 0: as it is
    bool scale = false;         // --scale: reach fitWidth by scaling, not padding or cropping
    double rowsPerInch = 0;     // 196 (--fine), 98 (--standard), 0: as it is
    bool square = false;        // --square
    bool any() const { return fitWidth != 0 || rowsPerInch > 0 || square; }
};

// "1728", or the T.4 widths by paper: A4 (1728), B4 (2048), A3 (2432), in
// any case; false for anything else.
bool ParseFitWidth(const std::string& text, uint32_t& width);

// Shapes the page and its resolution as asked. A page without a resolution
// is taken at the fax mode's (204 x 196) for --fine, --standard and --square.
void ShapePage(const PageShape& shape, Page& page);

}  // namespace rawfax::tool
