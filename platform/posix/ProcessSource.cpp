#include "platform/ProcessSource.h"

#include "ProcFs.h"
#include "StatFileRing.h"
#include "platform/ProcessTermination.h"
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace tarvex::platform {

namespace {

// One process as the snapshot buffer keeps it: this header, then the name's bytes, padded so that
// the next header is aligned.
struct PackedProcess {
    uint32_t processId;
    uint32_t nameLength;
    int64_t createTime;
    uint64_t cpuTime;
};

constexpr size_t kInitialSnapshotBytes = 65536;

size_t PackedSize(size_t nameLength) {
    return (sizeof(PackedProcess) + nameLength + alignof(PackedProcess) - 1) &
           ~(alignof(PackedProcess) - 1);
}

// The snapshot buffer: one allocation per sample as long as the estimate holds, growing by doubling
// when more processes turn up than the previous sample saw.
class SnapshotBuffer {
public:
    explicit SnapshotBuffer(size_t capacity) { Reserve(capacity); }

    bool IsValid() const { return m_data != nullptr; }
    size_t Used() const { return m_used; }

    bool Append(const procfs::StatFields& stat) {
        size_t size = PackedSize(stat.nameLength);
        if (m_used + size > m_capacity && !Reserve(std::max(m_capacity * 2, m_used + size))) {
            return false;
        }
        PackedProcess header{stat.processId, static_cast<uint32_t>(stat.nameLength),
                             procfs::TicksTo100ns(stat.startTicks),
                             static_cast<uint64_t>(procfs::TicksTo100ns(stat.userTicks) +
                                                   procfs::TicksTo100ns(stat.systemTicks))};
        memcpy(m_data.get() + m_used, &header, sizeof header);
        memcpy(m_data.get() + m_used + sizeof header, stat.name, stat.nameLength);
        m_used += size;
        return true;
    }

    void Walk(ProcessVisitor& visitor) const {
        for (size_t offset = 0; offset < m_used;) {
            PackedProcess header;
            memcpy(&header, m_data.get() + offset, sizeof header);
            ProcessSnapshotEntry entry{
                header.processId, header.createTime, header.cpuTime, true,
                std::string_view(m_data.get() + offset + sizeof header, header.nameLength)};
            visitor.Visit(entry);
            offset += PackedSize(header.nameLength);
        }
    }

private:
    bool Reserve(size_t capacity) {
        std::unique_ptr<char[]> data(new (std::nothrow) char[capacity]);
        if (!data) {
            return false;
        }
        if (m_used) {
            memcpy(data.get(), m_data.get(), m_used);
        }
        m_data = std::move(data);
        m_capacity = capacity;
        return true;
    }

    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
    size_t m_used = 0;
};

bool IsProcessIdName(const char* name, uint32_t& processId) {
    uint64_t value = 0;
    if (*name == '\0') {
        return false;
    }
    for (; *name; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(*name - '0');
        if (value > UINT32_MAX) {
            return false;
        }
    }
    processId = static_cast<uint32_t>(value);
    return true;
}

// The processes of /proc. The directory stays open from Bind() on; every sample rewinds it, lists
// it and reads each process's stat file with one read; the files are opened and closed in batches
// (StatFileRing), all of them closed before the sample ends.
class ProcFsProcessSource final : public ProcessSource {
public:
    bool Bind() override {
        if (!m_procDir.IsValid()) {
            m_procDir = procfs::Descriptor(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (m_procDir.IsValid()) {
            m_files.Open(m_procDir.Get()); // without a ring the files are opened one by one
        }
        return m_procDir.IsValid();
    }

    uint32_t ProcessorCount() override { return GetProcessorCount(); }

    bool QuerySystemTime(int64_t& now) override {
        timespec ts;
        if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
            return false;
        }
        now = static_cast<int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
        return true;
    }

    bool VisitSnapshot(ProcessVisitor& visitor) override {
        if (!m_procDir.IsValid() || lseek(m_procDir.Get(), 0, SEEK_SET) != 0) {
            return false;
        }
        SnapshotBuffer snapshot(std::max(kInitialSnapshotBytes, m_lastSnapshotBytes / 4 * 5));
        if (!snapshot.IsValid()) {
            return false;
        }
        bool listed = ListAndRead(snapshot);
        m_files.Flush(); // keeps errno
        if (!listed) {
            return false;
        }
        m_lastSnapshotBytes = snapshot.Used();
        snapshot.Walk(visitor);
        return true;
    }

    bool Terminate(uint32_t processId, int64_t createTime) override {
        return KillProcess(processId, createTime);
    }

private:
    bool ListAndRead(SnapshotBuffer& snapshot) {
        alignas(dirent64) char entries[32768];
        uint32_t batch[procfs::StatFileRing::kBatch];
        unsigned listed = 0;
        for (;;) {
            ssize_t length = getdents64(m_procDir.Get(), entries, sizeof entries);
            if (length < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (length == 0) {
                return listed == 0 || ReadBatch(batch, listed, snapshot);
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
                offset += entry->d_reclen;
                uint32_t processId;
                if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) ||
                    !IsProcessIdName(entry->d_name, processId)) {
                    continue;
                }
                batch[listed++] = processId;
                if (listed == procfs::StatFileRing::kBatch) {
                    if (!ReadBatch(batch, listed, snapshot)) {
                        return false;
                    }
                    listed = 0;
                }
            }
        }
    }

    // Opens the stat files of these processes together and reads them one by one. Every file
    // opened is handed to the ring to be closed, also when the sample fails on the way.
    bool ReadBatch(const uint32_t* processIds, unsigned count, SnapshotBuffer& snapshot) {
        int files[procfs::StatFileRing::kBatch];
        m_files.OpenBatch(m_procDir.Get(), processIds, count, files);
        bool ok = true;
        for (unsigned i = 0; i < count; ++i) {
            if (ok) {
                ok = ReadProcess(processIds[i], files[i], snapshot);
            } else if (files[i] >= 0) {
                m_files.Add(files[i]);
            }
        }
        return ok;
    }

    // Reads one process's stat file (file: its descriptor, or -errno) into the snapshot. A process
    // that ended since the listing simply is not in the snapshot. Any other failure (no descriptor
    // or memory left) fails the whole sample: leaving a live process out would make its next
    // interval cover two and double its load.
    bool ReadProcess(uint32_t processId, int file, SnapshotBuffer& snapshot) {
        if (file == -EMFILE) {
            // The files opened together or waiting for their batch's close may be what is
            // missing: those waiting are closed, and this one is opened on its own.
            m_files.Flush();
            file = procfs::OpenStat(m_procDir.Get(), processId);
            if (file < 0) {
                file = -errno;
            }
        }
        if (file < 0) {
            errno = -file;
            return errno == ENOENT || errno == ESRCH;
        }
        ssize_t read = procfs::ReadOnce(file, m_stat, sizeof m_stat);
        m_files.Add(file); // keeps errno
        if (read < 0) {
            return errno == ENOENT || errno == ESRCH;
        }
        procfs::StatFields fields;
        if (!procfs::ParseStat(m_stat, static_cast<size_t>(read), fields)) {
            errno = EIO;
            return false;
        }
        return snapshot.Append(fields);
    }

    procfs::Descriptor m_procDir;
    procfs::StatFileRing m_files;
    size_t m_lastSnapshotBytes = 0;
    char m_stat[1024];
};

} // namespace

std::unique_ptr<ProcessSource> MakeSystemProcessSource() {
    return std::make_unique<ProcFsProcessSource>();
}

} // namespace tarvex::platform
