#include "ProcFs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tarvex::platform::procfs {

Descriptor::~Descriptor() {
    if (m_fd >= 0) {
        int saved = errno;
        close(m_fd);
        errno = saved;
    }
}

Descriptor::Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        // The new descriptor is in place before old closes the previous one at the end of this
        // block.
        Descriptor old(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
    }
    return *this;
}

namespace {

// Consumes the whole run of digits even on overflow. After 1844674407370955161 a final 5 still
// fits, while a 6 is caught because the limit drops to 1844674407370955160.
bool ParseUnsigned(const char*& cursor, const char* end, uint64_t& value) {
    const char* start = cursor;
    uint64_t result = 0;
    bool overflow = false;
    while (cursor < end && *cursor >= '0' && *cursor <= '9') {
        uint64_t digit = static_cast<uint64_t>(*cursor - '0');
        // A number that does not fit is no number: wrapped, it would pass for a small one.
        overflow = overflow || result > (UINT64_MAX - digit) / 10;
        result = result * 10 + digit;
        ++cursor;
    }
    value = result;
    return cursor != start && !overflow;
}

void SkipField(const char*& cursor, const char* end) {
    while (cursor < end && *cursor != ' ') {
        ++cursor;
    }
}

// Steps over exactly one space and fails at the end of the text, so a truncated line is rejected.
bool NextField(const char*& cursor, const char* end) {
    if (cursor >= end || *cursor != ' ') {
        return false;
    }
    ++cursor;
    return cursor < end;
}

} // namespace

bool ParseStat(const char* text, size_t length, StatFields& out) {
    const char* end = text + length;
    const char* open = static_cast<const char*>(memchr(text, '(', length));
    // A name may itself hold spaces and parentheses, so the last ")" ends it: "12 (a) b) S" gives
    // "a) b".
    const char* close = static_cast<const char*>(memrchr(text, ')', length));
    if (!open || !close || close < open) {
        return false;
    }
    const char* cursor = text;
    uint64_t pid = 0;
    if (!ParseUnsigned(cursor, open, pid) || pid > UINT32_MAX) {
        return false;
    }
    out.processId = static_cast<uint32_t>(pid);
    out.name = open + 1;
    out.nameLength = static_cast<size_t>(close - open - 1);

    // Fields after the name, numbered as in proc(5): 3 state ... 9 flags ... 14 utime, 15 stime
    // ... 22 starttime. Fields that may be negative are skipped, never parsed.
    cursor = close + 1;
    // Each case must leave the cursor just behind its field, on the space that NextField expects.
    for (int field = 3; field <= 22; ++field) {
        if (!NextField(cursor, end)) {
            return false;
        }
        switch (field) {
        case 3:
            out.state = *cursor;
            SkipField(cursor, end);
            break;
        case 9:
        case 14:
        case 15:
        case 22: {
            uint64_t* target = field == 9    ? &out.flags
                               : field == 14 ? &out.userTicks
                               : field == 15 ? &out.systemTicks
                                             : &out.startTicks;
            if (!ParseUnsigned(cursor, end, *target)) {
                return false;
            }
            break;
        }
        default:
            SkipField(cursor, end);
            break;
        }
    }
    return true;
}

void WriteStatPath(uint32_t processId, char* path) {
    // Up to 10 digits, built without formatting.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + processId % 10);
        processId /= 10;
    } while (processId != 0);
    while (count > 0) {
        *path++ = digits[--count];
    }
    memcpy(path, "/stat", 6);
}

int OpenStat(int procDir, uint32_t processId) {
    // "/proc/" + "<pid>/stat" + NUL.
    char path[6 + kStatPathBytes];
    char* p = path;
    if (procDir < 0) {
        memcpy(p, "/proc/", 6);
        p += 6;
    }
    WriteStatPath(processId, p);
    return openat(procDir < 0 ? AT_FDCWD : procDir, path, O_RDONLY | O_CLOEXEC);
}

ssize_t ReadOnce(int file, char* buffer, size_t size) {
    ssize_t length;
    do {
        length = read(file, buffer, size);
    } while (length < 0 && errno == EINTR);
    return length;
}

ssize_t ReadStat(int procDir, uint32_t processId, char* buffer, size_t size) {
    Descriptor file(OpenStat(procDir, processId));
    if (!file.IsValid()) {
        return -1;
    }
    return ReadOnce(file.Get(), buffer, size);
}

int64_t TicksTo100ns(uint64_t ticks) {
    // Asked once and kept; 100 stands in if the system gives no answer.
    static const uint64_t ticksPerSecond = [] {
        long hz = sysconf(_SC_CLK_TCK);
        return hz > 0 ? static_cast<uint64_t>(hz) : 100u;
    }();
    constexpr uint64_t units = 10'000'000;
    if (units % ticksPerSecond == 0) {
        // At 100 ticks per second the factor is 100000, so 250 ticks become 25,000,000 units, or
        // 2.5 s. Dividing first keeps the product small; the line below multiplies first to avoid
        // losing the remainder.
        return static_cast<int64_t>(ticks * (units / ticksPerSecond));
    }
    return static_cast<int64_t>(ticks * units / ticksPerSecond);
}

} // namespace tarvex::platform::procfs
