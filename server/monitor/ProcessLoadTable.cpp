/*
 * Keeps one record per process in a sorted set and finds it by a key that borrows the name. The
 * record overloads of the order reduce to the key comparison, so a lookup and the set itself agree
 * on one order.
 */
#include "ProcessLoadTable.h"

namespace {

unsigned char FoldCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

ProcessLoadKey KeyOf(const ProcessLoadRecord& record) {
    return ProcessLoadKey{record.ProcessId, record.CreateTime, record.ImageName};
}

} // namespace

// Folding to lower case puts '_' (95) before the letters (from 97). Where one name is a prefix of
// the other, the shorter comes first.
int CompareImageNames(std::string_view left, std::string_view right) {
    size_t common = left.size() < right.size() ? left.size() : right.size();
    for (size_t i = 0; i < common; ++i) {
        unsigned char a = FoldCase(static_cast<unsigned char>(left[i]));
        unsigned char b = FoldCase(static_cast<unsigned char>(right[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

bool ProcessLoadOrder::operator()(const ProcessLoadKey& left, const ProcessLoadKey& right) const {
    if (left.ProcessId != right.ProcessId) {
        return left.ProcessId < right.ProcessId;
    }
    // A process id used again comes with another creation time and so gets a record of its own.
    if (left.CreateTime != right.CreateTime) {
        return left.CreateTime < right.CreateTime;
    }
    return CompareImageNames(left.ImageName, right.ImageName) < 0;
}

bool ProcessLoadOrder::operator()(const ProcessLoadRecord& left,
                                  const ProcessLoadRecord& right) const {
    return (*this)(KeyOf(left), KeyOf(right));
}

bool ProcessLoadOrder::operator()(const ProcessLoadRecord& left,
                                  const ProcessLoadKey& right) const {
    return (*this)(KeyOf(left), right);
}

bool ProcessLoadOrder::operator()(const ProcessLoadKey& left,
                                  const ProcessLoadRecord& right) const {
    return (*this)(left, KeyOf(right));
}

const ProcessLoadRecord& ProcessLoadTable::FindOrInsert(const ProcessLoadKey& key) {
    auto place = m_records.lower_bound(key);
    // lower_bound gives the first record not below the key, so it matches unless the key is below
    // it. With ids 4 and 8, key 6 lands on 8 and is new; the same place then serves as the
    // insertion hint.
    if (place != m_records.end() && !ProcessLoadOrder()(key, *place)) {
        return *place;
    }
    ProcessLoadRecord record;
    record.ProcessId = key.ProcessId;
    record.CreateTime = key.CreateTime;
    record.ImageName.assign(key.ImageName);
    return *m_records.emplace_hint(place, std::move(record));
}
