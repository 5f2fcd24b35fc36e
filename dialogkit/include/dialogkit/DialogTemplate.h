#pragma once
// Dialog templates as data: the one definition of every dialog of the system, from which each
// renderer builds its windows (the Windows resources are generated from it, the terminal and the
// in-memory kit read it directly). Plain records only, so that a template can be handed across a
// plug-in boundary: a plug-in passes its page's template to the host's renderer.
//
// Positions and sizes are dialog units. Styles are the Win32 style bits, with the Win32 values, so
// that the resource generator writes them as they stand and the other renderers read the same
// meaning from them (tab stop, group start, disabled, digits only, read-only, default button...).
#include <cstddef>
#include <cstdint>

// A rectangle (left, top, right, bottom): dialog units before MapDialogUnits, afterwards the
// renderer's own units (pixels on Windows, character cells in the terminal). The layout of the
// Win32 RECT and of the plug-in contract's PluginRect.
struct DialogRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// What a control is; it decides the window class on Windows and the widget elsewhere.
enum DialogItemKind : int32_t {
    kDialogLabel = 0,       // static text, left-aligned, wraps inside its rectangle
    kDialogEdit = 1,        // single-line edit field
    kDialogGroupBox = 2,    // frame with an optional caption
    kDialogRadioButton = 3, // automatic radio button
    kDialogPushButton = 4,  // push button (BS_DEFPUSHBUTTON in the style makes it the default)
    kDialogListBox = 5,     // list box
    kDialogIcon = 6,        // the icon resource named by iconResource
};

// The Win32 values of the style bits the templates use.
enum : uint32_t {
    kStyleChild = 0x40000000u,           // WS_CHILD
    kStyleVisible = 0x10000000u,         // WS_VISIBLE
    kStyleDisabled = 0x08000000u,        // WS_DISABLED
    kStyleBorder = 0x00800000u,          // WS_BORDER
    kStyleVScroll = 0x00200000u,         // WS_VSCROLL
    kStyleGroup = 0x00020000u,           // WS_GROUP: first control of a group
    kStyleTabStop = 0x00010000u,         // WS_TABSTOP
    kStylePopup = 0x80000000u,           // WS_POPUP
    kStyleCaption = 0x00C00000u,         // WS_CAPTION
    kStyleSysMenu = 0x00080000u,         // WS_SYSMENU
    kStyleDsModalFrame = 0x00000080u,    // DS_MODALFRAME
    kStyleDsSetFont = 0x00000040u,       // DS_SETFONT
    kStyleDsControl = 0x00000400u,       // DS_CONTROL: a dialog that is a control of another one
    kStyleEsRight = 0x00000002u,         // ES_RIGHT
    kStyleEsAutoHScroll = 0x00000080u,   // ES_AUTOHSCROLL
    kStyleEsReadOnly = 0x00000800u,      // ES_READONLY
    kStyleEsNumber = 0x00002000u,        // ES_NUMBER: digits only
    kStyleBsPushButton = 0x00000000u,    // BS_PUSHBUTTON
    kStyleBsDefPushButton = 0x00000001u, // BS_DEFPUSHBUTTON
    kStyleBsGroupBox = 0x00000007u,      // BS_GROUPBOX
    kStyleBsAutoRadio = 0x00000009u,     // BS_AUTORADIOBUTTON
    kStyleLbsNotify = 0x00000001u,       // LBS_NOTIFY
    kStyleLbsSort = 0x00000002u,         // LBS_SORT
    kStyleLbsNoIntegralHeight = 0x00000100u, // LBS_NOINTEGRALHEIGHT
    kStyleSsLeft = 0x00000000u,              // SS_LEFT
    kStyleSsIcon = 0x00000003u,              // SS_ICON
    kExStyleControlParent = 0x00010000u,     // WS_EX_CONTROLPARENT
    kExStyleAppWindow = 0x00040000u,         // WS_EX_APPWINDOW: shown in the task bar
};

// Control ids of the Windows dialog manager that the templates use.
enum : int32_t {
    kIdStatic = -1, // a control without id
    kIdOk = 1,
    kIdCancel = 2,
};

// One control. text may be null (no text); '&' marks the mnemonic letter, "&&" a plain '&'.
// Pointers come first so that the layout is the same rule on 32- and 64-bit builds.
struct DialogItemTemplate {
    const char* text;
    int32_t id;
    int32_t kind; // DialogItemKind
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    uint32_t style;       // full Win32 style of the control (WS_CHILD and WS_VISIBLE included)
    uint32_t exStyle;     // Win32 extended style
    int32_t iconResource; // kDialogIcon: the icon's resource id; 0 otherwise
    int32_t reserved;     // 0
};

// One dialog.
struct DialogTemplate {
    const char* title; // caption; may be null or empty
    const char* fontName;
    const DialogItemTemplate* items;
    int32_t id;       // resource id of the dialog
    int32_t extended; // nonzero: written as an extended dialog (DIALOGEX)
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    uint32_t style;
    uint32_t exStyle;
    int32_t fontPointSize;
    int32_t itemCount;
};

// One entry of a string table.
struct DialogStringResource {
    const char* text;
    int32_t id;
};

// A module's dialog resources: what the resource generator writes for one module.
struct DialogResourceSet {
    const DialogTemplate* const* templates;
    const DialogStringResource* strings;
    int32_t templateCount;
    int32_t stringCount;
};

// What crosses the plug-in boundary is fixed.
static_assert(sizeof(int16_t) == 2 && sizeof(int32_t) == 4, "fixed-size fields");
static_assert(offsetof(DialogItemTemplate, id) == sizeof(void*), "DialogItemTemplate.id");
static_assert(offsetof(DialogItemTemplate, x) == sizeof(void*) + 8, "DialogItemTemplate.x");
static_assert(offsetof(DialogItemTemplate, style) == sizeof(void*) + 16,
              "DialogItemTemplate.style");
static_assert(sizeof(DialogItemTemplate) == sizeof(void*) + 32, "DialogItemTemplate size");
static_assert(offsetof(DialogTemplate, id) == 3 * sizeof(void*), "DialogTemplate.id");
static_assert(offsetof(DialogTemplate, style) == 3 * sizeof(void*) + 16, "DialogTemplate.style");
static_assert(sizeof(DialogTemplate) == 3 * sizeof(void*) + 32, "DialogTemplate size");
static_assert(sizeof(DialogStringResource) == 2 * sizeof(void*), "DialogStringResource size");
static_assert(sizeof(DialogRect) == 16 && offsetof(DialogRect, bottom) == 12, "DialogRect as RECT");
