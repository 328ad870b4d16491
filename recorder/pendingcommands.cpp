#include "recorder/pendingcommands.h"

namespace sirmon {

bool PendingCommandList::push(int index)
{
    if (full())
        return false;
    ++count_;
    entries_[count_] = PendingEntry{std::uint8_t(index), 0};
    return true;
}

void PendingCommandList::step()
{
    for (int i = 0; i < Capacity; ++i)
        entries_[i] = entries_[i + 1];
    entries_[Capacity] = PendingEntry{};
    if (count_ > 0)
        --count_;
}

void PendingCommandList::clear()
{
    entries_ = {};
    count_ = 0;
}

} // namespace sirmon
