/*
 * Turns a dialog template's bytes into plain values. ReadDialogResource fetches the bytes through
 * ReadResourceBytes and walks them front to back with a Reader, whose position is the only guide
 * to where the next field lies, so each field must be read in stored order even when its value is
 * dropped. A failed read is remembered rather than reported at once, and the whole result is given
 * up at the end.
 */
#include "DialogResource.h"

#include <cstring>

namespace {

// A cursor over the template's bytes; every read checks the end, so a damaged template gives
// nothing instead of reading past the resource.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Ok() const { return m_ok; }

    template <typename T> T Read() {
        T value{};
        // On a short read the value is zero and the position stays put. No later read sets m_ok
        // back to true, so callers can check once after many reads.
        if (m_pos + sizeof(T) > m_size) {
            m_ok = false;
            return value;
        }
        // Copied, as a field may lie at an address not aligned for T.
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    // A zero-terminated UTF-16 text, returned as ANSI (the templates hold ASCII only).
    std::string Text() {
        std::string text;
        for (;;) {
            uint16_t c = Read<uint16_t>();
            if (!m_ok || c == 0) {
                return text;
            }
            text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
    }
    // A field that is empty (0), an ordinal (0xFFFF then the number) or a text.
    std::string TextOrOrdinal(uint16_t* ordinal) {
        // Only looks, because an empty field or a text must still have its first character when
        // Text reads it. An ordinal is consumed as two words: 0xFFFF, 0x0080 comes back as "#128".
        uint16_t first = Peek();
        if (first == 0xFFFF) {
            Read<uint16_t>();
            uint16_t number = Read<uint16_t>();
            if (ordinal) {
                *ordinal = number;
            }
            return "#" + std::to_string(number);
        }
        return Text();
    }
    // Rounds up to a multiple of 4 from the template's start: 5 becomes 8, 8 stays 8. It may pass
    // the end, which the next read catches.
    void AlignDword() { m_pos = (m_pos + 3) & ~size_t(3); }
    void Skip(size_t bytes) {
        if (m_pos + bytes > m_size) {
            m_ok = false;
        } else {
            m_pos += bytes;
        }
    }

private:
    uint16_t Peek() {
        uint16_t value = 0;
        if (m_pos + 2 <= m_size) {
            std::memcpy(&value, m_data + m_pos, 2);
        }
        return value;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

std::string ClassName(const std::string& stored, uint16_t ordinal) {
    switch (ordinal) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x83:
        return "ListBox";
    case 0x84:
        return "ScrollBar";
    case 0x85:
        return "ComboBox";
    // Ordinal 0 means the class was stored as a text; an unknown ordinal keeps its "#number" form.
    default:
        return stored;
    }
}

} // namespace

std::string ReadResourceBytes(HMODULE module, const char* type, uint16_t id) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found) {
        return {};
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) {
        return {};
    }
    // The copy stays valid after the module is freed.
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

std::optional<DialogResource> ReadDialogResource(HMODULE module, uint16_t id) {
    std::string bytes = ReadResourceBytes(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, id);
    if (bytes.empty()) {
        return std::nullopt;
    }
    Reader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    DialogResource dialog;
    uint16_t count = 0;
    // An extended template begins with the words 1 and 0xFFFF. In a plain one these bytes belong
    // to the style, so the reader starts over from the first byte.
    if (in.Read<uint16_t>() == 1 && in.Read<uint16_t>() == 0xFFFF) {
        dialog.extended = true;
        in.Read<uint32_t>(); // help id
        dialog.exStyle = in.Read<uint32_t>();
        dialog.style = in.Read<uint32_t>();
    } else {
        in = Reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        dialog.style = in.Read<uint32_t>();
        dialog.exStyle = in.Read<uint32_t>();
    }
    count = in.Read<uint16_t>();
    dialog.x = in.Read<int16_t>();
    dialog.y = in.Read<int16_t>();
    dialog.cx = in.Read<int16_t>();
    dialog.cy = in.Read<int16_t>();
    in.TextOrOrdinal(nullptr); // menu
    in.TextOrOrdinal(nullptr); // class
    dialog.title = in.Text();
    if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog.pointSize = in.Read<uint16_t>();
        if (dialog.extended) {
            in.Read<uint16_t>(); // weight
            in.Read<uint8_t>();  // italic
            in.Read<uint8_t>();  // character set
        }
        dialog.typeface = in.Text();
    }
    // The Ok test stops a damaged template from adding up to 65535 empty items.
    for (uint16_t i = 0; i < count && in.Ok(); ++i) {
        // Items start on a 4-byte boundary, whatever the length of the text before them.
        in.AlignDword();
        DialogResourceItem item;
        if (dialog.extended) {
            in.Read<uint32_t>(); // help id
            item.exStyle = in.Read<uint32_t>();
            item.style = in.Read<uint32_t>();
        } else {
            item.style = in.Read<uint32_t>();
            item.exStyle = in.Read<uint32_t>();
        }
        item.x = in.Read<int16_t>();
        item.y = in.Read<int16_t>();
        item.cx = in.Read<int16_t>();
        item.cy = in.Read<int16_t>();
        item.id = dialog.extended ? in.Read<uint32_t>() : in.Read<uint16_t>();
        uint16_t classOrdinal = 0;
        std::string storedClass = in.TextOrOrdinal(&classOrdinal);
        item.windowClass = ClassName(storedClass, classOrdinal);
        uint16_t textOrdinal = 0;
        std::string text = in.TextOrOrdinal(&textOrdinal);
        if (textOrdinal) {
            item.iconOrdinal = textOrdinal;
        } else {
            item.text = text;
        }
        uint16_t extra = in.Read<uint16_t>();
        in.Skip(extra);
        dialog.items.push_back(item);
    }
    if (!in.Ok()) {
        return std::nullopt;
    }
    return dialog;
}

// A failed load leaves a null handle, which Get returns and the destructor skips.
DataModule::DataModule(const std::string& path)
    : m_module(LoadLibraryExA(path.c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
}

DataModule::~DataModule() {
    if (m_module) {
        FreeLibrary(m_module);
    }
}
