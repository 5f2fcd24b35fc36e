#pragma once
// Reading /proc/<pid>/stat, shared by the process snapshot and termination of this backend.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace tarvex::platform::procfs {

// Owns one file descriptor; closes it on destruction. Move-only.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    int Get() const { return m_fd; }

private:
    int m_fd = -1;
};

// The fields of a stat line that this backend reads.
struct StatFields {
    uint32_t processId;
    const char* name; // between the first "(" and the last ")", not terminated
    size_t nameLength;
    char state;
    uint64_t flags;     // the kernel's PF_* flags
    uint64_t userTicks; // utime, in clock ticks
    uint64_t systemTicks;
    uint64_t startTicks; // start time after boot, in clock ticks
};

// PF_KTHREAD: the process is a kernel thread, which ignores every signal.
constexpr uint64_t kKernelThreadFlag = 0x00200000;

// Parses one stat line. False when it does not have the fields above.
bool ParseStat(const char* text, size_t length, StatFields& out);

// Writes "<pid>/stat" and its terminator into path, which has room for kStatPathBytes.
constexpr size_t kStatPathBytes = 16; // "4294967295/stat" and the terminator
void WriteStatPath(uint32_t processId, char* path);

// Opens <pid>/stat below the directory descriptor (AT_FDCWD with "/proc" in front when procDir is
// -1), read-only and close-on-exec. The descriptor, or -1 with errno set.
int OpenStat(int procDir, uint32_t processId);

// One read of an open stat file, repeated when a signal interrupts it. The bytes read, or -1 with
// errno set.
ssize_t ReadOnce(int file, char* buffer, size_t size);

// Reads <pid>/stat below the directory descriptor (AT_FDCWD with "/proc" in front when procDir is
// -1) with one open, one read and one close. The bytes read, or -1 with errno set.
ssize_t ReadStat(int procDir, uint32_t processId, char* buffer, size_t size);

// Clock ticks (stat's unit) in 100-ns units.
int64_t TicksTo100ns(uint64_t ticks);

} // namespace tarvex::platform::procfs
