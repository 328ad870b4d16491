// Decoded real-time frames (status and eight leads, 9 values each) waiting for
// the real-time or stress window. User-interface thread only.
#pragma once
#include <cstdint>
#include <memory>

namespace sirmon {

class InputRingBuffer {
public:
    static constexpr std::int32_t Size = 131072;
    static constexpr std::int32_t frameValues = 9;
    // A frame is dropped once more than this many values are held.
    static constexpr std::int32_t dropAbove = 131062;

    InputRingBuffer() : m_values(new std::int32_t[Size]()) {}

    std::int32_t at(std::int32_t offsetFromPos) const { return m_values[(pos + offsetFromPos) % Size]; }
    void appendFrame(const std::int32_t *frame)
    {
        for (std::int32_t i = 0; i < frameValues; ++i)
            m_values[(pos + count + i) % Size] = frame[i];
        count += frameValues;
    }
    // Consumers advance past what they have taken.
    void consume(std::int32_t n)
    {
        pos = (pos + n) % Size;
        count -= n;
    }
    void clear() { pos = count = 0; }
    // The Size values, for consumers that copy whole blocks.
    const std::int32_t *data() const { return m_values.get(); }

    std::int32_t pos = 0;    // InputRingPos
    std::int32_t count = 0;  // InputRingCount

private:
    std::unique_ptr<std::int32_t[]> m_values;
};

} // namespace sirmon
