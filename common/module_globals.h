// The module-wide values, written only by the process attach and detach.
#pragma once

#include "platform/platform.h"

namespace rawfax {

extern platform::TlsSlot stateSlot;        // the thread-local slot of the records
extern platform::ModuleHandle moduleHandle; // where the module's resources are found
extern int attachCount;                    // process attaches not yet detached

}  // namespace rawfax
