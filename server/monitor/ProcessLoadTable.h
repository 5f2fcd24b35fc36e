#pragma once
// The processes a session has seen, ordered by id, then creation time, then image name.
#include "ProcessLoadRecord.h"

#include <set>

// Image names compared without regard to letter case, byte by byte as unsigned values (the order
// of the C runtime's case-insensitive multibyte comparison in its default locale, where only ASCII
// letters have case). Negative, zero or positive like strcmp.
int CompareImageNames(std::string_view left, std::string_view right);

// The key order: ProcessId ascending (unsigned), then CreateTime ascending (signed), then
// ImageName by CompareImageNames.
struct ProcessLoadOrder {
    using is_transparent = void;
    bool operator()(const ProcessLoadKey& left, const ProcessLoadKey& right) const;
    bool operator()(const ProcessLoadRecord& left, const ProcessLoadRecord& right) const;
    bool operator()(const ProcessLoadRecord& left, const ProcessLoadKey& right) const;
    bool operator()(const ProcessLoadKey& left, const ProcessLoadRecord& right) const;
};

// An ordered set of records, unique by key, that only grows; a balanced tree, so each lookup is
// logarithmic in the number of processes seen. Threads and locks: none; it belongs to one session
// and only that session's worker uses it.
class ProcessLoadTable {
public:
    using Records = std::set<ProcessLoadRecord, ProcessLoadOrder>;

    // The record with this key. When there is none yet, a new one with zero statistics is added;
    // only then is the name copied.
    const ProcessLoadRecord& FindOrInsert(const ProcessLoadKey& key);

    Records::const_iterator begin() const { return m_records.begin(); }
    Records::const_iterator end() const { return m_records.end(); }
    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }

private:
    Records m_records;
};
