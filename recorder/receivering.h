// The link input ring: one producer (the active link) and one consumer (the
// user-interface thread). The byte count is the only shared word; each side
// owns its own position, so neither can pass the other.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace sirmon {

class ReceiveRingBuffer {
public:
    static constexpr std::uint32_t Size = 131072;

    ReceiveRingBuffer();

    // Either side.
    std::uint32_t count() const { return m_count.load(std::memory_order_acquire); }
    std::uint32_t freeSpace() const { return Size - count(); }

    // Producer. Copies at most the free space; `firstPiece` is the part that
    // went before the end of the ring (all of it unless the copy wrapped).
    struct Appended {
        std::uint32_t taken = 0;
        std::uint32_t firstPiece = 0;
    };
    Appended append(const std::uint8_t *data, std::uint32_t n);

    // Consumer.
    std::uint32_t head() const { return m_head.load(std::memory_order_relaxed); }
    std::uint8_t peek(std::uint32_t offset) const { return m_buf[(head() + offset) % Size]; }
    void copyOut(std::uint8_t *dst, std::uint32_t n) const;
    void drop(std::uint32_t n);
    // Bytes removed by the consumer since construction; a change means progress.
    std::uint64_t consumedTotal() const { return m_consumed; }

    // Empty ring placed at `pos`; only while no producer is running.
    void reposition(std::uint32_t pos);

private:
    std::unique_ptr<std::uint8_t[]> m_buf;
    std::atomic<std::uint32_t> m_count{0};
    std::atomic<std::uint32_t> m_head{0};   // written by the consumer only
    std::uint32_t m_tail = 0;               // producer only
    std::uint64_t m_consumed = 0;           // consumer only
};

} // namespace sirmon
