#include "platform/Terminal.h"

#include <io.h>
#include <windows.h>

namespace tarvex::platform {

// _isatty also answers true for the NUL device; only a console shows the text to a user.
bool IsTerminal(FILE* stream) {
    int fd = _fileno(stream);
    if (fd < 0) {
        return false;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace tarvex::platform
