#include "ServiceContext.h"

#include <unistd.h>

// systemd, cron and every other starter without a user at a terminal give the program a standard
// input that is no terminal; a user in a shell gives it the terminal.
bool IsServiceContext() {
    return isatty(STDIN_FILENO) == 0;
}
