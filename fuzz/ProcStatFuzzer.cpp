// One /proc/<pid>/stat line, any bytes, read from a buffer of exactly its length: ParseStat must
// stay inside the buffer and agree with a second reading written here from proc(5): the pid before
// the name, the name from the first "(" to the last ")", then fields separated by single blanks,
// numbered from 3 (state); flags (9), utime (14), stime (15) and starttime (22) are unsigned
// decimal numbers that fit their types (the pid 32 bits, the others 64). Like the reader, it does
// not look at anything behind starttime, nor behind the pid's digits up to the "(".
#include "FuzzCheck.h"
#include "ProcFs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tarvex::platform::procfs::ParseStat;
using tarvex::platform::procfs::StatFields;

namespace {

// The leading digits of text as a number; nothing without a digit or when it overflows 64 bits.
std::optional<uint64_t> LeadingNumber(const std::string& text) {
    uint64_t value = 0;
    size_t n = 0;
    for (; n < text.size() && text[n] >= '0' && text[n] <= '9'; ++n) {
        uint64_t digit = static_cast<uint64_t>(text[n] - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (n == 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<StatFields> Expected(const std::string& line) {
    size_t open = line.find('(');
    size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    StatFields fields{};
    std::optional<uint64_t> pid = LeadingNumber(line.substr(0, open));
    if (!pid || *pid > UINT32_MAX) {
        return std::nullopt;
    }
    fields.processId = static_cast<uint32_t>(*pid);
    fields.nameLength = close - open - 1;
    std::string rest = line.substr(close + 1);
    if (rest.empty() || rest[0] != ' ') {
        return std::nullopt;
    }
    std::vector<std::string> parts(1);
    for (size_t n = 1; n < rest.size(); ++n) {
        if (rest[n] == ' ') {
            parts.emplace_back();
        } else {
            parts.back() += rest[n];
        }
    }
    // Field k is parts[k - 3]; each field up to 22 must begin inside the line: a blank that
    // ends the line opens no field.
    if (parts.size() < 20 || (parts.size() == 20 && rest.back() == ' ' && parts[19].empty())) {
        return std::nullopt;
    }
    fields.state = parts[0].empty() ? ' ' : parts[0][0];
    uint64_t* targets[] = {&fields.flags, &fields.userTicks, &fields.systemTicks,
                           &fields.startTicks};
    int numbers[] = {9, 14, 15, 22};
    for (int k = 0; k < 4; ++k) {
        const std::string& part = parts[static_cast<size_t>(numbers[k] - 3)];
        std::optional<uint64_t> value = LeadingNumber(part);
        // A number is read up to its first other byte, and a field after it must follow at once:
        // only the last field read may carry more behind its digits.
        if (!value ||
            (numbers[k] != 22 && part.find_first_not_of("0123456789") != std::string::npos)) {
            return std::nullopt;
        }
        *targets[k] = *value;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap block of exactly the line's length (never null, as a read buffer never is).
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), data, size);
    const char* buffer = copy.get();
    StatFields fields{};
    bool parsed = ParseStat(buffer, size, fields);
    std::optional<StatFields> expected =
        Expected(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(parsed == expected.has_value());
    if (!parsed) {
        return 0;
    }
    FUZZ_CHECK(fields.processId == expected->processId);
    FUZZ_CHECK(fields.name >= buffer && fields.name + fields.nameLength <= buffer + size);
    FUZZ_CHECK(fields.nameLength == expected->nameLength);
    FUZZ_CHECK(fields.state == expected->state);
    FUZZ_CHECK(fields.flags == expected->flags);
    FUZZ_CHECK(fields.userTicks == expected->userTicks);
    FUZZ_CHECK(fields.systemTicks == expected->systemTicks);
    FUZZ_CHECK(fields.startTicks == expected->startTicks);
    return 0;
}
