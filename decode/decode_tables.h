// The lifetime of the six decoding tables in the calling thread's record.
#pragma once

#include <cstdint>

namespace rawfax {

// Takes a reference on the tables, loading them on the first one.
// FAX_OK, or FAX_ERR_NO_MEMORY when a table could not be loaded.
int32_t AcquireDecodeTables();
// Drops a reference; the last one frees the tables.
void ReleaseDecodeTables();

struct FaxThreadState;
// Frees whatever tables a record being destroyed still holds, however many
// references it had: the attach's own reference is never released otherwise.
void DropDecodeTables(FaxThreadState& record);

}  // namespace rawfax
