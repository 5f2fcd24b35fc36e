/*
 * Turns a module's dialog templates and strings into the text of a Windows resource script.
 * WriteResourceScript appends every dialog in array order, then the string table, to a single
 * string that the helpers extend in place. Numbers and style bits go out as stored; only text is
 * escaped, through Quoted.
 */
#include "dialogkit/ResourceScript.h"

#include <cstdio>

namespace dialogkit {
namespace {

// A resource-compiler string literal: quotes doubled, backslashes and line breaks escaped.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') {
            out += "\"\"";
        } else if (*p == '\\') {
            out += "\\\\";
        } else if (*p == '\n') {
            out += "\\n";
        } else {
            out += *p;
        }
    }
    return out + "\"";
}

// Group boxes, radio buttons and push buttons share one window class; the low bits of the item's
// style tell them apart. Labels, icons and unknown kinds fall through to Static.
const char* ClassName(int32_t kind) {
    switch (kind) {
    case kDialogEdit:
        return "Edit";
    case kDialogGroupBox:
    case kDialogRadioButton:
    case kDialogPushButton:
        return "Button";
    case kDialogListBox:
        return "ListBox";
    default:
        return "Static";
    }
}

std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

void WriteItem(const DialogTemplate& dialog, const DialogItemTemplate& item, std::string& out) {
    // Four 16-bit values need at most 30 characters with separators, so 64 bytes cannot truncate.
    char position[64];
    snprintf(position, sizeof position, "%d, %d, %d, %d", item.x, item.y, item.cx, item.cy);
    out += "    CONTROL ";
    // An icon's text field holds its resource id as a bare number; quoted, it would be a resource
    // name.
    if (item.kind == kDialogIcon) {
        out += std::to_string(item.iconResource);
    } else {
        out += Quoted(item.text);
    }
    out += ", " + std::to_string(item.id) + ", \"" + ClassName(item.kind) + "\", " +
           Hex(item.style) + ", " + position;
    // In a plain DIALOG the item's exStyle is dropped.
    if (dialog.extended) {
        out += ", " + Hex(item.exStyle);
    }
    out += "\n";
}

void WriteDialog(const DialogTemplate& dialog, std::string& out) {
    char header[96];
    snprintf(header, sizeof header, "%d %s %d, %d, %d, %d\n", dialog.id,
             dialog.extended ? "DIALOGEX" : "DIALOG", dialog.x, dialog.y, dialog.cx, dialog.cy);
    out += header;
    out += "STYLE " + Hex(dialog.style) + "\n";
    if (dialog.exStyle != 0) {
        out += "EXSTYLE " + Hex(dialog.exStyle) + "\n";
    }
    // A null title omits the statement, while an empty one still writes CAPTION "".
    if (dialog.title) {
        out += "CAPTION " + Quoted(dialog.title) + "\n";
    }
    out += "FONT " + std::to_string(dialog.fontPointSize) + ", " + Quoted(dialog.fontName) + "\n";
    out += "BEGIN\n";
    for (int32_t i = 0; i < dialog.itemCount; ++i) {
        WriteItem(dialog, dialog.items[i], out);
    }
    out += "END\n\n";
}

} // namespace

std::string WriteResourceScript(const DialogResourceSet& resources) {
    std::string out = "// Generated from the dialog templates; edit those, not this file.\n\n";
    for (int32_t i = 0; i < resources.templateCount; ++i) {
        WriteDialog(*resources.templates[i], out);
    }
    // With no strings the whole block is left out.
    if (resources.stringCount > 0) {
        out += "STRINGTABLE\nBEGIN\n";
        for (int32_t i = 0; i < resources.stringCount; ++i) {
            out += "    " + std::to_string(resources.strings[i].id) + ", " +
                   Quoted(resources.strings[i].text) + "\n";
        }
        out += "END\n";
    }
    return out;
}

} // namespace dialogkit
