// The pages of a document as PDF pages: a TIFF page's strip passed through
// when it is one strip of G3 or G4 with FillOrder 1 (its DecodeParms read
// off the strip and the tags), any other page coded again by the module.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/input_file.h"
#include "tools/pages/page.h"
#include "tools/pages/page_codec.h"
#include "tools/formats/pdf_writer.h"
#include "tools/formats/tiff_input.h"

namespace rawfax::tool {

// True when the image's coded data can go into a PDF unchanged for an
// output of `format` (0: any).
bool CanPassThroughToPdf(const TiffFaxImage& image, int32_t format);

// The resolution a TIFF image's tags give, unknown when they give none.
Resolution TiffTagResolution(const TiffFaxImage& image);

// The page's size: the resolution in dots per inch, or the fax mode's for
// `format` when there is none; an aspect ratio only is scaled to the fax
// mode's vertical resolution.
void SetPdfResolution(PdfFaxPage& page, const Resolution& resolution, int32_t format);

// Reads the image's one strip into `page` with the DecodeParms that
// describe it; false with `error` set.
bool PassTiffStripToPdf(const InputFile& in, const TiffFaxImage& image, PdfFaxPage& page, std::string& error);

// Codes the bitmap as one stream for a PDF page.
bool CodePdfPage(const Bitmap& bitmap, const StreamCoding& coding, bool noEndOfPage, const std::string& spool,
                 PdfFaxPage& page, std::string& error, bool& outputFault);

// Info from the image's descriptive tags.
PdfDocumentInfo PdfInfoOfTiff(const TiffFaxImage& image);

}  // namespace rawfax::tool
