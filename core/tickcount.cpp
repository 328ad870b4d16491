/*
 * Returns the steady clock's milliseconds cut to their low 32 bits, so the value wraps.
 */
#include "core/tickcount.h"

#include <chrono>

namespace sirmon {

quint32 tickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<quint32>(static_cast<quint64>(ms.count()));
}

} // namespace sirmon
