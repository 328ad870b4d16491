#include "stress/beatdetector.h"

#include "recorder/displaypick.h"
#include "recorder/soundoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sirmon {

namespace {

constexpr std::int64_t N = BeatDetector::ringSize;

// A value index into 0..N-1; negative indices wrap the same way.
inline std::int64_t wrap(std::int64_t x)
{
    const std::int64_t r = x % N;
    return r < 0 ? r + N : r;
}

// Nearest integer, halves to even (the default rounding mode).
inline std::int64_t roundEven(long double v) { return std::llrint(v); }

// Keeps v among the last N values (count counts every one kept) and returns
// their median, the upper one of an even number.
template <size_t Size>
std::int32_t keepAndMedian(std::array<std::int32_t, Size> &last, int &count, std::int32_t v)
{
    last[size_t(count++ % int(Size))] = v;
    const int n = std::min(count, int(Size));
    auto sorted = last;
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
    return sorted[size_t(n / 2)];
}

inline std::int32_t readI16(const std::uint8_t *b, int at) { return std::int16_t(b[at] | (b[at + 1] << 8)); }
inline std::int32_t readU16(const std::uint8_t *b, int at) { return b[at] | (b[at + 1] << 8); }

// Analysis averages: byte offset of each measured lead's 440 samples, in the
// beatBuffer order I, II, V1..V6.
constexpr int AverageOffsets[8] = {6144, 7168, 8192, 4096, 9216, 10240, 5120, 11264};
// averagedBeats column of each beatBuffer lead.
constexpr int MeasuredColumn[8] = {0, 1, 6, 7, 8, 9, 10, 11};

} // namespace

std::int32_t restingRrPositions(std::int32_t hr)
{
    if (hr <= 0 || hr > 300)
        hr = 72;
    return std::int32_t(roundEven(30000.0L / hr * 9));
}

BeatDetector::BeatDetector()
    : filter50(&DefaultFilter50Coeffs), filter35(&DefaultFilter35Coeffs), filterHP(&DefaultFilterHPCoeffs)
{
}

void BeatDetector::clearFilterState()
{
    for (int i = 0; i < 8; ++i)
        m_lowPass[i] = m_highPass[i] = IirState{};
}

void BeatDetector::clearNotchState()
{
    for (auto &st : m_notch)
        st = IirState{};
}

void BeatDetector::deriveLimbLeads(std::int32_t row[12])
{
    row[III] = row[II] - row[I];
    row[aVR] = -((row[I] + row[II]) / 2);
    row[aVF] = (row[II] + row[III]) / 2;
    row[aVL] = (row[I] - row[III]) / 2;
}

int BeatDetector::seed(const std::uint8_t *block, std::int32_t newestPosition)
{
    for (int lead = 0; lead < 8; ++lead)
        for (int r = 0; r < BeatRows; ++r)
            averagedBeats[r][MeasuredColumn[lead]] = readI16(block, AverageOffsets[lead] + 2 * r);
    for (auto &row : averagedBeats)
        deriveLimbLeads(row);
    ergoQrsOnset = readU16(block, 7148);
    ergoJPoint = readU16(block, 7150);
    // The baseline rows must lie inside the beat; a recorder value that puts
    // them outside falls back to the usual onset and J point.
    if (ergoQrsOnset < 20 || ergoQrsOnset > BeatRows + 10)
        ergoQrsOnset = 192;
    if (ergoJPoint >= BeatRows)
        ergoJPoint = 232;
    ergoDetectChannel = block[7142] == 1 ? 7 : 4;
    const int pol = block[7143];
    qrsPolarity = pol > 128 ? pol - 256 : pol;
    threshold = initialThreshold = float(readI16(block, 7140));
    std::int32_t h = readI16(block, 6126);
    if (h <= 0 || h > 300)
        h = 72;
    liveHr = liveHrRaw = h;
    restHr = h;
    refractory = 100;
    earlyWindow = 0;
    const std::int32_t rr = restingRrPositions(h);
    beatPositions[0] = newestPosition;
    for (int i = 1; i < 5; ++i)
        beatPositions[i] = beatPositions[i - 1] - rr;
    testRunning = true;
    return h;
}

void BeatDetector::armInitialSearch(InputRingBuffer &ring)
{
    armInitialSearch();
    ring.clear();
}

void BeatDetector::armInitialSearch()
{
    initialBeatSearch = true;
    framesConsumed = 0;
    lastBeatFrame = -1;
    earlyWindow = 0;
    noiseLevel = 0;
    typicalRr = 0;
    m_noiseCount = m_intervalCount = 0;
    m_stretchMax = m_stretchFrames = 0;
    m_pendingStretch = -1;
    m_quietFrom = 0;
    m_refusedTo = -1;
    m_heldAt = -1;
    m_shapeBeats = 0;
    m_shape.fill(0);
    m_slopeCount = m_sizeCount = 0;
    typicalSlope = 0;
    typicalSize = 0;
    m_tWaveEnd = 0;
}

std::int32_t BeatDetector::s(std::int32_t k) const
{
    return m_ring[wrap(std::int64_t(m_pos) + 9 * std::int64_t(k) + ergoDetectChannel)];
}

std::int32_t BeatDetector::smoothed(std::int32_t k) const
{
    return s(k - 2) + s(k - 1) + s(k) + s(k + 1) + s(k + 2);
}

std::int32_t BeatDetector::slopeAt(std::int32_t k) const
{
    return (smoothed(k + 5) - smoothed(k - 5)) / 5;
}

void BeatDetector::trackNoise()
{
    for (std::int32_t b = 0; b <= 4; ++b) {
        if (framesConsumed + b < m_quietFrom)
            continue;
        const std::int32_t d = std::abs(slopeAt(b));
        if (d > m_stretchMax) {
            m_stretchMax = d;
            m_stretchMaxAt = framesConsumed + b;
        }
        if (++m_stretchFrames < 50)
            continue;
        // A stretch counts once the next one has passed without a beat: the
        // onset of a QRS found later is no noise.
        const std::int32_t done = m_pendingStretch;
        const std::int64_t doneAt = m_pendingStretchAt;
        m_pendingStretch = m_stretchMax;
        m_pendingStretchAt = m_stretchMaxAt;
        m_stretchMax = m_stretchFrames = 0;
        if (done < 0)
            continue;
        // Nor is a beat the scan did not take: counted as noise, it would
        // raise the bar for the beats after it.
        if (2 * done >= typicalSlope && typicalSlope > 0) {
            const std::int32_t at = std::int32_t(doneAt - framesConsumed);
            if (likeness(fiducial(at, at - 50)) >= 0.8f)
                continue;
        }
        noiseLevel = float(keepAndMedian(m_noisePeaks, m_noiseCount, done));
    }
}

bool BeatDetector::aboveNoise(std::int32_t M, std::int32_t f) const
{
    return M > 4 * noiseLevel || (2 * M > 3 * noiseLevel && (likeness(f) >= 0.8f || seenOnOtherLeads(f, false, 2)));
}

std::int32_t BeatDetector::sizeAt(std::int32_t f) const
{
    std::int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (std::int32_t k = f - shapeHalf; k <= f + shapeHalf; ++k) {
        const std::int32_t x = smoothed(k);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    return hi - lo;
}

bool BeatDetector::unlikeABeatThere(std::int32_t f, std::int32_t M) const
{
    if (typicalRr <= 0 || typicalSize <= 0 || lastBeatFrame < 0)
        return false;
    const std::int64_t since = sinceLastBeat(f);
    if (since > 2500)
        return false;
    const std::int64_t rr = typicalRr, size = sizeAt(f), usualSize = typicalSize, slope = typicalSlope, m = M;
    const bool early = 20 * since < 17 * rr, late = 5 * since > 6 * rr;
    if ((early || late) && 5 * size < 3 * usualSize)
        return true;
    const float like = likeness(f);
    if (late && like < 0.8f && 20 * m < 17 * slope)
        return true;
    if (early && 10 * size < 9 * usualSize && 10 * m < 7 * slope && like < 0.7f)
        return true;
    if (!early && !late && 20 * size < 11 * usualSize && 5 * m < 3 * slope && like < 0.9f)
        return true;
    return (early || late || needsNextBeat(f, M)) && !seenOnOtherLeads(f, true, 3);
}

bool BeatDetector::needsNextBeat(std::int32_t f, std::int32_t M) const
{
    if (typicalRr <= 0 || typicalSize <= 0 || lastBeatFrame < 0)
        return false;
    const std::int64_t since = sinceLastBeat(f);
    const std::int64_t rr = typicalRr, size = sizeAt(f), usualSize = typicalSize;
    if (since > 2500)
        return false;
    if (20 * since < 17 * rr)
        return size < usualSize && likeness(f) < 0.9f;
    if (5 * size < 3 * usualSize)
        return true;
    if (5 * since > 6 * rr)
        return 5 * size < 4 * usualSize || likeness(f) < 0.9f;
    return (5 * size < 4 * usualSize || 5 * std::int64_t(M) < 4 * std::int64_t(typicalSlope)) && likeness(f) < 0.9f;
}

bool BeatDetector::nextBeatFollows(std::int32_t M) const
{
    const std::int32_t from = std::int32_t(m_heldFrom - framesConsumed), to = std::int32_t(m_heldTo - framesConsumed);
    std::int32_t best = 0, at = from;
    for (std::int32_t k = from; k <= to; ++k) {
        const std::int32_t d = std::abs(slopeAt(k));
        if (d > best) {
            best = d;
            at = k;
        }
    }
    // A usual beat, or one as small as this one with the usual shape (the
    // beats have shrunk).
    return 10 * std::int64_t(best) >= 7 * std::int64_t(typicalSlope) ||
           (10 * std::int64_t(best) >= 7 * std::int64_t(M) && likeness(fiducial(at, at - 50)) >= 0.8f);
}

void BeatDetector::hold(std::int32_t f, std::int32_t M, bool lookedBack)
{
    m_heldAt = framesConsumed + f;
    m_heldSlope = M;
    const std::int64_t rr = typicalRr;
    if (20 * sinceLastBeat(f) < 17 * rr) {
        // Before the due time: a premature beat's pause ends two intervals
        // after the beat before it.
        m_heldFrom = m_heldAt + minPauseFrames;
        m_heldTo = std::max(m_heldFrom, lastBeatFrame + 9 * rr / 4);
    } else {
        m_heldFrom = m_heldAt + std::max<std::int64_t>(minPauseFrames, rr * 17 / 20);
        m_heldTo = m_heldAt + std::max<std::int64_t>(minPauseFrames, rr * 23 / 20);
    }
    // Not held for more than two seconds after it.
    m_heldTo = std::min(m_heldTo, m_heldAt + 1000);
    m_heldLookedBack = lookedBack;
}

bool BeatDetector::resolveHeld(const InputRingBuffer &ring, std::int32_t &scanFrom)
{
    const std::int32_t h = std::int32_t(m_heldAt - framesConsumed);
    // Its beat is cut from frames behind the read position: not from frames
    // the writer has reused while the reader stalled.
    const bool reused = std::int64_t(-h) + 320 > (N - ring.count) / 9;
    if (!reused && m_heldTo - framesConsumed > std::int64_t(ring.count / 9) - 8)
        return true;
    m_heldAt = -1;
    if (!reused && nextBeatFollows(m_heldSlope)) {
        searchBackBeats += m_heldLookedBack;
        takeBeat(h, m_heldSlope);
    } else {
        scanFrom = h + minPauseFrames / 2 + 1;
    }
    return false;
}

bool BeatDetector::seenOnOtherLeads(std::int32_t f, bool scaled, int fraction) const
{
    // A lead's value at frame k from the read position, its chest leads
    // against the limb electrodes' mean as in the averaged beats, summed
    // over five frames like the detection lead's.
    auto lead = [&](std::int32_t k, int w) {
        const std::int64_t at = std::int64_t(m_pos) + 9 * std::int64_t(k);
        std::int32_t x = m_ring[wrap(at + 1 + w)];
        if (w >= 2)
            x -= (m_ring[wrap(at + 1)] + m_ring[wrap(at + 2)]) / 3;
        return x;
    };
    auto summed = [&](std::int32_t k, int w) {
        return lead(k - 2, w) + lead(k - 1, w) + lead(k, w) + lead(k + 1, w) + lead(k + 2, w);
    };
    auto averaged = [&](int r, int w) {
        std::int32_t sum = 0;
        for (int i = -2; i <= 2; ++i)
            sum += averagedBeats[r + i][MeasuredColumn[w]];
        return sum;
    };
    // The detection lead's own value as the ring holds it.
    const int d = ergoDetectChannel - 1;
    auto averagedDetect = [&](int r) {
        std::int32_t sum = 0;
        for (int i = -2; i <= 2; ++i) {
            const auto &row = averagedBeats[r + i];
            sum += row[MeasuredColumn[d]] + (d >= 2 ? (row[MeasuredColumn[0]] + row[MeasuredColumn[1]]) / 3 : 0);
        }
        return sum;
    };
    // The detection point may lie off the QRS by what the noise moved it.
    constexpr std::int32_t reach = 2 * shapeHalf;
    std::int32_t usual[8] = {}, seen[8] = {}, largest = 0;
    std::int64_t usualDetect = 0, seenDetect = 0;
    for (int r = fiducialRow - shapeHalf; r <= fiducialRow + shapeHalf; ++r) {
        for (int w = 0; w < 8; ++w)
            usual[w] = std::max(usual[w], std::abs(averaged(r + 5, w) - averaged(r - 5, w)));
        usualDetect = std::max<std::int64_t>(usualDetect, std::abs(averagedDetect(r + 5) - averagedDetect(r - 5)) / 5);
    }
    for (std::int32_t k = f - reach; k <= f + reach; ++k) {
        for (int w = 0; w < 8; ++w)
            seen[w] = std::max(seen[w], std::abs(summed(k + 5, w) - summed(k - 5, w)));
        seenDetect = std::max<std::int64_t>(seenDetect, std::abs(slopeAt(k)));
    }
    for (int w = 0; w < 8; ++w)
        largest = std::max(largest, usual[w]);
    // Scaled, each lead is asked for the share of its usual steepness that
    // the detection lead shows: beats that shrank shrank on every lead.
    std::int64_t part = seenDetect, whole = usualDetect;
    if (!scaled || part <= 0 || whole <= 0 || part > whole)
        part = whole = 1;
    int counted = 0, shown = 0;
    for (int w = 0; w < 8; ++w) {
        // Leads that hardly show the usual QRS tell nothing either way.
        if (w == d || 4 * usual[w] < largest)
            continue;
        ++counted;
        shown += std::int64_t(fraction) * seen[w] * whole >= std::int64_t(usual[w]) * part;
    }
    return 4 * shown >= 3 * counted;
}

// Pearson correlation with the learnt shape, best of seven alignments.
float BeatDetector::likeness(std::int32_t f) const
{
    if (m_shapeBeats < 1)
        return 0;
    constexpr int n = 2 * shapeHalf + 1;
    float tMean = 0;
    for (float v : m_shape)
        tMean += v / n;
    float tVar = 0;
    for (float v : m_shape)
        tVar += (v - tMean) * (v - tMean);
    float best = -1;
    for (std::int32_t shift = -3; shift <= 3; ++shift) {
        float x[n];
        float mean = 0;
        for (int i = 0; i < n; ++i)
            mean += (x[i] = float(smoothed(f + shift - shapeHalf + i))) / n;
        float xy = 0, xx = 0;
        for (int i = 0; i < n; ++i) {
            xy += (x[i] - mean) * (m_shape[size_t(i)] - tMean);
            xx += (x[i] - mean) * (x[i] - mean);
        }
        if (xx > 0 && tVar > 0)
            best = std::max(best, xy / std::sqrt(xx * tVar));
    }
    return best;
}

void BeatDetector::learnShape(std::int32_t f)
{
    const float w = m_shapeBeats == 0 ? 1.0f : 0.125f;
    for (int i = 0; i <= 2 * shapeHalf; ++i)
        m_shape[size_t(i)] += w * (float(smoothed(f - shapeHalf + i)) - m_shape[size_t(i)]);
    ++m_shapeBeats;
}

bool BeatDetector::interrupts(std::int32_t f, std::int32_t M, const InputRingBuffer &ring) const
{
    if (typicalRr <= 0 || lastBeatFrame < 0)
        return false;
    const std::int64_t since = framesConsumed + f - lastBeatFrame;
    if (20 * since >= 17 * std::int64_t(typicalRr))
        return false;
    // An early beat of the usual shape and size is a beat (a sudden faster
    // rhythm, an atrial premature beat).
    if (10 * std::int64_t(M) >= 7 * std::int64_t(typicalSlope) && likeness(f) >= 0.9f)
        return false;
    const std::int64_t ahead = std::int64_t(ring.count) / 9 - 8;
    const std::int64_t from = std::max<std::int64_t>(lastBeatFrame + typicalRr * 8 / 10 - framesConsumed, f + minPauseFrames);
    const std::int64_t to = std::min<std::int64_t>(lastBeatFrame + typicalRr * 5 / 4 - framesConsumed, ahead);
    for (std::int64_t k = from; k <= to; ++k)
        if (5 * std::int64_t(std::abs(slopeAt(std::int32_t(k)))) >= 4 * std::int64_t(M))
            return true;
    return false;
}

bool BeatDetector::tWave(std::int32_t at, std::int32_t M) const
{
    if (framesConsumed + at >= m_tWaveEnd)
        return false;
    const std::int32_t against = typicalSlope > 0 ? std::min(lastSlope, typicalSlope) : lastSlope;
    if (2 * std::int64_t(M) < against)
        return true;
    // A T wave is slow: over 80 ms it rises nearly four times what it rises
    // over 20 ms, while a QRS, even a wide one, turns within that time.
    const std::int64_t rise80 = std::abs(smoothed(at + 20) - smoothed(at - 20));
    return rise80 >= 15 * std::int64_t(M);
}

// The extreme of the detection lead within 50 frames of f (maximum with
// polarity 1, else minimum); the first extreme wins, and f stays when no
// later sample passes the first one looked at. Nothing before `lowest` is
// looked at, so a beat soon after another never takes that one's peak.
std::int32_t BeatDetector::fiducial(std::int32_t f, std::int32_t lowest) const
{
    const std::int32_t from = std::max(f - 50, lowest);
    std::int32_t V = s(from);
    std::int32_t at = f;
    for (std::int32_t k = from + 1; k <= f + 50; ++k) {
        const std::int32_t x = s(k);
        if (qrsPolarity == 1 ? x > V : x < V) {
            V = x;
            at = k;
        }
    }
    return at;
}

std::int32_t BeatDetector::steepest(std::int32_t b, std::int32_t lowest, std::int32_t &M) const
{
    const std::int32_t from = std::max(b - 50, lowest);
    std::int32_t f = b;
    M = std::abs(slopeAt(from));
    for (std::int32_t k = from + 1; k <= b + 50; ++k)
        if (std::abs(slopeAt(k)) > M) {
            M = std::abs(slopeAt(k));
            f = k;
        }
    return f;
}

void BeatDetector::updateHeartRate()
{
    std::int64_t r4 = wrap(beatPositions[0] - beatPositions[4]);
    if (r4 == 0)
        r4 = 900;
    liveHrRaw = std::int32_t(roundEven(120000.0L / (static_cast<long double>(r4) / 9)));
    if (std::abs(liveHr - liveHrRaw) > 2)
        liveHr += liveHr < liveHrRaw ? 2 : -2;
    else
        liveHr = liveHrRaw;
}

int BeatDetector::targetPercent() const
{
    const int base = inRecovery ? restHr : targetHr;
    if (base <= 0)
        return -1;
    return int(roundEven(static_cast<long double>(liveHr) / base * 100));
}

void BeatDetector::cutAndAverage(std::int32_t f)
{
    for (int r = 0; r < BeatRows; ++r) {
        const std::int64_t frame = std::int64_t(m_pos) + 9 * std::int64_t(f + r - fiducialRow);
        std::int32_t *row = beatBuffer[r];
        for (int w = 0; w < 8; ++w)
            row[w] = m_ring[wrap(frame + 1 + w)];
        const std::int32_t ref = (row[0] + row[1]) / 3;
        for (int v = 2; v < 8; ++v)
            row[v] -= ref;
    }
    for (int lead = 0; lead < 8; ++lead) {
        std::int64_t sum = 0;
        for (int r = ergoQrsOnset - 20; r <= ergoQrsOnset - 11; ++r)
            sum += beatBuffer[r][lead];
        const std::int32_t baseline = std::int32_t(sum / 10);
        const int col = MeasuredColumn[lead];
        for (int r = 0; r < BeatRows; ++r) {
            const std::int32_t x = beatBuffer[r][lead] -= baseline;
            std::int32_t &avg = averagedBeats[r][col];
            if (avg > x)
                --avg;
            else if (avg < x)
                ++avg;
        }
    }
    for (auto &row : averagedBeats)
        deriveLimbLeads(row);
}

void BeatDetector::measureSt()
{
    const int first = ergoJPoint + stPoint + 1, last = ergoJPoint + stPoint + 10;
    if (first < 0 || last >= BeatRows)
        return;   // an ST point outside the beat measures nothing
    for (int L = 0; L < 12; ++L) {
        std::int64_t sum = 0;
        for (int r = first; r <= last; ++r)
            sum += averagedBeats[r][L];
        currentSt[L] = std::int32_t(sum / 10);
    }
}

void BeatDetector::displayBlock(const std::int32_t *block)
{
    std::int32_t status = 0;
    std::int32_t cols[8][5];
    for (int f = 0; f < 5; ++f) {
        const std::int32_t *w = block + 9 * f;
        status |= w[0];
        for (int c = 0; c < 8; ++c)
            cols[c][f] = w[1 + c];
        const std::int32_t ref = (w[1] + w[2]) / 3;
        for (int c = 2; c < 8; ++c)
            cols[c][f] -= ref;
    }
    for (int c = 0; c < 8; ++c)
        for (int f = 0; f < 5; ++f) {
            std::int32_t x = cols[c][f];
            if (notchOn)
                x = iirStep(*filter50, m_notch[c], x);
            if (lowPassOn)
                x = iirStep(*filter35, m_lowPass[c], x);
            if (highPassOn)
                x = iirStep(*filterHP, m_highPass[c], x);
            cols[c][f] = x;
        }
    for (int c = 0; c < 8; ++c) {
        const int L = MeasuredColumn[c];
        liveLeadValues[L] = pickDisplaySample(cols[c], 5, 1, lastMean[L]);
    }
    deriveDisplayLimbLeads(liveLeadValues);
    blockStatus = status;
    if (beepOn && (status & 4) && sound) {
        if (vistaMode)
            sound->playResource(1);
        else
            sound->beep(440, 10);
    }
}

void BeatDetector::takeBeat(std::int32_t f, std::int32_t M)
{
    for (int i = 4; i > 0; --i)
        beatPositions[i] = beatPositions[i - 1];
    beatPositions[0] = wrap(std::int64_t(m_pos) + 9 * std::int64_t(f));

    std::int32_t peak = 0;
    for (std::int32_t k = f - 30; k <= f + 30; ++k)
        peak = std::max(peak, std::abs(slopeAt(k)));
    peakSlope = peak / 2;
    if (peakSlope < threshold) {
        if (threshold - 2 > peakSlope)
            threshold -= 2;
        else
            threshold -= 1;
        if (thresholdMin > threshold)
            threshold = float(thresholdMin);
        if (initialThreshold * thresholdFloorFactor > threshold)
            threshold = float(initialThreshold * thresholdFloorFactor);
    }
    if (beatMark)
        beatMark(true);
    if (onBeat)
        onBeat(framesConsumed + f, false);
    const std::int32_t refractoryFrames = liveHr > 140 ? 160 : 200;
    refractory = refractoryFrames + f;
    earlyWindow = refractoryFrames - minPauseFrames;
    lastSlope = M;
    typicalSlope = keepAndMedian(m_slopes, m_slopeCount, M);
    // The T wave of a beat ends before the next beat is due: 400 ms (320 at
    // a fast rate) after it, up to three quarters of the usual interval and
    // 600 ms after one that came early (its next beat comes late).
    const std::int64_t since = lastBeatFrame < 0 ? 0 : framesConsumed + f - lastBeatFrame;
    const bool cameEarly = typicalRr > 0 && 10 * since < 8 * std::int64_t(typicalRr);
    m_tWaveEnd = framesConsumed + f +
                 (cameEarly ? 300 : std::max<std::int64_t>(refractoryFrames, std::min(300, typicalRr * 3 / 4)));
    if (lastBeatFrame >= 0)
        typicalRr = keepAndMedian(m_intervals, m_intervalCount,
                                  std::int32_t(std::min<std::int64_t>(framesConsumed + f - lastBeatFrame, INT32_MAX)));
    if (typicalRr <= 0 || lastBeatFrame < 0 || 10 * (framesConsumed + f - lastBeatFrame) >= 8 * std::int64_t(typicalRr)) {
        learnShape(f);
        typicalSize = keepAndMedian(m_sizes, m_sizeCount, sizeAt(f));
    }
    lastBeatFrame = framesConsumed + f;
    searchedTo = lastBeatFrame + minPauseFrames;
    // The stretch that held this QRS is no noise, nor is the QRS's end.
    m_stretchMax = m_stretchFrames = 0;
    m_pendingStretch = -1;
    m_quietFrom = lastBeatFrame + 60;

    cutAndAverage(f);
    ++regularBeats;
    updateHeartRate();
    if (onAverages)
        onAverages();
    measureSt();
}

// When no beat has come for 1.5 usual intervals, the stretch since the last
// one is looked at again with half the working threshold, without its
// floors: every beat of a low-amplitude record lies below them. The steepest
// slope there is the beat; after it the next block looks at the rest of the
// stretch the same way. Each frame is looked at once per beat before it.
void BeatDetector::searchBack(const InputRingBuffer &ring, float unflooredThreshold)
{
    if (lastBeatFrame < 0)
        return;
    // Frames behind the read position that the writer has not yet reused,
    // less a beat's cut and the slope windows before it.
    const std::int64_t held = (N - ring.count) / 9 - 320;
    const std::int64_t now = framesConsumed;
    const std::int64_t usualRr = std::clamp<std::int64_t>(
        typicalRr > 0 ? typicalRr : wrap(beatPositions[0] - beatPositions[4]) / 36, minPauseFrames, 1500);
    if (2 * (now - lastBeatFrame) <= 3 * usualRr)
        return;
    const std::int32_t from = std::int32_t(std::max({searchedTo, lastBeatFrame + minPauseFrames, now - held}) - now);
    searchedTo = now + 5;
    if (from > 4)
        return;
    float limit = unflooredThreshold / 2;
    if (lastSlope > 0)
        limit = std::min(limit, lastSlope / 2.0f);
    std::int32_t best = 0, bestSlope = 0;
    for (std::int32_t k = from; k <= 4; ++k) {
        const std::int32_t d = std::abs(slopeAt(k));
        if (d > limit && d > bestSlope) {
            best = k;
            bestSlope = d;
        }
    }
    if (bestSlope == 0)
        return;
    // Nothing before `from` is looked at, which lies a pause after the last
    // beat: the fiducial point's search reaches no further back than half one.
    std::int32_t M = 0;
    const std::int32_t f = fiducial(steepest(best, from, M));
    // Looking back is for beats too small for the threshold: they have the
    // usual beats' shape; noise and T waves have not.
    if (!(m_shapeBeats > 0 ? 2 * M > 3 * noiseLevel && likeness(f) >= 0.8f : aboveNoise(M, f)) || unlikeABeatThere(f, M))
        return;
    if (needsNextBeat(f, M)) {
        hold(f, M, true);
        return;
    }
    ++searchBackBeats;
    takeBeat(f, M);
}

void BeatDetector::detectRegular(const InputRingBuffer &ring)
{
    rrInterval = std::int32_t(wrap(beatPositions[0] - beatPositions[1]));
    workThreshold = threshold;
    if (wrap(std::int64_t(m_pos) - beatPositions[0]) > rrInterval - 450)
        workThreshold = float(threshold * lateBeatThresholdFactor);
    const std::int64_t Q = rrInterval + beatPositions[0] + 9 * std::int64_t(refractory) + N;
    if (Q % N < m_pos)
        workThreshold = float(workThreshold * overdueThresholdFactor);
    const float unfloored = workThreshold;
    if (thresholdMin > workThreshold)
        workThreshold = float(thresholdMin);

    // While a candidate is held nothing else is taken: once taken, it opens
    // the pause after a beat; once refused, the scan goes on after it.
    std::int32_t scanFrom = INT32_MIN / 2;
    if (m_heldAt >= 0) {
        const std::int64_t before = lastBeatFrame;
        if (resolveHeld(ring, scanFrom) || lastBeatFrame != before)
            return;
    }
    std::int32_t lowest =
        lastBeatFrame < 0 ? INT32_MIN / 2 : std::int32_t(lastBeatFrame - framesConsumed) + minPauseFrames / 2;
    if (m_refusedTo >= framesConsumed - 100)
        lowest = std::max(lowest, std::int32_t(m_refusedTo - framesConsumed) + 1);
    // A refused held candidate is not looked at again; the frames after it
    // are, from its end on.
    const bool afterHeld = scanFrom > INT32_MIN / 2;
    lowest = std::max(lowest, scanFrom);
    bool found = false;
    std::int32_t b = afterHeld ? lowest : std::max(0, lowest);
    while (b <= 4 && !(std::abs(slopeAt(b)) > workThreshold))
        ++b;
    if (b <= 4) {
        std::int32_t M = 0;
        const std::int32_t at = steepest(b, lowest, M);
        const std::int32_t f = fiducial(at, lowest);
        // A steeper complex inside the pause this one would open: this one
        // is an artefact ahead of a beat, which must not be lost to it.
        // Before the due time, one nearly as steep inside that pause is the
        // beat as well: it lies nearer to where the beat is due.
        bool steeperAhead = false;
        const bool early = lastBeatFrame >= 0 && 20 * sinceLastBeat(f) < 17 * std::int64_t(typicalRr);
        for (std::int32_t k = b + 51; !steeperAhead && k <= f + minPauseFrames; ++k)
            steeperAhead = std::abs(slopeAt(k)) > M || (early && k > f + 60 && 10 * std::abs(slopeAt(k)) >= 9 * M);
        found = !steeperAhead && !tWave(at, M) && aboveNoise(M, f) && !unlikeABeatThere(f, M) && !interrupts(f, M, ring);
        if (found && needsNextBeat(f, M)) {
            hold(f, M, false);
            return;
        }
        if (found) {
            takeBeat(f, M);
        } else if (!steeperAhead) {
            // The refused complex is not looked at again, to its end.
            std::int32_t end = at;
            while (end < at + 100 && std::abs(slopeAt(end + 1)) > workThreshold)
                ++end;
            m_refusedTo = framesConsumed + end;
        }
    }
    if (!found)
        searchBack(ring, unfloored);
}

bool BeatDetector::analyseBlock(InputRingBuffer &ring)
{
    if (beatMark)
        beatMark(false);
    hasReadyBlock = false;
    if (ring.count <= minWaiting)
        return false;
    m_ring = ring.data();
    m_pos = ring.pos;

    if (initialBeatSearch && testRunning && refractory <= 0) {
        for (std::int32_t b = 0; b <= 4 && initialBeatSearch; ++b) {
            const std::int32_t db = rawSlopeAt(b);
            if (!(std::abs(db) > 1.25L * threshold))
                continue;
            for (std::int32_t j = -40; j <= 40; ++j) {
                const std::int32_t dj = rawSlopeAt(b + j);
                const int sb = (db > 0) - (db < 0), sj = (dj > 0) - (dj < 0);
                if (std::abs(dj) > 0.5L * threshold && sj == -sb) {
                    const std::int32_t f = fiducial(b);
                    refractory = liveHr > 140 ? 140 : 200;
                    earlyWindow = 0;
                    initialBeatSearch = false;
                    beatPositions[0] = std::int64_t(m_pos) + 9 * std::int64_t(f);
                    const std::int32_t rr = restingRrPositions(liveHr);
                    for (int i = 1; i < 5; ++i)
                        beatPositions[i] = wrap(beatPositions[i - 1] - rr + N);
                    lastSlope = std::abs(db);
                    lastBeatFrame = framesConsumed + f;
                    searchedTo = lastBeatFrame + minPauseFrames;
                    m_quietFrom = lastBeatFrame + 60;
                    m_tWaveEnd = lastBeatFrame + refractory;
                    learnShape(f);
                    if (onBeat)
                        onBeat(framesConsumed + f, true);
                    break;
                }
            }
        }
    } else if (testRunning && !initialBeatSearch) {
        trackNoise();
        if (refractory <= earlyWindow)
            detectRegular(ring);
    }

    refractory -= 5;
    hasReadyBlock = true;
    std::int32_t block[blockValues];
    for (int i = 0; i < blockValues; ++i)
        block[i] = m_ring[wrap(std::int64_t(m_pos) + i)];
    ring.consume(blockValues);
    framesConsumed += 5;
    displayBlock(block);
    return ring.count > minWaiting;
}

} // namespace sirmon
