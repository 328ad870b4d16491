// The steps of a recording in review from a review position: one frame per
// step for the 100 Hz kinds, five frames picked 5:1 (limb leads derived from
// the picked I and II) for the 500 Hz kinds, and the same data end wherever a
// recording is drawn (the window, the printed pages, the 16-s page).
#pragma once
#include "recorder/signalpath.h"

#include <algorithm>

namespace sirmon {

class StoredSteps
{
public:
    StoredSteps(const ProcessedFrame *frames, int count, int scrollPos, bool fiveToOne)
        : m_frames(frames), m_count(count), m_five(fiveToOne)
    {
        const int p = std::max(scrollPos, 1);
        if (m_five) {
            m_ok = qint64(5) * p <= count;
            if (m_ok)
                pickDisplayFrame(frames + 5 * (p - 1), m_mean, m_start);
            m_i = 5 * p;
        } else {
            m_ok = p - 1 < count;
            if (m_ok)
                m_start = frames[p - 1];
            m_i = p;
        }
    }
    bool ok() const { return m_ok; }
    const ProcessedFrame &start() const { return m_start; }
    bool next(ProcessedFrame &out)
    {
        if (!m_ok)
            return false;
        if (m_five) {
            if (m_i > m_count - 10)
                return false;
            pickDisplayFrame(m_frames + m_i, m_mean, out);
            m_i += 5;
        } else {
            if (m_i > m_count - 2)
                return false;
            out = m_frames[m_i++];
        }
        return true;
    }

private:
    const ProcessedFrame *m_frames;
    int m_count;
    bool m_five;
    bool m_ok = false;
    int m_i = 0;
    int32_t m_mean[12] = {};
    ProcessedFrame m_start{};
};

} // namespace sirmon
