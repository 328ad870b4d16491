// Commands sent and not yet answered, oldest first (entries 1..10). Entry 0
// keeps the command answered last.
#pragma once
#include <array>
#include <cstdint>

namespace sirmon {

struct PendingEntry {
    std::uint8_t index = 0;
    std::uint8_t phase = 0;   // 1 once the first part of the reply was seen
};

class PendingCommandList {
public:
    static constexpr int Capacity = 10;

    int count() const { return m_count; }
    bool full() const { return m_count >= Capacity; }
    // False, and nothing stored, when the list is full.
    bool push(int index);
    // Removes the oldest entry (stepMsgBuf); it moves to entry 0.
    void step();
    void clear();
    PendingEntry &oldest() { return m_entries[1]; }
    const PendingEntry &entry(int i) const { return m_entries[i]; }

private:
    std::array<PendingEntry, Capacity + 1> m_entries{};
    int m_count = 0;
};

} // namespace sirmon
