#pragma once
// What the transport plug-ins' configuration pages are built from: the controls' styles and the
// page frame, so that every plug-in's pages look and navigate alike and are of the same sizes (a
// host's page area then fits any of them). Header only and constant: the build machine's resource
// generator compiles the templates too (cmake/TarvexDialogResources.cmake).
#include <cstddef>
#include <cstdint>

#include "dialogkit/DialogTemplate.h"

namespace tarvex::transport::pages {

inline constexpr uint32_t kControl = kStyleChild | kStyleVisible;
inline constexpr uint32_t kLabel = kControl | kStyleSsLeft | kStyleGroup;
inline constexpr uint32_t kPortEdit =
    kControl | kStyleEsNumber | kStyleEsAutoHScroll | kStyleBorder | kStyleTabStop;
inline constexpr uint32_t kTextEdit = kControl | kStyleEsAutoHScroll | kStyleBorder | kStyleTabStop;
// The key's identifier: shown, never typed.
inline constexpr uint32_t kKeyField =
    kControl | kStyleEsReadOnly | kStyleEsRight | kStyleEsAutoHScroll | kStyleBorder;
inline constexpr uint32_t kButton = kControl | kStyleBsPushButton | kStyleTabStop;
inline constexpr uint32_t kGroupBox = kControl | kStyleBsGroupBox;

// The pages' sizes in dialog units.
inline constexpr int16_t kPageWidth = 132;
inline constexpr int16_t kServerPageHeight = 100;
inline constexpr int16_t kClientPageHeight = 112;

// A page: a borderless child dialog in the host's font that lets keyboard navigation pass between
// the host's controls and its own.
template <std::size_t N>
constexpr DialogTemplate PageTemplate(int32_t id, int16_t height,
                                      const DialogItemTemplate (&items)[N]) {
    return {nullptr,
            "MS Sans Serif",
            items,
            id,
            1,
            0,
            0,
            kPageWidth,
            height,
            kStyleChild | kStyleDsControl | kStyleDsSetFont,
            kExStyleControlParent,
            8,
            static_cast<int32_t>(N)};
}

} // namespace tarvex::transport::pages
