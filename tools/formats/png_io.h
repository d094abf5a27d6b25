// PNG pages through libpng: 1-bit greyscale out, with the resolution as pHYs;
// any PNG in, 1-bit images as they are and the rest thresholded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pages/page.h"

namespace rawfax::tool {

// True when the bytes start with the PNG signature.
bool LooksLikePng(const unsigned char* head, size_t size);

// Appends the PNG of a bitmap to `out`; false with `error` set on failure.
bool EncodePng(const Bitmap& bitmap, const Resolution& resolution, std::vector<uint8_t>& out,
               std::string& error);

// Reads one PNG. A grey or colour image becomes black where its luminance
// (over white where it is transparent) is below `thresholdPercent` of full
// scale, and `thresholded` is set. False with `error` set on failure.
// An image of more than `maxPixels` is refused before any row is read, and
// the raster grows as rows come.
bool ReadPng(std::FILE* in, int thresholdPercent, uint64_t maxPixels, Bitmap& bitmap, Resolution& resolution,
             bool& thresholded, std::string& error);

}  // namespace rawfax::tool
