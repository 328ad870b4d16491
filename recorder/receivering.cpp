#include "recorder/receivering.h"

#include <algorithm>
#include <cstring>

namespace sirmon {

ReceiveRingBuffer::ReceiveRingBuffer() : m_buf(new std::uint8_t[Size]()) {}

ReceiveRingBuffer::Appended ReceiveRingBuffer::append(const std::uint8_t *data, std::uint32_t n)
{
    Appended r;
    r.taken = std::min(n, freeSpace());
    r.firstPiece = std::min(r.taken, Size - m_tail);
    std::memcpy(m_buf.get() + m_tail, data, r.firstPiece);
    std::memcpy(m_buf.get(), data + r.firstPiece, r.taken - r.firstPiece);
    m_tail = (m_tail + r.taken) % Size;
    // Release: the bytes are written before the consumer can see them counted.
    m_count.fetch_add(r.taken, std::memory_order_release);
    return r;
}

void ReceiveRingBuffer::copyOut(std::uint8_t *dst, std::uint32_t n) const
{
    const std::uint32_t h = head();
    const std::uint32_t first = std::min(n, Size - h);
    std::memcpy(dst, m_buf.get() + h, first);
    std::memcpy(dst + first, m_buf.get(), n - first);
}

void ReceiveRingBuffer::drop(std::uint32_t n)
{
    n = std::min(n, count());
    m_head.store((head() + n) % Size, std::memory_order_relaxed);
    m_consumed += n;
    // Release: the producer may reuse the space only after our reads are done.
    m_count.fetch_sub(n, std::memory_order_release);
}

void ReceiveRingBuffer::reposition(std::uint32_t pos)
{
    drop(count());
    m_head.store(pos % Size, std::memory_order_relaxed);
    m_tail = pos % Size;
}

} // namespace sirmon
