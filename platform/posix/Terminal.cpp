/*
 * Asks isatty about the stream's descriptor to recognise a terminal.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace tarvex::platform {

bool IsTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

} // namespace tarvex::platform
