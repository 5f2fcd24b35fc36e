#include "platform/ProcessSource.h"

#include "KeptStatFiles.h"
#include "ProcFs.h"
#include "StatFileRing.h"
#include "platform/DescriptorLimit.h"
#include "platform/ProcessTermination.h"
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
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

// The stat files kept open from one snapshot for the next: at most this many, and at most a quarter
// of the descriptor limit, so that the sockets and files of everything else in the process keep
// three quarters of it. Bind asks for a limit that lets all of them be kept.
constexpr size_t kMaxKeptStatFiles = 4096;
constexpr uint64_t kWantedDescriptorLimit = 4 * kMaxKeptStatFiles;

size_t KeptStatFileCapacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return kMaxKeptStatFiles;
    }
    return std::min(kMaxKeptStatFiles, static_cast<size_t>(limit.rlim_cur / 4));
}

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
// it and reads each process's stat file with one read. A process seen by the last sample is read
// through the file that sample kept open (KeptStatFiles); the others' files are opened in batches
// (StatFileRing) and kept in turn, or closed in batches where no more can be kept. A process whose
// kept file reports it gone is opened anew: its id may name a new process now.
class ProcFsProcessSource final : public ProcessSource {
public:
    bool Bind() override {
        if (!m_procDir.IsValid()) {
            m_procDir = procfs::Descriptor(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (m_procDir.IsValid()) {
            m_files.Open(m_procDir.Get()); // without a ring the files are opened one by one
            RaiseDescriptorLimit(kWantedDescriptorLimit);
            m_keepCapacity = KeptStatFileCapacity();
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
        m_kept.BeginSnapshot(m_keepCapacity);
        bool listed = ListAndRead(snapshot);
        if (listed) {
            m_kept.EndSnapshot(m_files);
        } else {
            m_kept.Drop(m_files);
        }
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
                int kept = m_kept.Take(processId, m_files);
                if (kept >= 0) {
                    int result = ReadKept(processId, kept, snapshot);
                    if (result < 0) {
                        return false;
                    }
                    if (result > 0) {
                        continue;
                    }
                    // Gone since the last sample; its id may name a new process, opened below.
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

    // Reads a process's stat file kept from the last sample into the snapshot and keeps it again:
    // 1 when read, 0 when the process it was opened for has ended (the file is closed), -1 when
    // the sample fails.
    int ReadKept(uint32_t processId, int file, SnapshotBuffer& snapshot) {
        ssize_t read;
        do {
            read = pread(file, m_stat, sizeof m_stat, 0);
        } while (read < 0 && errno == EINTR);
        if (read <= 0) {
            m_files.Add(file); // keeps errno
            return read == 0 || errno == ESRCH || errno == ENOENT ? 0 : -1;
        }
        return Accept(processId, file, static_cast<size_t>(read), snapshot) ? 1 : -1;
    }

    // Parses what was read of a process's stat file into the snapshot; the file is kept for the
    // next sample, or handed to the ring to be closed.
    bool Accept(uint32_t processId, int file, size_t length, SnapshotBuffer& snapshot) {
        if (!m_kept.Keep(processId, file)) {
            m_files.Add(file);
        }
        procfs::StatFields fields;
        if (!procfs::ParseStat(m_stat, length, fields)) {
            errno = EIO;
            return false;
        }
        return snapshot.Append(fields);
    }

    // Reads one process's stat file (file: its descriptor, or -errno) into the snapshot. A process
    // that ended since the listing simply is not in the snapshot. Any other failure (no descriptor
    // or memory left) fails the whole sample: leaving a live process out would make its next
    // interval cover two and double its load.
    bool ReadProcess(uint32_t processId, int file, SnapshotBuffer& snapshot) {
        if (file == -EMFILE) {
            // The files kept for the next sample, opened together or waiting for their batch's
            // close may be what is missing: the kept ones and those waiting are closed, this
            // sample keeps no more, and this one is opened on its own. Kept files thus never fail
            // a sample that would work without them.
            m_kept.Drop(m_files);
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
        if (read < 0) {
            m_files.Add(file); // keeps errno
            return errno == ENOENT || errno == ESRCH;
        }
        return Accept(processId, file, static_cast<size_t>(read), snapshot);
    }

    procfs::Descriptor m_procDir;
    procfs::StatFileRing m_files;
    procfs::KeptStatFiles m_kept; // destroyed before the ring, which it never uses then
    size_t m_keepCapacity = 0;    // set by Bind from the descriptor limit
    size_t m_lastSnapshotBytes = 0;
    char m_stat[1024];
};

} // namespace

std::unique_ptr<ProcessSource> MakeSystemProcessSource() {
    return std::make_unique<ProcFsProcessSource>();
}

} // namespace tarvex::platform
