#include "ProfileText.h"

#include <vector>

namespace tarvex::platform::profile {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr size_t kNone = std::string_view::npos;

// The blanks of the profile format: tab to CR, ^Z (a DOS end of file) and space.
bool IsBlank(char c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x1a || c == ' ';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

struct KeyLine {
    std::string_view name;
    bool hasValue = false;
    // Offsets into the text: the value without blanks around it, and the line itself.
    size_t valueBegin = 0, valueEnd = 0;
    // The end of the value (or of the name, on a line without "=") with the blanks that close the
    // line: what a new value that ends in a blank replaces.
    size_t rawValueEnd = 0;
    size_t lineBegin = 0, contentEnd = 0, lineEnd = 0;
};

struct SectionBlock {
    std::string_view name;
    size_t begin = 0; // the header line, or the first line for the nameless section
    size_t end = 0;   // where the next section's header starts, or the end of the text
    // After the line break of the block's last non-blank line (kNone when there is none), and
    // whether that line has a break at all (the file's last line may not).
    size_t lastLineEnd = kNone;
    bool lastLineHasBreak = true;
    std::vector<KeyLine> keys;
};

// The sections and keys of a profile text, with the offsets an in-place edit needs. The text must
// outlive the document.
class ProfileDocument {
public:
    explicit ProfileDocument(std::string_view text) : m_text(text) {
        size_t pos = text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
        m_bodyBegin = pos;
        m_sections.push_back(SectionBlock{.begin = pos});
        while (pos < text.size()) {
            size_t lineBreak = text.find_first_of("\r\n", pos);
            size_t contentEnd = lineBreak == kNone ? text.size() : lineBreak;
            size_t lineEnd = contentEnd;
            if (lineBreak != kNone) {
                lineEnd = lineBreak + 1;
                if (text[lineBreak] == '\r' && lineEnd < text.size() && text[lineEnd] == '\n') {
                    ++lineEnd;
                }
            }
            AddLine(pos, contentEnd, lineEnd);
            pos = lineEnd;
        }
        m_sections.back().end = text.size();
    }

    size_t BodyBegin() const { return m_bodyBegin; }
    size_t LastContentEnd() const { return m_lastContentEnd; }
    const std::vector<SectionBlock>& Sections() const { return m_sections; }

    // Only the first section of a name counts, as with the system's reader.
    const SectionBlock* FindSection(std::string_view name) const {
        name = Trim(name);
        for (const SectionBlock& block : m_sections) {
            if (SameName(block.name, name)) {
                return &block;
            }
        }
        return nullptr;
    }

    static const KeyLine* FindKey(const SectionBlock& block, std::string_view name) {
        name = Trim(name);
        for (const KeyLine& key : block.keys) {
            if (SameName(key.name, name)) {
                return &key;
            }
        }
        return nullptr;
    }

    std::string_view Value(const KeyLine& key) const {
        return m_text.substr(key.valueBegin, key.valueEnd - key.valueBegin);
    }

private:
    void AddLine(size_t lineBegin, size_t rawEnd, size_t lineEnd) {
        std::string_view raw = m_text.substr(lineBegin, rawEnd - lineBegin);
        std::string_view content = Trim(raw);
        if (content.empty()) {
            return;
        }
        size_t contentBegin = lineBegin + static_cast<size_t>(content.data() - raw.data());
        size_t contentEnd = contentBegin + content.size();
        m_lastContentEnd = contentEnd;
        if (content.front() == '[') {
            size_t close = content.rfind(']');
            if (close != kNone) {
                m_sections.back().end = lineBegin;
                SectionBlock block{.name = Trim(content.substr(1, close - 1)), .begin = lineBegin};
                m_sections.push_back(block);
                NoteLastLine(lineEnd, rawEnd);
                return;
            }
            // Without a closing bracket the line is not a header; the system reads it as a key.
        }
        KeyLine key{.rawValueEnd = rawEnd,
                    .lineBegin = lineBegin,
                    .contentEnd = contentEnd,
                    .lineEnd = lineEnd};
        size_t equals = content.find('=');
        if (equals == kNone) {
            key.name = content;
        } else {
            key.name = Trim(content.substr(0, equals));
            key.hasValue = true;
            key.valueBegin = contentBegin + equals + 1;
            while (key.valueBegin < contentEnd && IsBlank(m_text[key.valueBegin])) {
                ++key.valueBegin;
            }
            key.valueEnd = contentEnd;
        }
        m_sections.back().keys.push_back(key);
        NoteLastLine(lineEnd, rawEnd);
    }

    void NoteLastLine(size_t lineEnd, size_t rawEnd) {
        m_sections.back().lastLineEnd = lineEnd;
        m_sections.back().lastLineHasBreak = lineEnd > rawEnd;
    }

    std::string_view m_text;
    size_t m_bodyBegin = 0;
    size_t m_lastContentEnd = kNone;
    std::vector<SectionBlock> m_sections;
};

// What the system's reader copies into a buffer of bufferSize characters: one pair of matching
// quotes dropped, the rest cut to bufferSize - 1 characters. When the closing quote itself was cut
// off, the system still drops the last character copied, and so does this.
std::string CopyEntry(std::string_view value, size_t bufferSize) {
    value = value.substr(0, value.find('\0'));
    bool quoted = value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
                  value.back() == value.front();
    if (quoted) {
        value.remove_prefix(1);
    }
    std::string copy(value.substr(0, bufferSize - 1));
    if (quoted && bufferSize >= value.size() && !copy.empty()) {
        copy.pop_back();
    }
    return copy;
}

// The system drops trailing spaces (not other blanks) of a default, but keeps its first character.
std::string_view DropTrailingSpaces(std::string_view text) {
    size_t length = text.size();
    while (length > 1 && text[length - 1] == ' ') {
        --length;
    }
    return text.substr(0, length);
}

// Line breaks in text, CR LF counting as one.
size_t CountLineBreaks(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++count;
        }
    }
    return count;
}

std::string Splice(std::string_view text, size_t begin, size_t end, std::string_view insert) {
    std::string result;
    result.reserve(text.size() - (end - begin) + insert.size());
    result.append(text.substr(0, begin)).append(insert).append(text.substr(end));
    return result;
}

} // namespace

std::string ReadEntry(std::string_view text, const char* section, const char* key,
                      const char* defaultValue, size_t bufferSize) {
    ProfileDocument document(text);
    if (const SectionBlock* block = document.FindSection(section)) {
        const KeyLine* entry = ProfileDocument::FindKey(*block, key);
        if (entry && entry->hasValue) {
            return CopyEntry(document.Value(*entry), bufferSize);
        }
    }
    return ReadDefault(defaultValue, bufferSize);
}

std::string ReadDefault(const char* defaultValue, size_t bufferSize) {
    return CopyEntry(DropTrailingSpaces(defaultValue ? defaultValue : ""), bufferSize);
}

std::string DefaultAsItStands(const char* defaultValue, size_t bufferSize) {
    return std::string(
        DropTrailingSpaces(defaultValue ? defaultValue : "").substr(0, bufferSize - 1));
}

bool KeepsLineStructure(const char* section, const char* key, const char* value) {
    auto hasLineBreak = [](const char* text) {
        return text && std::string_view(text).find_first_of("\r\n") != kNone;
    };
    // A key line that begins with "[" reads back as a section's header once a "]" follows.
    auto opensSection = [](const char* text) {
        if (!text) {
            return false;
        }
        std::string_view trimmed = Trim(text);
        return !trimmed.empty() && trimmed.front() == '[';
    };
    return !hasLineBreak(section) && !hasLineBreak(key) && !hasLineBreak(value) &&
           !(key && std::string_view(key).find('=') != kNone) && !opensSection(key);
}

// The system's integer reading: blanks, one sign, an optional "0b", "0o" or "0x" (lower case),
// then digits of that base; anything else ends the number. Wraps to 32 bits.
int32_t ParseInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    if (text.size() - i >= 2 && text[i] == '0') {
        char prefix = text[i + 1];
        base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : prefix == 'x' ? 16 : 10;
        if (base != 10) {
            i += 2;
        }
    }
    uint32_t total = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t digit = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                         : c >= 'a' && c <= 'z' ? static_cast<uint32_t>(c - 'a' + 10)
                         : c >= 'A' && c <= 'Z' ? static_cast<uint32_t>(c - 'A' + 10)
                                                : 99;
        if (digit >= base) {
            break;
        }
        total = total * base + digit;
    }
    return static_cast<int32_t>(negative ? 0u - total : total);
}

std::optional<std::string> Edit(std::string_view text, const char* section, const char* key,
                                const char* value) {
    ProfileDocument document(text);
    std::string_view sectionName = Trim(section);
    if (!key) {
        const SectionBlock* block = document.FindSection(sectionName);
        if (!block) {
            return std::nullopt;
        }
        return Splice(text, block->begin, block->end, "");
    }
    std::string_view keyName = Trim(key);
    if (!value) {
        // Like the system, look in every section of the name for the key to remove.
        for (const SectionBlock& block : document.Sections()) {
            if (!SameName(block.name, sectionName)) {
                continue;
            }
            if (const KeyLine* entry = ProfileDocument::FindKey(block, keyName)) {
                return Splice(text, entry->lineBegin, entry->lineEnd, "");
            }
        }
        return std::nullopt;
    }
    std::string_view newValue = value;
    while (!newValue.empty() && IsBlank(newValue.front())) {
        newValue.remove_prefix(1);
    }
    std::string line = std::string(keyName) + "=" + std::string(newValue) + "\n";
    const SectionBlock* block = document.FindSection(sectionName);
    if (!block) {
        std::string result(text);
        if (result.size() > document.BodyBegin() && result.back() != '\n' &&
            result.back() != '\r') {
            result += '\n';
        }
        if (document.LastContentEnd() != kNone &&
            CountLineBreaks(std::string_view(result).substr(document.LastContentEnd())) < 2) {
            result += '\n'; // a blank line between the last section and the new one
        }
        return result + "[" + std::string(sectionName) + "]\n" + line;
    }
    if (const KeyLine* entry = ProfileDocument::FindKey(*block, keyName)) {
        // The blanks that close the line stay as they were, unless the new value brings blanks
        // of its own there: kept as well, they would pile up at every write of that value, and a
        // second write of the same value would change the line again.
        bool trailingBlank = !newValue.empty() && IsBlank(newValue.back());
        if (!entry->hasValue) {
            std::string assignment = "=";
            assignment += newValue;
            return Splice(text, entry->contentEnd,
                          trailingBlank ? entry->rawValueEnd : entry->contentEnd, assignment);
        }
        std::string_view stored =
            text.substr(entry->valueBegin, entry->rawValueEnd - entry->valueBegin);
        if (document.Value(*entry) == newValue || stored == newValue) {
            return std::nullopt;
        }
        return Splice(text, entry->valueBegin, trailingBlank ? entry->rawValueEnd : entry->valueEnd,
                      newValue);
    }
    if (block->lastLineEnd == kNone) {
        return Splice(text, block->begin, block->begin, line);
    }
    if (!block->lastLineHasBreak) {
        line = std::string("\n").append(line);
    }
    return Splice(text, block->lastLineEnd, block->lastLineEnd, line);
}

} // namespace tarvex::platform::profile
