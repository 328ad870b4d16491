#include "stress/stressparts.h"

namespace sirmon {

// Without a detector the ring is still drained as the detector drains it:
// five frames a step, keeping 4,500 values of look-ahead.
bool BeatAnalyser::AnalyseBeats(InputRingBuffer &ring)
{
    constexpr std::int32_t Block = 5 * InputRingBuffer::FrameValues;
    m_consumed = false;
    if (ring.count <= 4500)
        return false;
    ring.consume(Block);
    m_consumed = true;
    return ring.count > 4500;
}

} // namespace sirmon
