#include "platform/ProcessSource.h"

#include "platform/AnsiText.h"
#include "platform/ProcessTermination.h"
#include "platform/ProcessorCount.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <windows.h>

namespace tarvex::platform {

namespace {

typedef LONG(NTAPI* NtQuerySystemInformationFn)(ULONG infoClass, PVOID buffer, ULONG size,
                                                PULONG returned);

constexpr ULONG kSystemTimeOfDayInformation = 3;
constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kInitialSnapshotBytes = 65536;
constexpr ULONG kSnapshotGrowthBytes = 1024;

// The head of one entry of the system process information, in the layout of the running bitness:
// the 32-bit build reads the name's character pointer at 0x3c and the id at 0x44, the 64-bit build
// at 0x40 and 0x50.
struct NativeProcessEntry {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LONGLONG Reserved[3];
    LONGLONG CreateTime;
    LONGLONG UserTime;
    LONGLONG KernelTime;
    USHORT NameLength;
    USHORT NameMaximumLength;
    const wchar_t* NameBuffer;
    LONG BasePriority;
    HANDLE UniqueProcessId;
};
static_assert(offsetof(NativeProcessEntry, CreateTime) == 0x20);
static_assert(offsetof(NativeProcessEntry, UserTime) == 0x28);
static_assert(offsetof(NativeProcessEntry, KernelTime) == 0x30);
static_assert(offsetof(NativeProcessEntry, NameLength) == 0x38);
static_assert(offsetof(NativeProcessEntry, NameBuffer) == (sizeof(void*) == 4 ? 0x3c : 0x40));
static_assert(offsetof(NativeProcessEntry, UniqueProcessId) == (sizeof(void*) == 4 ? 0x44 : 0x50));

// The processes as NtQuerySystemInformation reports them; the entry point is looked up in
// ntdll.dll, which every process already has loaded.
class NtProcessSource final : public ProcessSource {
public:
    bool Bind() override {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll) {
            m_query = reinterpret_cast<NtQuerySystemInformationFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
        }
        return m_query != nullptr;
    }

    uint32_t ProcessorCount() override { return GetProcessorCount(); }

    bool QuerySystemTime(int64_t& now) override {
        unsigned char timeOfDay[32];
        if (!m_query ||
            m_query(kSystemTimeOfDayInformation, timeOfDay, sizeof timeOfDay, nullptr)) {
            return false;
        }
        memcpy(&now, timeOfDay + 8, sizeof now);
        return true;
    }

    bool VisitSnapshot(ProcessVisitor& visitor) override {
        if (!m_query) {
            return false;
        }
        // A fresh buffer per query, starting at the size that held the last snapshot (a process
        // table changes little between samples) and 1,024 bytes larger each time it does not fit.
        std::unique_ptr<unsigned char[]> buffer;
        ULONG size = m_lastSnapshotBytes;
        LONG status;
        for (;;) {
            buffer.reset(new (std::nothrow) unsigned char[size]);
            if (!buffer) {
                return false;
            }
            ULONG returned = 0;
            status = m_query(kSystemProcessInformation, buffer.get(), size, &returned);
            if (status != kStatusInfoLengthMismatch) {
                break;
            }
            buffer.reset();
            size += kSnapshotGrowthBytes;
        }
        if (status != 0) {
            return false;
        }
        m_lastSnapshotBytes = size;
        for (size_t offset = 0; offset + sizeof(NativeProcessEntry) <= size;) {
            NativeProcessEntry native;
            memcpy(&native, buffer.get() + offset, sizeof native);
            ProcessSnapshotEntry entry{
                static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(native.UniqueProcessId)),
                native.CreateTime,
                static_cast<uint64_t>(native.KernelTime) + static_cast<uint64_t>(native.UserTime),
                native.NameBuffer != nullptr, std::string_view()};
            if (entry.hasName) {
                // Counted up to the zero terminator, never past the string's own bounds.
                size_t limit =
                    (native.NameMaximumLength > native.NameLength ? native.NameMaximumLength
                                                                  : native.NameLength) /
                    sizeof(wchar_t);
                size_t length = 0;
                while (length < limit && native.NameBuffer[length] != L'\0') {
                    ++length;
                }
                WideToAnsi(reinterpret_cast<const char16_t*>(native.NameBuffer), length, m_name);
                entry.imageName = m_name;
            }
            visitor.Visit(entry);
            if (native.NextEntryOffset == 0) {
                break;
            }
            offset += native.NextEntryOffset;
        }
        return true;
    }

    bool Terminate(uint32_t processId, int64_t createTime) override {
        return KillProcess(processId, createTime);
    }

private:
    NtQuerySystemInformationFn m_query = nullptr;
    ULONG m_lastSnapshotBytes = kInitialSnapshotBytes; // the buffer size that held the last one
    std::string m_name; // the current entry's name; its storage is reused from entry to entry
};

} // namespace

std::unique_ptr<ProcessSource> MakeSystemProcessSource() {
    return std::make_unique<NtProcessSource>();
}

} // namespace tarvex::platform
