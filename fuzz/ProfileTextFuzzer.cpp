// A profile (INI) text, any bytes, edited the way the settings writer edits a file: set one key,
// remove one key or remove one section. Every line outside the edited place stays byte for byte as
// it was, and reading the text back gives what was written (or the default for what was removed).
#include "FuzzCheck.h"
#include "ProfileText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace tarvex::platform::profile;

namespace {

bool IsBlank(char c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x1a || c == ' ';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

size_t LineBreaks(const std::string& text) {
    size_t count = 0;
    for (size_t n = 0; n < text.size(); ++n) {
        if (text[n] == '\n' || (text[n] == '\r' && (n + 1 == text.size() || text[n + 1] != '\n'))) {
            ++count;
        }
    }
    return count;
}

// Where the line that begins at `begin` ends, its break included, with lines split as the reader
// splits them: at "\r\n", a lone "\r" or "\n".
size_t LineEnd(const std::string& text, size_t begin) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
        return text.size();
    }
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
        ++end;
    }
    return end + 1;
}

// Whether `after` is `before` with one whole line, break and all, taken out. Counting the breaks
// in the bytes that differ is not enough for this: where neighbouring lines look alike, the first
// difference can fall inside a "\r\n" and the bytes that differ then span two lines' breaks.
// A UTF-8 byte order mark at the start belongs to the file, not to its first line, and stays.
bool OneLineTakenOut(const std::string& before, const std::string& after) {
    if (after.size() >= before.size()) {
        return false;
    }
    const size_t length = before.size() - after.size();
    const size_t firstLine = before.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (size_t begin = firstLine; begin < before.size();) {
        size_t end = LineEnd(before, begin);
        if (end - begin == length && before.compare(0, begin, after, 0, begin) == 0 &&
            before.compare(end, std::string::npos, after, begin, std::string::npos) == 0) {
            return true;
        }
        begin = end;
    }
    return false;
}

// The bytes the edit took out of `before` and put in their place: everything before and behind
// them is the same in both texts, byte for byte.
void ChangedBytes(const std::string& before, const std::string& after, std::string& removed,
                  std::string& added) {
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    removed = before.substr(head, before.size() - head - tail);
    added = after.substr(head, after.size() - head - tail);
}

// The bytes as C escapes where they are not printable, so that a trace shows a NUL or a "\r".
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            escaped += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            escaped += code;
        }
    }
    return escaped;
}

// A name or value from a small alphabet that holds the format's own marks.
std::string Word(FuzzedDataProvider& input, size_t maxLength) {
    static const char kAlphabet[] = "abAB01 \t=;[]\"'._";
    std::string word;
    size_t length = input.ConsumeIntegralInRange<size_t>(0, maxLength);
    for (size_t n = 0; n < length; ++n) {
        word += kAlphabet[input.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet - 2)];
    }
    return word;
}

// What the reader gives for a value that was written: blanks around it dropped, then one pair of
// matching quotes.
std::string AsRead(const std::string& value) {
    std::string text = Trim(value);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    int what = input.ConsumeIntegralInRange(0, 2); // 0 set, 1 remove key, 2 remove section
    std::string section = Word(input, 8);
    std::string key = Word(input, 8);
    std::string value = Word(input, 12);
    std::string text = input.ConsumeRemainingBytesAsString();

    const char* keyArgument = what == 2 ? nullptr : key.c_str();
    const char* valueArgument = what == 0 ? value.c_str() : nullptr;
    if (!KeepsLineStructure(section.c_str(), keyArgument, valueArgument)) {
        return 0;
    }
    std::optional<std::string> edited = Edit(text, section.c_str(), keyArgument, valueArgument);
    const std::string& result = edited ? *edited : text;
    const size_t huge = text.size() + value.size() + 64;

    FUZZ_TRACE("what %d, section [%s], key [%s], value [%s]\ntext [%s]\nresult [%s]\n", what,
               Escaped(section).c_str(), Escaped(key).c_str(), Escaped(value).c_str(),
               Escaped(text).c_str(), Escaped(result).c_str());
    std::string removed;
    std::string added;
    ChangedBytes(text, result, removed, added);
    if (what == 0) {
        // The text of at most one line replaced, or lines added (the key's, with a blank line and
        // its section's header for a new section).
        FUZZ_CHECK(LineBreaks(removed) <= 1);
        FUZZ_CHECK(ReadEntry(result, section.c_str(), key.c_str(), "\x01missing", huge) ==
                   AsRead(value));
    } else if (what == 1) {
        // One key's line taken out, nothing put in (or nothing changed when there is no such key).
        FUZZ_CHECK(result == text || OneLineTakenOut(text, result));
    } else {
        // A section's lines taken out, nothing put in.
        FUZZ_CHECK(added.empty());
    }
    // Setting the same value again changes nothing. (Removals are not repeated: as with the
    // system's writer, a removal takes the first key or section of that name, and a later one of
    // the same name comes forward.)
    if (edited && what == 0) {
        std::optional<std::string> again =
            Edit(result, section.c_str(), keyArgument, valueArgument);
        FUZZ_TRACE("again [%s]\n", again ? Escaped(*again).c_str() : "(no edit)");
        FUZZ_CHECK(!again || *again == result);
    }
    return 0;
}
