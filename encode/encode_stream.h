// An encoding stream's start and end: the state object with its all-white
// reference line, and the end-of-data sequence with the last buffer write.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "encode/encode_state.h"

namespace rawfax {

// Creates the stream's state object into *state (null on entry). FAX_OK;
// FAX_FAILURE when memory cannot be had (*state stays null);
// FAX_ERR_PARAMETER for a coded width below 1. The caller frees the object with
// KernelFree.
int32_t StartEncodeStream(FaxCodingParams* params, FaxEncodeState** state);

// Writes RTC (Group 3) or EOFB (Group 4), completes the last byte and writes
// what is left in the buffer. FAX_OK, or FAX_ERR_WRITE when any write of the
// stream failed or fell short.
int32_t FinishEncodeStream(FaxCodingParams* params, FaxEncodeState* state);

// Completes the byte being built with zero fill, so that the next code
// starts on a byte boundary. FAX_OK, or FAX_ERR_WRITE after a failed write.
int32_t AlignEncodeStream(FaxCodingParams* params, FaxEncodeState* state);

}  // namespace rawfax
