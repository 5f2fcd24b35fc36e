#pragma once
// RC4 as published, byte by byte, written out again for the fuzz targets to say what every output
// byte must be.
#include <cstddef>
#include <cstdint>

namespace tarvex::fuzz {

class ReferenceRc4 {
public:
    ReferenceRc4(const uint8_t* key, size_t length) {
        for (int n = 0; n < 256; ++n) {
            m_s[n] = static_cast<uint8_t>(n);
        }
        uint8_t j = 0;
        for (int n = 0; n < 256; ++n) {
            j = static_cast<uint8_t>(j + m_s[n] + key[n % length]);
            uint8_t t = m_s[n];
            m_s[n] = m_s[j];
            m_s[j] = t;
        }
    }
    uint8_t Next() {
        m_i = static_cast<uint8_t>(m_i + 1);
        m_j = static_cast<uint8_t>(m_j + m_s[m_i]);
        uint8_t t = m_s[m_i];
        m_s[m_i] = m_s[m_j];
        m_s[m_j] = t;
        return m_s[static_cast<uint8_t>(m_s[m_i] + m_s[m_j])];
    }

private:
    uint8_t m_s[256];
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};

} // namespace tarvex::fuzz
