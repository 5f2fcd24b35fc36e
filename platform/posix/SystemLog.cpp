#include "platform/SystemLog.h"

#include <syslog.h>

namespace tarvex::platform {

bool WriteSystemLogEvent(const char* source, uint16_t type, uint32_t, const void*, size_t,
                         const char* text) {
    int priority = LOG_INFO;
    if (type == kSystemLogError) {
        priority = LOG_ERR;
    } else if (type == kSystemLogWarning) {
        priority = LOG_WARNING;
    }
    // openlog keeps the ident pointer; the source is the service's static key name.
    openlog(source, LOG_PID | LOG_NDELAY, LOG_DAEMON);
    syslog(LOG_DAEMON | priority, "%s", text ? text : "");
    closelog();
    return true;
}

} // namespace tarvex::platform
