// What the tool says on standard error besides its errors: the warnings
// (which --quiet silences) and, for documents that take a while, a progress
// line "page 120/2000" that is rewritten in place on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace rawfax::tool {

// --quiet: warnings are not printed; errors still are.
void SetQuiet(bool quiet);
bool Quiet();

// A page of total has been written. The line shows on a terminal (or
// always with RAWFAX_PROGRESS=1, never with RAWFAX_PROGRESS=0), once the
// job has run for half a second, and at most ten times a second.
void ShowProgress(uint32_t done, uint32_t total);

// Clears the progress line, before any other message and at the end.
void EndProgress();

}  // namespace rawfax::tool
