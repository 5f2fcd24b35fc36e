/*
 * The constructor shuffles a 256-byte permutation by the key, and Apply XORs data with bytes drawn
 * from it; the state carries over between calls, so one object follows one stream from its first
 * byte.
 */
#pragma once
// RC4 as published, written out again for the tests, to say what must be on the wire.
#include <cstdint>
#include <utility>
#include <vector>

namespace velnet_test {

class Rc4 {
public:
    explicit Rc4(const std::vector<uint8_t>& key) {
        for (int n = 0; n < 256; ++n) {
            m_state[n] = static_cast<uint8_t>(n);
        }
        uint8_t j = 0;
        for (int n = 0; n < 256; ++n) {
            // The key must not be empty, as its size is the divisor; a 16-byte key starts over at
            // n = 16.
            j = static_cast<uint8_t>(j + m_state[n] + key[n % key.size()]);
            std::swap(m_state[n], m_state[j]);
        }
    }
    std::vector<uint8_t> Apply(const std::vector<uint8_t>& data) {
        std::vector<uint8_t> out(data.size());
        for (size_t k = 0; k < data.size(); ++k) {
            m_i = static_cast<uint8_t>(m_i + 1);
            m_j = static_cast<uint8_t>(m_j + m_state[m_i]);
            std::swap(m_state[m_i], m_state[m_j]);
            out[k] = data[k] ^ m_state[static_cast<uint8_t>(m_state[m_i] + m_state[m_j])];
        }
        return out;
    }

private:
    uint8_t m_state[256];
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};

} // namespace velnet_test
