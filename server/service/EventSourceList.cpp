#include "EventSourceList.h"

#include <algorithm>
#include <cstring>

bool AddToSourcesList(const std::vector<char>& value, const char* name,
                      std::vector<char>& updated) {
    size_t nameLength = strlen(name);
    size_t size = value.size();
    // The value and, zero-filled, one name more: every text is followed by a zero within it.
    std::vector<char> buffer(value);
    buffer.resize(size + nameLength + 1, '\0');
    size_t position = 0;
    while (position < size && buffer[position] != '\0') {
        const char* text = &buffer[position];
        if (strcmp(text, name) == 0) {
            return false;
        }
        position += strlen(text) + 1;
    }
    if (position > size) {
        return false; // the last text ran to the value's end without its zero: not a list
    }
    memcpy(&buffer[position], name, nameLength + 1);
    // The buffer's last byte is still zero and closes the list again.
    updated = std::move(buffer);
    return true;
}

bool RemoveFromSourcesList(const std::vector<char>& value, const char* name,
                           std::vector<char>& updated) {
    size_t size = value.size();
    if (size == 0 || value[0] == '\0') {
        return false;
    }
    size_t nameLength = strlen(name);
    std::vector<char> buffer(size, '\0');
    size_t newSize = size;
    size_t in = 0;
    size_t out = 0;
    bool changed = false;
    while (in < size && value[in] != '\0') {
        const char* text = &value[in];
        size_t textLength = strnlen(text, size - in);
        if (textLength == nameLength && memcmp(text, name, nameLength) == 0) {
            // A last name without its zero (a damaged value) takes only its own bytes.
            newSize -= std::min(nameLength + 1, size - in);
            changed = true;
        } else {
            memcpy(&buffer[out], text, textLength);
            out += textLength + 1; // the zero is already there
        }
        in += textLength + 1;
    }
    if (!changed) {
        return false;
    }
    buffer.resize(newSize);
    updated = std::move(buffer);
    return true;
}
