// DynamicLibrary's ownership of its handle, the same on every platform; loading and unloading are
// the backends'.
#include "platform/DynamicLibrary.h"

#include <utility>

namespace tarvex::platform {

DynamicLibrary::~DynamicLibrary() {
    Unload();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

} // namespace tarvex::platform
