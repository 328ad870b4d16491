// The byte pattern that the simulated recorder sends and checks, shared with
// the tests: splitmix64 words, least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sirmon::recsim {

class Pattern {
public:
    explicit Pattern(uint64_t seed) : state_(seed) {}

    uint8_t next()
    {
        if (left_ == 0) {
            word_ = splitmix64();
            left_ = 8;
        }
        const uint8_t b = uint8_t(word_);
        word_ >>= 8;
        --left_;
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
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t state_;
    uint64_t word_ = 0;
    int left_ = 0;
};

} // namespace sirmon::recsim
