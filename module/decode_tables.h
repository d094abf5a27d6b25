// The lifetime of the six decoding tables in the calling thread's record.
#pragma once

#include <cstdint>

namespace rawfax {

// Takes a reference on the tables, loading them on the first one.
// FAX_OK, or FAX_ERR_NO_MEMORY when a table could not be loaded.
int32_t AcquireDecodeTables();
// Drops a reference; the last one frees the tables.
void ReleaseDecodeTables();

}  // namespace rawfax
