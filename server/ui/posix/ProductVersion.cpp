#include "ProductVersion.h"

// Set by the build from the program's version (1.0.0.0).
#ifndef TARVEX_SERVER_VERSION_PARTS
#define TARVEX_SERVER_VERSION_PARTS 0, 0, 0
#endif

ProductVersion ReadProductVersion() {
    return ProductVersion{TARVEX_SERVER_VERSION_PARTS};
}
