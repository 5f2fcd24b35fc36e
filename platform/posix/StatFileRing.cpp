#include "StatFileRing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvex::platform::procfs {

namespace {

int Enter(int ring, unsigned submit, unsigned wait, unsigned flags) {
    return static_cast<int>(syscall(__NR_io_uring_enter, ring, submit, wait, flags, nullptr, 0));
}

unsigned LoadAcquire(const unsigned* value) {
    return __atomic_load_n(value, __ATOMIC_ACQUIRE);
}

void StoreRelease(unsigned* target, unsigned value) {
    __atomic_store_n(target, value, __ATOMIC_RELEASE);
}

// An operation this kernel's ring does not know: the file was neither opened nor closed.
bool IsUnsupported(int result) {
    return result == -EINVAL || result == -EOPNOTSUPP;
}

} // namespace

StatFileRing::~StatFileRing() {
    Flush();
    GiveUpRing();
}

bool StatFileRing::Open(int procDir) {
    if (m_ring.IsValid()) {
        return true;
    }
    io_uring_params params{};
    m_ring = Descriptor(static_cast<int>(syscall(__NR_io_uring_setup, kBatch, &params)));
    if (!m_ring.IsValid()) {
        return false;
    }
    // A completion ring at least as long as the submission ring: one batch never overflows it.
    if (!(params.features & IORING_FEAT_SINGLE_MMAP) || params.sq_entries < kBatch ||
        params.cq_entries < params.sq_entries) {
        GiveUpRing();
        return false;
    }
    m_ringsSize = std::max(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                           params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
    void* rings = mmap(nullptr, m_ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                       m_ring.Get(), IORING_OFF_SQ_RING);
    m_entriesSize = params.sq_entries * sizeof(io_uring_sqe);
    void* entries = mmap(nullptr, m_entriesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                         m_ring.Get(), IORING_OFF_SQES);
    m_rings = rings == MAP_FAILED ? nullptr : rings;
    m_entries = entries == MAP_FAILED ? nullptr : static_cast<io_uring_sqe*>(entries);
    if (!m_rings || !m_entries) {
        GiveUpRing();
        return false;
    }
    char* base = static_cast<char*>(m_rings);
    m_sqHead = reinterpret_cast<unsigned*>(base + params.sq_off.head);
    m_sqTail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
    m_sqMask = *reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
    m_cqHead = reinterpret_cast<unsigned*>(base + params.cq_off.head);
    m_cqTail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
    m_cqMask = *reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
    m_completions = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
    // Entry i of the submission ring is always slot i of the entries.
    auto* order = reinterpret_cast<unsigned*>(base + params.sq_off.array);
    for (unsigned i = 0; i < params.sq_entries; ++i) {
        order[i] = i;
    }
    // A kernel that does not know one of the operations says so here (and the file is opened or
    // closed the plain way).
    uint32_t self = static_cast<uint32_t>(getpid());
    int file = -1;
    OpenBatch(procDir, &self, 1, &file);
    if (file >= 0) {
        Add(file);
        Flush();
    }
    return m_ring.IsValid();
}

io_uring_sqe* StatFileRing::Queue(unsigned index) {
    unsigned tail = __atomic_load_n(m_sqTail, __ATOMIC_RELAXED) + index;
    io_uring_sqe* entry = &m_entries[tail & m_sqMask];
    memset(entry, 0, sizeof *entry);
    return entry;
}

void StatFileRing::OpenBatch(int procDir, const uint32_t* processIds, unsigned count, int* files) {
    int saved = errno;
    unsigned notTaken = 0;
    if (m_ring.IsValid()) {
        for (unsigned i = 0; i < count; ++i) {
            WriteStatPath(processIds[i], m_paths[i]);
            files[i] = -EIO; // until its completion says otherwise
            io_uring_sqe* entry = Queue(i);
            entry->opcode = IORING_OP_OPENAT;
            entry->fd = procDir;
            entry->addr = reinterpret_cast<uintptr_t>(m_paths[i]);
            entry->open_flags = O_RDONLY | O_CLOEXEC;
            entry->user_data = i;
        }
        Run(count, Kind::Open, files, notTaken);
    }
    // Without a ring, or where it did not take them or did not know the operation.
    for (unsigned i = 0; i < count; ++i) {
        if (i >= notTaken || IsUnsupported(files[i])) {
            int file = OpenStat(procDir, processIds[i]);
            files[i] = file >= 0 ? file : -errno;
        }
    }
    errno = saved;
}

void StatFileRing::Add(int descriptor) {
    if (!m_ring.IsValid()) {
        int saved = errno;
        close(descriptor);
        errno = saved;
        return;
    }
    m_descriptors[m_pending++] = descriptor;
    if (m_pending == kBatch) {
        Flush();
    }
}

void StatFileRing::Flush() {
    if (m_pending == 0) {
        return;
    }
    int saved = errno;
    unsigned notTaken = 0;
    if (m_ring.IsValid()) {
        for (unsigned i = 0; i < m_pending; ++i) {
            io_uring_sqe* entry = Queue(i);
            entry->opcode = IORING_OP_CLOSE;
            entry->fd = m_descriptors[i];
            entry->user_data = static_cast<uint64_t>(m_descriptors[i]);
        }
        Run(m_pending, Kind::Close, nullptr, notTaken);
    }
    for (unsigned i = notTaken; i < m_pending; ++i) {
        close(m_descriptors[i]);
    }
    m_pending = 0;
    errno = saved;
}

bool StatFileRing::Run(unsigned count, Kind kind, int* files, unsigned& notTaken) {
    const unsigned start = __atomic_load_n(m_sqTail, __ATOMIC_RELAXED);
    unsigned end = start + count;
    StoreRelease(m_sqTail, end);
    m_completed = 0;
    // Submitted and waited for in one call. Opens of files already known to the kernel and
    // closes complete during their submission, so the wait mostly ends at once; waiting for all
    // of them keeps the promise that a flushed descriptor is free again.
    bool failed = false;
    for (;;) {
        Reap(kind, files);
        unsigned unsubmitted = end - LoadAcquire(m_sqHead);
        if (unsubmitted == 0 && m_completed >= end - start) {
            break;
        }
        unsigned waited = end - start - m_completed;
        if (Enter(m_ring.Get(), unsubmitted, waited, IORING_ENTER_GETEVENTS) >= 0 ||
            errno == EINTR) {
            continue;
        }
        failed = true;
        if (unsubmitted == 0) {
            // It cannot be waited on. What it took completes all the same, unseen: a close
            // closes; an open's descriptor stays unknown, and its process fails the sample.
            break;
        }
        // It takes no more: what it did not take is taken back from its queue and done by the
        // caller; what it took is waited for.
        unsigned taken = LoadAcquire(m_sqHead);
        StoreRelease(m_sqTail, taken);
        end = taken;
    }
    notTaken = end - start;
    if (failed || m_unsupported) {
        GiveUpRing(); // from now on every file is opened and closed the plain way
    }
    return !failed;
}

void StatFileRing::Reap(Kind kind, int* files) {
    unsigned head = __atomic_load_n(m_cqHead, __ATOMIC_RELAXED);
    unsigned tail = LoadAcquire(m_cqTail);
    for (; head != tail; ++head) {
        const io_uring_cqe& completion = m_completions[head & m_cqMask];
        if (kind == Kind::Open) {
            files[completion.user_data] = completion.res;
        } else if (IsUnsupported(completion.res)) {
            // The descriptor was left open.
            close(static_cast<int>(completion.user_data));
        }
        m_unsupported = m_unsupported || IsUnsupported(completion.res);
        ++m_completed;
    }
    StoreRelease(m_cqHead, head);
}

void StatFileRing::GiveUpRing() {
    if (m_entries) {
        munmap(m_entries, m_entriesSize);
        m_entries = nullptr;
    }
    if (m_rings) {
        munmap(m_rings, m_ringsSize);
        m_rings = nullptr;
    }
    m_ring = Descriptor();
}

} // namespace tarvex::platform::procfs
