/*
 * Wraps the beat detector for the stress window. analyseBeats runs one detector step and notes
 * whether it consumed a block. seed pads a short resting analysis with zeros before seeding. The
 * filter switches map straight onto the detector's flags. updateLive copies the twelve ST levels,
 * clamped to 16 bits, and the live rate into the engine.
 */
#include "stress/stressparts.h"

#include "stress/stressengine.h"

#include <algorithm>
#include <vector>

namespace sirmon {

bool BeatAnalyser::AnalyseBeats(InputRingBuffer &ring)
{
    const bool more = m_detector.analyseBlock(ring);
    m_consumed = m_detector.blockReady();
    return more;
}

int BeatAnalyser::seed(const std::uint8_t *analysis, int size, bool demo)
{
    // The newest beat's ring index: the demo's fixed position, otherwise the ring's last slot.
    const std::int32_t newest = demo ? 4500 : BeatDetector::RingSize - 1;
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
    m_detector.FNotchOn = notch;
    m_detector.TFilter35Hz = lowPass;
    m_detector.TFilterHP = highPass;
}

void BeatAnalyser::updateLive(StressEngine &engine)
{
    // The detector keeps 32-bit levels; the engine stores int16, so out-of-range values saturate
    // instead of wrapping.
    for (int L = 0; L < 12; ++L)
        engine.FCurrentSt[size_t(L)] =
            std::int16_t(std::clamp<std::int32_t>(m_detector.FCurrentSt[L], INT16_MIN, INT16_MAX));
    engine.LiveHr = m_detector.LiveHr;
}

} // namespace sirmon
