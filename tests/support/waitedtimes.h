// Times the program keeps, checked so that a busy machine cannot fail them:
// a timed wait may never end early, while a machine's scheduling can only
// lengthen it, and by how much depends on the machine's load, not on the
// program. The upper bound therefore only has to tell the wait from the next
// longer thing it could be mistaken for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace sirmon::testtiming {

// How much later than asked a loaded machine may wake a thread or deliver a
// timer; the CI runs two tests to a core.
inline constexpr std::int64_t SchedulingSlackMs = 1500;

// A wait of `askedMs` lasted `ms`: not shorter (a millisecond for the
// clocks' rounding), and not longer than the slack allows.
inline testing::AssertionResult lasted(std::int64_t ms, std::int64_t askedMs,
                                       std::int64_t slackMs = SchedulingSlackMs)
{
    if (ms >= askedMs - 1 && ms <= askedMs + slackMs)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "lasted " << ms << " ms for a wait of " << askedMs << " ms (at most "
                                       << slackMs << " ms late)";
}

// A time on a Qt timer's schedule, `dueMs` after its start: a coarse timer
// may fire up to 5 % early, and a busy machine makes it late.
inline testing::AssertionResult onSchedule(std::int64_t ms, std::int64_t dueMs,
                                           std::int64_t slackMs = SchedulingSlackMs)
{
    if (ms * 100 >= dueMs * 95 - 100 && ms <= dueMs + slackMs)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at " << ms << " ms, due at " << dueMs << " ms (at most " << slackMs
                                       << " ms late)";
}

} // namespace sirmon::testtiming
