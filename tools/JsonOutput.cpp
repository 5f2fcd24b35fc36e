/*
 * Builds each line by plain concatenation: JsonLine fixes the order of the fields and passes the
 * variable texts through JsonString. JsonString walks the bytes, copies valid UTF-8 sequences
 * whole, converts other high bytes and escapes ASCII where needed. The result is therefore valid
 * UTF-8 whatever bytes come in.
 */
#include "JsonOutput.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t i) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative and fail the
    // range tests below.
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t code = 0;
    // 0xC0 and 0xC1 could only start overlong forms. Leaving them out here is why the check at the
    // end needs no case for length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC.
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t length = Utf8Length(text, i);
            if (length > 0) {
                out.append(text, i, length);
                i += length;
            } else {
                // Latin-1: the byte is the code point.
                out += static_cast<char>(0xC0 | c >> 6);
                // The byte 0xE9 gives 0xC3 from the statement before and 0xA9 here, which is
                // U+00E9 in UTF-8.
                out += static_cast<char>(0x80 | (c & 0x3F));
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

std::string JsonLine(const HostResult& result) {
    std::string line = "{\"host\":" + JsonString(result.host) +
                       ",\"threshold\":" + std::to_string(result.threshold) +
                       ",\"kill\":" + (result.kill ? "true" : "false") +
                       ",\"ok\":" + (result.isReport ? "true" : "false");
    // Without a report there is no entries field. The reply is added only when one arrived, so a
    // script can tell an unreachable host from one that answered with something else.
    if (!result.isReport) {
        line += ",\"error\":" + JsonString(result.error);
        if (result.answered) {
            line += ",\"reply\":" + JsonString(result.report);
        }
        return line + "}";
    }
    line += ",\"entries\":[";
    for (size_t i = 0; i < result.entries.size(); ++i) {
        const ReportEntry& entry = result.entries[i];
        // The leading std::string makes the following + join strings; two literals cannot be
        // added.
        line += std::string(i == 0 ? "" : ",") + "{\"name\":" + JsonString(entry.name) +
                ",\"peak\":" + std::to_string(entry.peakPercent) + ",\"state\":\"" +
                EntryStateName(entry.state) + "\"";
        if (entry.state == EntryState::KillFailed) {
            line += ",\"error\":" + JsonString(entry.error);
        }
        line += "}";
    }
    return line + "]}";
}
