/*
 * Builds the text for a result code in one switch: it starts from fallback wording, and a listed
 * code replaces both the name and the meaning before they are joined with the number.
 */
#include "tools/common/result_text.h"

#include "rawfax/rawfax.h"

namespace rawfax::tool {

std::string DescribeResult(int32_t result) {
    // An unlisted code n keeps these two, giving "unknown result (n): the operation stopped", so a
    // new code works without a case here but reads vaguely.
    const char* name = "unknown result";
    const char* meaning = "the operation stopped";
    switch (result) {
        case FAX_OK: name = "FAX_OK"; meaning = "success"; break;
        case FAX_FAILURE: name = "FAX_FAILURE"; meaning = "the operation failed"; break;
        case FAX_ERR_NO_MEMORY: name = "FAX_ERR_NO_MEMORY"; meaning = "out of memory"; break;
        case FAX_ERR_OPEN_READ: name = "FAX_ERR_OPEN_READ"; meaning = "the file cannot be opened for reading"; break;
        case FAX_ERR_PARAMETER: name = "FAX_ERR_PARAMETER"; meaning = "unusable parameters or image geometry"; break;
        case FAX_ERR_OPEN_WRITE: name = "FAX_ERR_OPEN_WRITE"; meaning = "the file cannot be created"; break;
        case FAX_ERR_BITS_PER_PIXEL: name = "FAX_ERR_BITS_PER_PIXEL"; meaning = "the bitmap is not one bit per pixel"; break;
        case FAX_ERR_DATA_END: name = "FAX_ERR_DATA_END"; meaning = "the coded data ended inside a line"; break;
        case FAX_ERR_EARLY_EOL: name = "FAX_ERR_EARLY_EOL"; meaning = "an EOL came inside a line"; break;
        case FAX_ERR_LINE_WIDTH: name = "FAX_ERR_LINE_WIDTH"; meaning = "a line's codes run past the width"; break;
        case FAX_ERR_BAD_CODE: name = "FAX_ERR_BAD_CODE"; meaning = "the coded data holds an invalid code"; break;
        case FAX_ERR_WRITE: name = "FAX_ERR_WRITE"; meaning = "writing the output failed"; break;
        default: break;
    }
    // The number is printed for listed codes too, but for an unlisted one it is all that tells it
    // from another.
    return std::string(name) + " (" + std::to_string(result) + "): " + meaning;
}

}  // namespace rawfax::tool
