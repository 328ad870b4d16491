/*
 * Carries recorder frames from the input ring into two rings held side by side: raw frames as
 * received, and processed frames that are re-mapped, optionally reference-corrected and filtered.
 * Live input arrives through processInputBlock in groups of five, each of which also yields one
 * display frame; processInputTail takes up to four leftover frames without one. Both rings wrap at
 * m_length until normalizeRecording puts them in time order and removes each lead's offset. Any
 * append or rebuild clears m_normalized, so that normalisation runs again.
 */
#include "recorder/signalpath.h"

#include "recorder/displaypick.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <vector>

namespace sirmon {

// The coefficient sets sit in the order prepareFrames pairs with lowPassOn, notchOn and
// highPassOn, and loadFilterFiles replaces them by FilterId.
SignalPath::SignalPath()
    : coeffs{DefaultFilter35Coeffs, DefaultFilter50Coeffs, DefaultFilterHPCoeffs}
{
}

void SignalPath::resetRings(int length)
{
    // Clamped to at least 1 because every ring index below is taken modulo m_length; the
    // once-per-run flags are cleared so that the analysis start, end sound and print buttons can
    // fire again.
    m_length = std::clamp(length, 1, maxFrames);
    m_processedPos = m_processedCount = m_rawPos = m_rawCount = 0;
    m_normalized = false;
    m_fillerHeld = false;
    m_printButtonsShown = false;
    analysisStarted = false;
    endSoundPlayed = false;
}

void SignalPath::clearFilterState()
{
    // Zeroes every filter's memory for every column, so the next sample starts from rest instead
    // of continuing an earlier signal.
    for (auto &filter : m_state)
        for (auto &column : filter)
            column = IirState{};
}

void SignalPath::prepareFrames(const RawFrame *in, ProcessedFrame *out, int32_t *blockStatus, int n)
{
    for (int f = 0; f < n; ++f) {
        const RawFrame &r = in[f];
        ProcessedFrame &p = out[f];
        // Columns 2 to 5 stay zero here; only the display frame gets its limb leads derived.
        std::memset(&p, 0, sizeof p);
        // Word 0 is the frame's status; ORing it over the group lets a flag in any frame, such as
        // the beat bit, reach appendFrames.
        if (blockStatus)
            *blockStatus |= r.w[0];
        p.c[0] = r.w[1];
        p.c[1] = r.w[2];
        for (int v = 0; v < 6; ++v)
            p.c[6 + v] = r.w[3 + v];
        if (useCnr) {
            // Example: c[0] = 300 and c[1] = 600 take 300 off each of columns 6 to 11.
            const int32_t c = (p.c[0] + p.c[1]) / 3;
            for (int v = 6; v < 12; ++v)
                p.c[v] -= c;
        }
        // The model without those electrodes shows flat lines, also after the
        // reference correction.
        if (deviceType == 10)
            p.c[6] = p.c[8] = p.c[9] = p.c[11] = 0;
    }
    const bool on[FilterCount] = {lowPassOn, notchOn, highPassOn};
    // Filtering runs after all frames are mapped and in frame order, because m_state carries each
    // filter's memory per column from one sample to the next.
    for (int f = 0; f < n; ++f)
        for (int flt = 0; flt < FilterCount; ++flt)
            if (on[flt])
                for (int col : measuredColumns)
                    out[f].c[col] = iirStep(coeffs[flt], m_state[flt][col], out[f].c[col]);
}

void pickDisplayFrame(const ProcessedFrame *five, int32_t *blockMean, ProcessedFrame &display)
{
    // The number of int32 values per frame, so the pick walks the same column through the five
    // frames.
    constexpr int stride = int(sizeof(ProcessedFrame) / sizeof(int32_t));
    for (int col : SignalPath::measuredColumns)
        display.c[col] = pickDisplaySample(&five[0].c[col], 5, stride, blockMean[col]);
    deriveDisplayLimbLeads(display.c);
}

void SignalPath::pickDisplay(const ProcessedFrame *frames)
{
    pickDisplayFrame(frames, m_blockMean, m_display);
}

bool SignalPath::processInputBlock(const int32_t *ring, int &ringPos, int &ringCount)
{
    if (ringCount < blockValues) {
        m_blockConsumed = false;
        return false;
    }
    m_blockConsumed = true;
    RawFrame raw[5];
    takeFrames(ring, ringPos, ringCount, raw, 5);
    int32_t status = 0;
    ProcessedFrame work[5];
    prepareFrames(raw, work, &status);
    pickDisplay(work);
    appendFrames(raw, work, 5, status);
    // True while another whole block waits, so the caller can loop until it returns false.
    return ringCount >= blockValues;
}

int SignalPath::processInputTail(const int32_t *ring, int &ringPos, int &ringCount)
{
    // Example: 30 values left give 3 frames, and 3 values stay in the ring.
    const int n = std::min(ringCount / 9, 4);
    if (n <= 0)
        return 0;
    RawFrame raw[4];
    takeFrames(ring, ringPos, ringCount, raw, n);
    int32_t status = 0;
    ProcessedFrame work[4];
    prepareFrames(raw, work, &status, n);
    appendFrames(raw, work, n, status);
    return n;
}

void SignalPath::takeFrames(const int32_t *ring, int &ringPos, int &ringCount, RawFrame *raw, int n)
{
    const int values = n * 9;
    int32_t *dst = &raw[0].w[0];
    // Frames that run past the ring's end are copied in two pieces. Example: with 5 values before
    // the end and 45 wanted, 5 come from the end and 40 from the start, and the position becomes
    // 40.
    const int first = std::min(values, inputRingValues - ringPos);
    std::memcpy(dst, ring + ringPos, size_t(first) * sizeof(int32_t));
    std::memcpy(dst + first, ring, size_t(values - first) * sizeof(int32_t));
    ringPos = (ringPos + values) % inputRingValues;
    ringCount -= values;
}

void SignalPath::appendFrames(const RawFrame *raw, const ProcessedFrame *work, int n, int32_t status)
{
    for (int f = 0; f < n; ++f) {
        m_processed[size_t(m_processedPos)] = work[f];
        m_processedPos = (m_processedPos + 1) % m_length;
        m_raw[size_t(m_rawPos)] = raw[f];
        m_rawPos = (m_rawPos + 1) % m_length;
    }
    m_processedCount += n;
    // The processed count may pass m_length here; it is capped below, after the full-ring check
    // has seen it.
    m_rawCount = std::min(m_rawCount + n, m_length);
    m_normalized = false;

    // Example: with m_length 10000, the device analysis starts once 2000 frames are in; a ring
    // shorter than 8000 starts it on the first append.
    if (collectionRequested && !analysisStarted && m_processedCount > m_length - 8000) {
        analysisStarted = true;
        if (m_host)
            m_host->startDeviceAnalysis();
    }
    if (m_processedCount > m_length) {
        m_processedCount = m_length;
        if (gong && !endSoundPlayed) {
            endSoundPlayed = true;
            if (m_host)
                m_host->collectionFull();
        }
    }
    // This tests the write position, not the count, so after a wrap it does not fire again until
    // the flag is reset.
    if (!m_printButtonsShown && m_processedPos > 7500) {
        m_printButtonsShown = true;
        if (m_host)
            m_host->revealPrintButtons();
    }
    if (m_host) {
        m_host->progress(m_processedCount);
        if (beatToneOn && (status & 4))
            m_host->beatTone();
    }
}

bool parseFilterFile(const QByteArray &text, FilterCoeffs *group, QString *error)
{
    std::vector<long double> n;
    // Words are split on any whitespace; the first number is the gain.
    const QList<QByteArray> words = text.simplified().split(' ');
    for (const QByteArray &w : words) {
        if (w.isEmpty())
            continue;
        long double v = 0;
        if (!parseExtended(QString::fromLatin1(w), &v)) {
            *error = QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(w.left(40)));
            return false;
        }
        n.push_back(v);
    }
    if (n.size() < 10) {
        *error = QStringLiteral("%1 numbers, at least 10 needed").arg(n.size());
        return false;
    }
    FilterCoeffs g{};
    g.gain = n[0];
    // The full layout needs at least 19 numbers with a nonzero 19th. Example: a file of 10 numbers
    // fills b[4..8] and a[4..7] and leaves the earlier slots zero.
    if (n.size() >= 19 && n[18] != 0) {
        std::copy(n.begin() + 1, n.begin() + 10, g.b.begin());
        std::copy(n.begin() + 10, n.begin() + 18, g.a.begin());
    } else {
        // The order-4 layout: G, b4..b8, a4..a7 and one number that is not used.
        std::copy(n.begin() + 1, n.begin() + 6, g.b.begin() + 4);
        std::copy(n.begin() + 6, n.begin() + 10, g.a.begin() + 4);
    }
    if (const QString why = filterCoeffsProblem(g); !why.isEmpty()) {
        *error = why;
        return false;
    }
    *group = g;
    return true;
}

QString SignalPath::loadFilterFiles(const QString &dir)
{
    QString errors;
    const std::pair<const char *, FilterId> files[] = {
        {"filterhp.txt", HighPass}, {"filterlp.txt", LowPass}, {"filter50.txt", BandStop}};
    for (auto [name, id] : files) {
        // The name is appended directly, so dir must end with a separator.
        const QString path = dir + QLatin1String(name);
        QFile f(path);
        // A missing file keeps the current coefficients without an error; a bad one keeps them
        // too, and its path and reason are joined to the result with "; ".
        if (!f.exists())
            continue;
        QString why;
        if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else if (FilterCoeffs g{}; parseFilterFile(f.readAll(), &g, &why))
            coeffs[id] = g;
        if (!why.isEmpty())
            errors += (errors.isEmpty() ? QString() : QStringLiteral("; ")) + path + QStringLiteral(": ") + why;
    }
    return errors;
}

QString SignalPath::reprocessRecording(const QString &filterDir)
{
    const QString errors = loadFilterFiles(filterDir);
    // The filters start from rest, as for a fresh recording.
    clearFilterState();
    // The raw ring is read oldest first and left as it is, position included:
    // a ring that has wrapped and was not put in order yet is put in order by
    // the next normalisation, as it would have been without this rebuild. The
    // processed ring is rebuilt in recording order, which that normalisation
    // then keeps.
    const int count = std::min(m_rawCount, m_length);
    // Example: rawPos 3 and count 10 in a ring of 10 give -7, so the oldest frame is in slot 3.
    int oldest = (m_rawPos - count) % m_length;
    if (oldest < 0)
        oldest += m_length;
    auto rawAt = [&](int i) -> const RawFrame & {
        // The slot after the last frame is the filler of a stored recording.
        return i < count ? m_raw[size_t((oldest + i) % m_length)] : m_raw[size_t(count)];
    };
    m_processedPos = m_processedCount = 0;
    int i = 0;
    // Only a stored recording's filler completes a last short group; in a
    // live run's rings that slot holds whatever an earlier run left there,
    // so its last frames go in as they are.
    const int whole = m_fillerHeld ? count : count - count % 5;
    // Groups that would pass maxFrames are not built.
    while (i < whole && m_processedCount + 5 <= maxFrames) {
        RawFrame group[5];
        for (int f = 0; f < 5; ++f) {
            group[f] = rawAt(i);
            if (i < count)
                ++i;
        }
        ProcessedFrame work[5];
        prepareFrames(group, work, nullptr);
        pickDisplay(work);
        for (int f = 0; f < 5; ++f)
            m_processed[size_t(m_processedCount++)] = work[f];
    }
    // A tail shorter than a group gets no display pick, as in processInputTail.
    if (const int rest = count - i; rest > 0 && rest < 5 && m_processedCount + rest <= maxFrames) {
        RawFrame group[4];
        for (int f = 0; f < rest; ++f)
            group[f] = rawAt(i++);
        ProcessedFrame work[4];
        prepareFrames(group, work, nullptr, rest);
        for (int f = 0; f < rest; ++f)
            m_processed[size_t(m_processedCount++)] = work[f];
    }
    // Where the next frame would go: normalising finds the oldest frame at 0.
    m_processedPos = std::min(m_processedCount, m_length) % m_length;
    m_normalized = false;
    return errors;
}

void SignalPath::loadRaw(const RawFrame *frames, int count, const RawFrame &filler)
{
    count = std::clamp(count, 0, maxFrames);
    std::copy(frames, frames + count, m_raw.begin());
    // The filler goes in the slot after the last frame, where rawAt reads it.
    m_raw[size_t(count)] = filler;
    // The ring is exactly as long as the recording, so the processed ring stays empty until
    // reprocessRecording fills it.
    m_length = std::max(count, 1);
    m_rawCount = count;
    m_rawPos = count % m_length;
    m_processedPos = m_processedCount = 0;
    m_normalized = false;
    m_fillerHeld = true;
}

void SignalPath::loadProcessed(const ProcessedFrame *frames, int count)
{
    count = std::clamp(count, 0, maxFrames);
    std::copy(frames, frames + count, m_processed.begin());
    m_length = std::max(count, 1);
    m_processedCount = count;
    m_processedPos = count % m_length;
    m_rawPos = m_rawCount = 0;
    // Marked normalised, so normalizeRecording neither rotates these frames nor takes offsets out
    // of them.
    m_normalized = true;
    m_fillerHeld = false;
}

namespace {

// Copies the ring into chronological order, the oldest frame first.
template <typename Ring>
void rotate(Ring &ring, int length, int &pos, int count)
{
    // Example: pos 3 and count 10 in a ring of 10 make slot 3 the oldest; slots 3 to 9 and then 0
    // to 2 move to 0 to 9, and pos becomes 0. A ring that never wrapped has its oldest frame at 0
    // and is not moved.
    int oldest = pos - count;
    if (oldest < 0)
        oldest += length;
    if (oldest != 0) {
        std::vector<typename Ring::value_type> scratch(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            scratch[size_t(i)] = ring[size_t((oldest + i) % length)];
        std::copy(scratch.begin(), scratch.end(), ring.begin());
    }
    pos = count % length;
}

} // namespace

void SignalPath::normalizeRecording()
{
    // Runs once per change; appends, loads and rebuilds clear the flag.
    if (m_normalized)
        return;
    m_processedCount = std::min(m_processedCount, m_length);
    m_rawCount = std::min(m_rawCount, m_length);

    rotate(m_processed, m_length, m_processedPos, m_processedCount);
    rotate(m_raw, m_length, m_rawPos, m_rawCount);

    const int count = m_processedCount;
    if (count > 0) {
        // The quietest 70-difference stretch of lead I in the first second or
        // two; its 70 frames from 20 on give each lead's offset. Only windows
        // inside the recorded frames count; with none, all frames give it.
        const int qn = std::min(count, 1000);
        std::vector<int32_t> q(static_cast<size_t>(qn));
        for (int i = 0; i < qn; ++i)
            q[size_t(i)] = m_processed[size_t(i)].c[0] / 4;
        int best = -1;
        double bestSum = 0;
        for (int i = 1; i <= 930; ++i) {
            // Example: a recording of 50 frames has no valid window, so each offset is the mean of
            // all 50 frames.
            if (i + 69 >= qn || i + 20 + 69 >= count)
                break;
            double s = 0;
            for (int j = i; j <= i + 69; ++j)
                s += std::fabs(double(q[size_t(j)]) - double(q[size_t(j - 1)]));
            // The strict comparison keeps the earliest window when several are equally quiet.
            if (best < 0 || s < bestSum) {
                best = i;
                bestSum = s;
            }
        }
        const int from = best < 0 ? 0 : best + 20;
        const int n = best < 0 ? count : 70;
        for (int col = 0; col < 12; ++col) {
            double s = 0;
            for (int j = from; j < from + n; ++j)
                s += m_processed[size_t(j)].c[col];
            // The mean is rounded to the nearest integer and then taken off every frame of that
            // column.
            const auto offset = int32_t(std::nearbyint(s / n));
            for (int j = 0; j < count; ++j)
                m_processed[size_t(j)].c[col] -= offset;
        }
    }
    m_normalized = true;
}

} // namespace sirmon
