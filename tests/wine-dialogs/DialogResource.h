#pragma once
// Test support: a dialog template as it sits in a built module's resources (DLGTEMPLATE or
// DLGTEMPLATEEX with its items), read back into plain values so that tests can compare it with the
// templates' definition.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

struct DialogResourceItem {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    // Predefined classes are stored as an ordinal (0x80 button, 0x81 edit, 0x82 static, 0x83 list
    // box); the reader turns them into the class name.
    std::string windowClass;
    std::string text;
    uint16_t iconOrdinal = 0; // a text given as an ordinal (a static control showing an icon)
};

struct DialogResource {
    bool extended = false;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string title;
    uint16_t pointSize = 0;
    std::string typeface;
    std::vector<DialogResourceItem> items;
};

// Reads dialog `id` from a module loaded as a data file; nothing when it is missing or damaged.
std::optional<DialogResource> ReadDialogResource(HMODULE module, uint16_t id);

// The raw bytes of a resource of the module; empty when it is missing.
std::string ReadResourceBytes(HMODULE module, const char* type, uint16_t id);

// A built module loaded as data only (no code runs), freed at the end.
class DataModule {
public:
    explicit DataModule(const std::string& path);
    ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE Get() const { return m_module; }

private:
    HMODULE m_module = nullptr;
};
