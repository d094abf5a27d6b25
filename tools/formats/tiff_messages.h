// libtiff reports through process-wide handlers; the tool keeps its last
// error for its own one-line messages and drops its warnings.
#pragma once

#include <string>

namespace rawfax::tool {

// Installs the handlers and forgets the last error.
void CaptureTiffMessages();

// " (libtiff: <its last error>)", or "" when it reported none.
std::string TiffErrorDetail();

}  // namespace rawfax::tool
