#include "stress/stressinterfaces.h"

#include "stress/stressengine.h"

#include <algorithm>
#include <vector>

namespace sirmon {

bool BeatAnalyser::analyseBeats(InputRingBuffer &ring)
{
    const bool more = m_detector.analyseBlock(ring);
    m_consumed = m_detector.blockReady();
    return more;
}

int BeatAnalyser::seed(const std::uint8_t *analysis, int size, bool demo)
{
    // Beats count from the seeding on.
    m_beatsAt.fill(m_detector.regularBeats);
    m_calls = 0;
    const std::int32_t newest = demo ? 4500 : BeatDetector::ringSize - 1;
    if (size >= BeatDetector::AnalysisSize)
        return m_detector.seed(analysis, newest);
    // A short analysis reads as zeros beyond its end.
    std::vector<std::uint8_t> block(BeatDetector::AnalysisSize, 0);
    std::copy_n(analysis, std::max(size, 0), block.begin());
    return m_detector.seed(block.data(), newest);
}

void BeatAnalyser::armInitialSearch()
{
    m_detector.armInitialSearch();
}

void BeatAnalyser::setFilters(bool notch, bool lowPass, bool highPass)
{
    m_detector.notchOn = notch;
    m_detector.lowPassOn = lowPass;
    m_detector.highPassOn = highPass;
}

void BeatAnalyser::updateLive(StressEngine &engine)
{
    // The count ten calls (seconds) ago, or at the seeding.
    const std::int64_t beats = m_detector.regularBeats;
    const size_t slot = size_t(m_calls % int(m_beatsAt.size()));
    const bool beatSeen = beats != m_beatsAt[slot];
    m_beatsAt[slot] = beats;
    ++m_calls;
    if (!beatSeen) {
        // The seeded rate and the averages of before are not this row's measurement.
        engine.currentSt.fill(StressEngine::noSt);
        engine.liveHr = StressEngine::noHr;
        return;
    }
    for (int L = 0; L < 12; ++L)
        engine.currentSt[size_t(L)] =
            std::int16_t(std::clamp<std::int32_t>(m_detector.currentSt[L], INT16_MIN + 1, INT16_MAX));
    engine.liveHr = std::clamp<std::int32_t>(m_detector.liveHr, 1, INT16_MAX);
}

} // namespace sirmon
