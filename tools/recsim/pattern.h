// The byte pattern that the simulated recorder sends and checks, shared with
// the tests: splitmix64 words, least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sirmon::recsim {

class Pattern {
public:
    explicit Pattern(uint64_t seed) : m_state(seed) {}

    uint8_t next()
    {
        if (m_left == 0) {
            m_word = splitmix64();
            m_left = 8;
        }
        const uint8_t b = uint8_t(m_word);
        m_word >>= 8;
        --m_left;
        return b;
    }

    void fill(uint8_t *out, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = next();
    }

private:
    uint64_t splitmix64()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t m_state;
    uint64_t m_word = 0;
    int m_left = 0;
};

} // namespace sirmon::recsim
