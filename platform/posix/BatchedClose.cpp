#include "BatchedClose.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/io_uring.h>
#include <sys/eventfd.h>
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

void CloseKeepingErrno(int descriptor) {
    int saved = errno;
    close(descriptor);
    errno = saved;
}

} // namespace

BatchedClose::~BatchedClose() {
    Flush();
    GiveUpRing();
}

bool BatchedClose::Open() {
    if (m_ring.IsValid()) {
        return true;
    }
    io_uring_params params{};
    m_ring = Descriptor(static_cast<int>(syscall(__NR_io_uring_setup, kBatch, &params)));
    if (!m_ring.IsValid()) {
        return false;
    }
    if (!(params.features & IORING_FEAT_SINGLE_MMAP) || params.sq_entries < kBatch ||
        params.cq_entries < kBatch) {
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
    // A kernel that does not know the close operation says so here (and the descriptor is
    // closed the plain way).
    int probe = eventfd(0, EFD_CLOEXEC);
    if (probe < 0) {
        GiveUpRing();
        return false;
    }
    Add(probe);
    Flush();
    return m_ring.IsValid();
}

void BatchedClose::Add(int descriptor) {
    if (!m_ring.IsValid()) {
        CloseKeepingErrno(descriptor);
        return;
    }
    m_descriptors[m_pending++] = descriptor;
    if (m_pending == kBatch) {
        Flush();
    }
}

void BatchedClose::Flush() {
    if (m_pending == 0) {
        return;
    }
    int saved = errno;
    if (m_ring.IsValid()) {
        Submit();
    } else {
        for (unsigned i = 0; i < m_pending; ++i) {
            close(m_descriptors[i]);
        }
    }
    m_pending = 0;
    errno = saved;
}

void BatchedClose::Submit() {
    unsigned start = __atomic_load_n(m_sqTail, __ATOMIC_RELAXED);
    for (unsigned i = 0; i < m_pending; ++i) {
        io_uring_sqe* entry = &m_entries[(start + i) & m_sqMask];
        memset(entry, 0, sizeof *entry);
        entry->opcode = IORING_OP_CLOSE;
        entry->fd = m_descriptors[i];
        entry->user_data = static_cast<uint64_t>(m_descriptors[i]);
    }
    unsigned end = start + m_pending;
    StoreRelease(m_sqTail, end);
    m_completed = 0;
    // Submitted and waited for in one call; a close of such a file completes during its
    // submission, so the wait ends at once. Waiting for all of them keeps the promise that the
    // descriptors are free again when Flush() returns.
    bool ringFailed = false;
    for (;;) {
        Reap();
        unsigned unsubmitted = end - LoadAcquire(m_sqHead);
        if (unsubmitted == 0 && m_completed >= end - start) {
            break;
        }
        unsigned waited = end - start - m_completed;
        if (Enter(m_ring.Get(), unsubmitted, waited, IORING_ENTER_GETEVENTS) >= 0 ||
            errno == EINTR) {
            continue;
        }
        if (unsubmitted == 0) {
            // It cannot be waited on: the kernel closes what it took all the same.
            ringFailed = true;
            break;
        }
        // The ring takes no more: what it did not take is taken back from its queue and closed
        // here, and what it took is waited for.
        unsigned taken = LoadAcquire(m_sqHead);
        StoreRelease(m_sqTail, taken);
        for (unsigned position = taken; position != end; ++position) {
            close(m_descriptors[position - start]);
        }
        end = taken;
    }
    if (ringFailed || m_unsupported) {
        GiveUpRing(); // every later descriptor is closed at once
    }
}

void BatchedClose::Reap() {
    unsigned head = __atomic_load_n(m_cqHead, __ATOMIC_RELAXED);
    unsigned tail = LoadAcquire(m_cqTail);
    for (; head != tail; ++head) {
        const io_uring_cqe& completion = m_completions[head & m_cqMask];
        if (completion.res == -EINVAL || completion.res == -EOPNOTSUPP) {
            // The kernel does not know the operation and left the descriptor open.
            close(static_cast<int>(completion.user_data));
            m_unsupported = true;
        }
        ++m_completed;
    }
    StoreRelease(m_cqHead, head);
}

void BatchedClose::GiveUpRing() {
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
