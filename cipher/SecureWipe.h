#pragma once
// Overwriting memory that held a secret so that the compiler cannot drop the stores as dead.
#include <cstddef>
#include <cstdint>

namespace tarvex::cipher {

inline void SecureWipe(void* memory, size_t size) {
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(memory);
    for (size_t n = 0; n < size; ++n) {
        bytes[n] = 0;
    }
}

} // namespace tarvex::cipher
