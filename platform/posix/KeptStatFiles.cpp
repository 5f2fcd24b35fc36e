#include "KeptStatFiles.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tarvex::platform::procfs {

KeptStatFiles::~KeptStatFiles() {
    int saved = errno;
    for (const Entry& entry : m_kept) {
        if (entry.descriptor >= 0) {
            close(entry.descriptor);
        }
    }
    for (const Entry& entry : m_next) {
        close(entry.descriptor);
    }
    errno = saved;
}

void KeptStatFiles::CloseAll(std::vector<Entry>& entries, StatFileRing& closer) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].descriptor >= 0) {
            closer.Add(entries[i].descriptor);
            entries[i].descriptor = -1;
        }
    }
}

void KeptStatFiles::BeginSnapshot(size_t capacity) {
    m_cursor = 0;
    m_next.clear();
    m_capacity = capacity;
    m_next.reserve(std::min(capacity, m_kept.size() + m_kept.size() / 4 + 16));
}

int KeptStatFiles::Take(uint32_t processId, StatFileRing& closer) {
    // Kept files of lower ids that this listing passed over: those processes have ended.
    size_t passed = m_cursor;
    while (m_cursor < m_kept.size() && m_kept[m_cursor].processId < processId) {
        ++m_cursor;
    }
    for (size_t i = passed; i < m_cursor; ++i) {
        closer.Add(m_kept[i].descriptor);
        m_kept[i].descriptor = -1;
    }
    if (m_cursor < m_kept.size() && m_kept[m_cursor].processId == processId) {
        int descriptor = m_kept[m_cursor].descriptor;
        m_kept[m_cursor].descriptor = -1;
        ++m_cursor;
        return descriptor;
    }
    return -1;
}

bool KeptStatFiles::Keep(uint32_t processId, int descriptor) {
    if (m_next.size() >= m_capacity) {
        return false;
    }
    m_next.push_back({processId, descriptor});
    return true;
}

void KeptStatFiles::EndSnapshot(StatFileRing& closer) {
    CloseAll(m_kept, closer);
    m_kept.swap(m_next);
    m_next.clear();
    m_cursor = 0;
    // Files opened anew are kept in the order their batches were read, behind the ones taken
    // from the last set: sorted once here, so that the next snapshot finds them in one pass.
    auto byId = [](const Entry& a, const Entry& b) { return a.processId < b.processId; };
    if (!std::is_sorted(m_kept.begin(), m_kept.end(), byId)) {
        std::sort(m_kept.begin(), m_kept.end(), byId);
    }
}

void KeptStatFiles::Drop(StatFileRing& closer) {
    CloseAll(m_kept, closer);
    CloseAll(m_next, closer);
    m_kept.clear();
    m_next.clear();
    m_cursor = 0;
    m_capacity = 0;
}

} // namespace tarvex::platform::procfs
