// Bounds-checked little-endian reads from a stored recording block. A read past
// the end yields 0 and records the first failure (offset and width), so a parse
// can finish its steps and report one clear error instead of reading past the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace sirmon {

class BlobReader {
public:
    explicit BlobReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::size_t size() const { return m_data.size(); }
    bool failed() const { return m_failed; }
    std::size_t failOffset() const { return m_failOffset; }
    std::size_t failWidth() const { return m_failWidth; }

    std::uint8_t u8(std::size_t off) { return fits(off, 1) ? m_data[off] : 0; }
    std::int8_t i8(std::size_t off) { return static_cast<std::int8_t>(u8(off)); }
    std::int16_t i16(std::size_t off)
    {
        if (!fits(off, 2))
            return 0;
        return static_cast<std::int16_t>(m_data[off] | (m_data[off + 1] << 8));
    }
    // Most significant byte first (the vectorcardiogram's two words).
    std::uint16_t u16be(std::size_t off)
    {
        if (!fits(off, 2))
            return 0;
        return static_cast<std::uint16_t>((m_data[off] << 8) | m_data[off + 1]);
    }
    // True when [off, off + width) lies inside the block; records the first miss.
    bool fits(std::size_t off, std::size_t width)
    {
        if (off <= m_data.size() && width <= m_data.size() - off)
            return true;
        if (!m_failed) {
            m_failed = true;
            m_failOffset = off;
            m_failWidth = width;
        }
        return false;
    }

private:
    std::span<const std::uint8_t> m_data;
    bool m_failed = false;
    std::size_t m_failOffset = 0;
    std::size_t m_failWidth = 0;
};

} // namespace sirmon
