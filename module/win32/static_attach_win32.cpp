// Linked only into the static library: a program that links the module's
// objects is no DLL, so the loader never calls DllMain for it. An image TLS
// callback receives the same process and thread attaches and detaches, and
// hands them on to the module entry. (No <windows.h> here: its DLL_* macros
// would clash with the module's names for the reasons.)
#include "module/module_entry.h"

namespace {

using TlsCallback = void(__stdcall*)(void* instance, unsigned long reason, void* reserved);

void __stdcall RunModuleEntry(void* instance, unsigned long reason, void* reserved) {
    DllMain(instance, static_cast<uint32_t>(reason), reserved);
}

}  // namespace

// The C run-time's TLS directory runs every callback placed between its
// .CRT$XLA and .CRT$XLZ markers.
extern "C" const char _tls_used;
extern "C" __attribute__((section(".CRT$XLY"), used)) const TlsCallback rawfaxModuleEntryCallback =
    RunModuleEntry;
// Keeps the TLS directory in the image even where nothing else asks for it.
extern "C" __attribute__((used)) const void* const rawfaxTlsDirectory = &_tls_used;
