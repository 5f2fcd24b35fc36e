// The Application log's "Sources" value (zero-terminated names closed by an empty one), any bytes,
// with a name added and removed: the sizes the edits promise, the names read back, and no read or
// write outside the value.
#include "EventSourceList.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Listing {
    std::vector<std::string> names;
    size_t end = 0;     // where the closing empty name is (or would be)
    bool closed = true; // false when the last name ran to the end without its zero
};

Listing Read(const std::vector<char>& value) {
    Listing listing;
    size_t position = 0;
    while (position < value.size() && value[position] != '\0') {
        size_t zero = position;
        while (zero < value.size() && value[zero] != '\0') {
            ++zero;
        }
        listing.names.emplace_back(value.begin() + static_cast<std::ptrdiff_t>(position),
                                   value.begin() + static_cast<std::ptrdiff_t>(zero));
        if (zero == value.size()) {
            listing.closed = false;
        }
        position = zero + 1;
    }
    listing.end = std::min(position, value.size());
    return listing;
}

bool OnlyZerosFrom(const std::vector<char>& value, size_t from) {
    return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(from), value.end(),
                       [](char c) { return c == '\0'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string name = input.ConsumeRandomLengthString(40);
    name.resize(std::char_traits<char>::length(name.c_str()));
    std::vector<char> value;
    for (uint8_t byte : input.ConsumeRemainingBytes<uint8_t>()) {
        value.push_back(static_cast<char>(byte));
    }
    Listing before = Read(value);
    size_t listed = static_cast<size_t>(std::count(before.names.begin(), before.names.end(), name));

    std::vector<char> added = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'};
    bool addedOk = AddToSourcesList(value, name.c_str(), added);
    FUZZ_CHECK(addedOk == (before.closed && listed == 0));
    if (addedOk) {
        FUZZ_CHECK(added.size() == value.size() + name.size() + 1);
        FUZZ_CHECK(std::equal(
            value.begin(), value.begin() + static_cast<std::ptrdiff_t>(before.end), added.begin()));
        Listing after = Read(added);
        std::vector<std::string> expected = before.names;
        if (!name.empty()) {
            expected.push_back(name);
        }
        // Bytes behind a value's closing zero are no part of the list; where there are none the
        // list read back is the old one and the new name.
        if (OnlyZerosFrom(value, before.end)) {
            FUZZ_CHECK(after.names == expected && after.closed);
        } else {
            FUZZ_CHECK(after.names.size() >= expected.size() &&
                       std::equal(expected.begin(), expected.end(), after.names.begin()));
        }
    } else {
        FUZZ_CHECK(added.size() == 9 && added[0] == 'u');
    }

    std::vector<char> removed = {'u'};
    bool removedOk = RemoveFromSourcesList(value, name.c_str(), removed);
    FUZZ_CHECK(removedOk == (listed > 0));
    if (removedOk) {
        size_t taken = listed * (name.size() + 1);
        // A last name without its zero takes only its own bytes.
        if (!before.closed && before.names.back() == name) {
            taken -= 1;
        }
        FUZZ_CHECK(removed.size() == value.size() - taken);
        Listing after = Read(removed);
        std::vector<std::string> expected;
        for (const std::string& listedName : before.names) {
            if (listedName != name) {
                expected.push_back(listedName);
            }
        }
        FUZZ_CHECK(after.names == expected);
    } else {
        FUZZ_CHECK(removed.size() == 1);
    }
    return 0;
}
