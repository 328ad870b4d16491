#include "recorder/receivering.h"

#include <algorithm>
#include <cstring>

namespace sirmon {

ReceiveRingBuffer::ReceiveRingBuffer() : buf_(new std::uint8_t[Size]()) {}

ReceiveRingBuffer::Appended ReceiveRingBuffer::append(const std::uint8_t *data, std::uint32_t n)
{
    Appended r;
    r.taken = std::min(n, freeSpace());
    r.firstPiece = std::min(r.taken, Size - tail_);
    std::memcpy(buf_.get() + tail_, data, r.firstPiece);
    std::memcpy(buf_.get(), data + r.firstPiece, r.taken - r.firstPiece);
    tail_ = (tail_ + r.taken) % Size;
    // Release: the bytes are written before the consumer can see them counted.
    count_.fetch_add(r.taken, std::memory_order_release);
    return r;
}

void ReceiveRingBuffer::copyOut(std::uint8_t *dst, std::uint32_t n) const
{
    const std::uint32_t h = head();
    const std::uint32_t first = std::min(n, Size - h);
    std::memcpy(dst, buf_.get() + h, first);
    std::memcpy(dst + first, buf_.get(), n - first);
}

void ReceiveRingBuffer::drop(std::uint32_t n)
{
    n = std::min(n, count());
    head_.store((head() + n) % Size, std::memory_order_relaxed);
    consumed_ += n;
    // Release: the producer may reuse the space only after our reads are done.
    count_.fetch_sub(n, std::memory_order_release);
}

void ReceiveRingBuffer::reposition(std::uint32_t pos)
{
    drop(count());
    head_.store(pos % Size, std::memory_order_relaxed);
    tail_ = pos % Size;
}

} // namespace sirmon
