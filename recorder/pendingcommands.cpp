/*
 * The pending list is a fixed array: slot 0 holds the command answered last, and slots 1..m_count
 * hold the outstanding ones, which shift down one place per answer.
 */
#include "recorder/pendingcommands.h"

namespace sirmon {

bool PendingCommandList::push(int index)
{
    if (full())
        return false;
    ++m_count;
    m_entries[m_count] = PendingEntry{std::uint8_t(index), 0};
    return true;
}

void PendingCommandList::step()
{
    for (int i = 0; i < Capacity; ++i)
        m_entries[i] = m_entries[i + 1];
    m_entries[Capacity] = PendingEntry{};
    if (m_count > 0)
        --m_count;
}

void PendingCommandList::clear()
{
    m_entries = {};
    m_count = 0;
}

} // namespace sirmon
