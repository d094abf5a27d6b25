/*
 * Routes libtiff's errors into one process-wide string that callers append to their own messages,
 * and silences its warnings.
 */
#include "tools/formats/tiff_messages.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace rawfax::tool {
namespace {

std::string lastTiffError;

void KeepTiffError(const char*, const char* format, va_list args) {
    // Longer messages are cut to 511 characters, since vsnprintf keeps the last byte for the NUL.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    lastTiffError = text;
}

void IgnoreTiffWarning(const char*, const char*, va_list) {}

}  // namespace

void CaptureTiffMessages() {
    TIFFSetErrorHandler(KeepTiffError);
    TIFFSetWarningHandler(IgnoreTiffWarning);
    lastTiffError.clear();
}

std::string TiffErrorDetail() { return lastTiffError.empty() ? "" : " (libtiff: " + lastTiffError + ")"; }

}  // namespace rawfax::tool
