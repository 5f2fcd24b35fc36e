// The AllowedHosts list on any text.
// 1. AllowList against a second reader written here from the list's rules: blanks, tabs and commas
//    separate entries; an entry is a strict dotted quad (four decimal parts of one to three digits,
//    each 0 to 255) with an optional "/" and a prefix length of one or two digits, 0 to 32; an
//    entry that cannot be read matches nothing; an empty list lets everyone in.
// 2. The list as the plug-in's settings read it from Velnet.ini, where a long value comes back cut
//    to the profile buffer: it may allow less than the whole list, never more.
#include "FuzzCheck.h"
#include "AllowList.h"
#include "ScratchDirectory.h"
#include "ProfileText.h"
#include "VelnetSettings.h"
#include "platform/ProfileFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using tarvex::velnet::AllowList;

namespace {

struct Entry {
    bool valid;
    uint32_t network;
    uint32_t prefix;
};

bool ReadPart(const std::string& part, uint32_t limit, uint32_t& value) {
    if (part.empty() || part.size() > 3) {
        return false;
    }
    value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= limit;
}

Entry ReadOne(const std::string& text) {
    Entry entry{false, 0, 32};
    std::string address = text;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        address = text.substr(0, slash);
        std::string length = text.substr(slash + 1);
        if (length.size() > 2 || !ReadPart(length, 32, entry.prefix)) {
            return entry;
        }
    }
    std::vector<std::string> parts(1);
    for (char c : address) {
        if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() != 4) {
        return entry;
    }
    for (const std::string& part : parts) {
        uint32_t value = 0;
        if (!ReadPart(part, 255, value)) {
            return entry;
        }
        entry.network = (entry.network << 8) | value;
    }
    entry.valid = true;
    return entry;
}

std::vector<Entry> ReadList(const std::string& text) {
    std::vector<Entry> entries;
    std::string current;
    for (size_t n = 0; n <= text.size(); ++n) {
        char c = n < text.size() ? text[n] : ' ';
        if (c == ' ' || c == '\t' || c == ',') {
            if (!current.empty()) {
                entries.push_back(ReadOne(current));
            }
            current.clear();
        } else {
            current += c;
        }
    }
    return entries;
}

bool Allows(const std::vector<Entry>& entries, uint32_t address) {
    if (entries.empty()) {
        return true;
    }
    for (const Entry& entry : entries) {
        if (!entry.valid) {
            continue;
        }
        uint64_t mask = entry.prefix == 0 ? 0 : (0xFFFFFFFFull << (32 - entry.prefix)) & 0xFFFFFFFF;
        if ((address & mask) == (entry.network & mask)) {
            return true;
        }
    }
    return false;
}

// Addresses worth asking about: those of the input, and each entry's network with its edges.
std::vector<uint32_t> Probes(const std::vector<Entry>& entries, FuzzedDataProvider& input) {
    std::vector<uint32_t> probes = {0, 0xFFFFFFFF, 0x7F000001};
    for (const Entry& entry : entries) {
        if (!entry.valid) {
            continue;
        }
        uint32_t mask = entry.prefix == 0 ? 0 : ~uint32_t(0) << (32 - entry.prefix);
        probes.push_back(entry.network);
        probes.push_back((entry.network & mask) - 1);
        probes.push_back((entry.network & mask) | ~mask);
        probes.push_back(((entry.network & mask) | ~mask) + 1);
    }
    for (int n = 0; n < 8 && input.remaining_bytes() >= 4; ++n) {
        probes.push_back(input.ConsumeIntegral<uint32_t>());
    }
    return probes;
}

const std::string& ScratchFile() {
    static const std::string path = tarvex::fuzz::ScratchDirectory() + "/Velnet.ini";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string text = input.ConsumeRandomLengthString(1200);
    std::vector<Entry> expected = ReadList(text);
    AllowList list;
    list.Parse(text);
    size_t invalid = 0;
    for (const Entry& entry : expected) {
        invalid += entry.valid ? 0 : 1;
    }
    FUZZ_CHECK(list.IsRestricted() == !expected.empty());
    FUZZ_CHECK(list.InvalidEntries() == invalid);
    std::vector<uint32_t> probes = Probes(expected, input);
    for (uint32_t address : probes) {
        FUZZ_CHECK(list.Allows(address) == Allows(expected, address));
    }

    // Through the settings file: one line, so no line breaks (or zeros) in the value.
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ',';
        }
    }
    std::string file = "[Server]\nAllowedHosts=" + text + "\n";
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out << file;
    }
    // The whole value as the profile rules give it, without the buffer's limit.
    std::string whole =
        tarvex::platform::profile::ReadEntry(file, "Server", "AllowedHosts", "", file.size() + 1);
    AllowList wholeList;
    wholeList.Parse(whole);
    tarvex::velnet::VelnetSettings settings;
    settings.Read(ScratchFile());
    FUZZ_TRACE(
        "whole [%s]\nas read [%s]\n", whole.c_str(),
        tarvex::platform::ReadProfileString(ScratchFile(), "Server", "AllowedHosts", "").c_str());
    for (uint32_t address : Probes(ReadList(whole), input)) {
        if (settings.serverAllowedHosts.Allows(address)) {
            FUZZ_CHECK(wholeList.Allows(address));
        }
    }
    return 0;
}
