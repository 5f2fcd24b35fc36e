// The library's load and unload hooks on ELF systems: run by the dynamic loader when the library
// is mapped into the process (dlopen or program start) and when it is unmapped (dlclose or exit).
#include "LibraryHooks.h"

namespace {

[[gnu::constructor]] void KestrelProcessAttach() {
    tarvex::cipher::OnLibraryLoad();
}

[[gnu::destructor]] void KestrelProcessDetach() {
    tarvex::cipher::OnLibraryUnload();
}

} // namespace
