// Real-time beat detection on the stress test's input ring: an adaptive slope
// threshold on one chest lead, whose candidates must stand out of the noise
// measured between the beats, must not be the last beat's T wave, must not be
// an early interruption of the rhythm unlike the usual beats, and where no
// beat is due must look like the usual beats or be followed by the next beat
// at the usual interval, and show on the other leads as well (electrode
// motion shows on one); a 440-sample beat cut around each QRS from all
// eight measured leads, a running average that moves one unit per beat, the
// ST level of every lead after J, the heart rate of the last four RR
// intervals, and one display sample per lead and block. Fixed arrays only:
// nothing is allocated per block or per beat.
#pragma once
#include "recorder/iirfilter.h"
#include "recorder/inputring.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sirmon {

class SoundOutput;

class BeatDetector
{
public:
    static constexpr int ringSize = InputRingBuffer::Size;
    static constexpr int blockValues = 45;          // five frames
    static constexpr int minWaiting = 4544;         // values that must wait beyond a block
    static constexpr int BeatRows = 440;
    static constexpr int fiducialRow = 211;
    static constexpr int AnalysisSize = 65536;
    // No heart beats twice within 200 ms: the shortest pause after a beat.
    static constexpr int minPauseFrames = 100;
    // Twelve-lead order: I, II, III, aVR, aVL, aVF, V1..V6.
    enum Lead { I, II, III, aVR, aVL, aVF, V1, V2, V3, V4, V5, V6 };

    // Set by the window.
    bool testRunning = false;
    int stPoint = 25;
    int targetHr = 0;
    int restHr = 0;
    bool inRecovery = false;
    // The 50 Hz notch, the beep, the 35 Hz low pass and the high pass.
    bool notchOn = false, beepOn = false, lowPassOn = false, highPassOn = false;
    bool vistaMode = false;
    // The slope threshold never falls below thresholdMin nor the initial
    // lock's threshold times thresholdFloorFactor; it is lowered by
    // lateBeatThresholdFactor when the next beat is late and once more by
    // overdueThresholdFactor when it is overdue.
    long double thresholdFloorFactor = 0.75L, lateBeatThresholdFactor = 0.9L, overdueThresholdFactor = 0.9L;
    std::int32_t thresholdMin = 40;
    const FilterCoeffs *filter50 = nullptr, *filter35 = nullptr, *filterHP = nullptr;
    SoundOutput *sound = nullptr;

    // A detected beat: its fiducial point as a frame counted from the ring's
    // start (armInitialSearch), and whether it was the initial lock.
    std::function<void(std::int64_t frame, bool initial)> onBeat;
    // After each regular beat's heart-rate update (the averages are new).
    std::function<void()> onAverages;
    // The beat mark: hidden at each block, shown at a regular beat.
    std::function<void(bool shown)> beatMark;

    BeatDetector();

    // Detector, averages and heart rate from the recorder's resting analysis
    // (AnalysisSize bytes); the newest resting beat lies at `newestPosition`.
    // Returns the resting heart rate.
    int seed(const std::uint8_t *block, std::int32_t newestPosition = ringSize - 1);
    // The first beat after the start is searched for; the ring starts empty.
    void armInitialSearch(InputRingBuffer &ring);
    // The same when the caller empties the ring itself.
    void armInitialSearch();
    // Processes at most one block; true while more than minWaiting values wait.
    bool analyseBlock(InputRingBuffer &ring);
    void resetRefractory()
    {
        refractory = 100;
        earlyWindow = 0;
    }
    // The low-pass and high-pass states (the window's creation).
    void clearFilterState();
    void clearNotchState();

    bool blockReady() const { return hasReadyBlock; }
    // The heart-rate update that opens the averages' drawing.
    void updateHeartRate();
    // Round(liveHr / base x 100), base restHr in recovery, else targetHr;
    // -1 when that base is not positive (the label shows "-").
    int targetPercent() const;

    // State, read by the window, the sweep and tests.
    float threshold = 0, initialThreshold = 0, workThreshold = 0;
    std::int32_t rrInterval = 0;
    std::int32_t qrsPolarity = 1;
    std::int32_t refractory = 0;
    // The last part of the refractory count (frames) in which a candidate
    // that looks like a QRS rather than a T wave is still taken: a premature
    // beat or a fast rhythm comes that soon, so only the first 200 ms after a
    // beat are deaf.
    std::int32_t earlyWindow = 0;
    std::int32_t lastSlope = 0;          // steepest |slope| of the last beat
    std::int64_t lastBeatFrame = -1;     // its fiducial point, counted like onBeat's frames
    std::int64_t searchedTo = 0;         // a search-back has looked at the frames before this
    std::int64_t searchBackBeats = 0;    // beats found by looking back
    // What the detection slope reaches away from beats: the median of the
    // largest |slope| of the last sixteen 100-ms stretches outside the QRS
    // complexes. A candidate must rise well above it.
    float noiseLevel = 0;
    std::int32_t typicalRr = 0;          // median of the last eight intervals, frames (0: none yet)
    std::int32_t typicalSlope = 0;       // median steepest slope of the last eight beats
    std::int32_t typicalSize = 0;        // median size (sizeAt) of the last eight beats on time
    std::int32_t ergoDetectChannel = 7;
    std::int32_t ergoQrsOnset = 192, ergoJPoint = 232;
    std::int64_t beatPositions[5] = {};
    bool initialBeatSearch = false;
    std::int32_t peakSlope = 0;
    std::int32_t liveHr = 72, liveHrRaw = 72;
    bool hasReadyBlock = false;
    std::int32_t beatBuffer[BeatRows][8] = {};
    std::int32_t averagedBeats[BeatRows][12] = {};
    std::int32_t currentSt[12] = {};
    std::int32_t liveLeadValues[12] = {};
    std::int32_t lastMean[12] = {};
    std::int32_t blockStatus = 0;     // the last block's status words ORed
    std::int64_t framesConsumed = 0;  // frames before P since armInitialSearch
    std::int64_t regularBeats = 0;    // beats that updated the averages and the rate

private:
    std::int32_t s(std::int32_t k) const;
    // Rise over the ten samples around k (the initial lock).
    std::int32_t rawSlopeAt(std::int32_t k) const { return s(k + 5) - s(k - 5); }
    // The same rise of the detection lead averaged over 10 ms: the QRS keeps
    // its slope, muscle noise above 50 Hz and mains hum lose theirs.
    std::int32_t slopeAt(std::int32_t k) const;
    // Five samples of the detection lead around k, summed.
    std::int32_t smoothed(std::int32_t k) const;
    // The extreme of the detection lead near f, looking no earlier than `lowest`.
    std::int32_t fiducial(std::int32_t f, std::int32_t lowest = INT32_MIN / 2) const;
    // The steepest slope within 50 frames of b (none before `lowest`); b when
    // nothing passes the first frame looked at. Its magnitude goes to `M`.
    std::int32_t steepest(std::int32_t b, std::int32_t lowest, std::int32_t &M) const;
    // A beat with its fiducial point f frames from the read position: history,
    // threshold, refractory count, averages, rate and ST.
    void takeBeat(std::int32_t f, std::int32_t M);
    // The regular scan of a block once the refractory count allows: the
    // first slope above the working threshold, its complex's steepest slope
    // and fiducial point, and whether it is a beat.
    void detectRegular(const InputRingBuffer &ring);
    // Beats too small for the working threshold once the next one is overdue.
    void searchBack(const InputRingBuffer &ring, float unflooredThreshold);
    // One block's slopes into the noise level (outside the last QRS).
    void trackNoise();
    // A slope M at frame `at` inside the last beat's T wave, less than half
    // as steep as that beat (or the usual ones, when flatter): the T wave.
    bool tWave(std::int32_t at, std::int32_t M) const;
    // How much the detection lead around f has the usual beats' shape: the
    // correlation with it (0 while none is learnt).
    float likeness(std::int32_t f) const;
    // The usual beats' shape (the smoothed detection lead 50 ms each side of
    // the fiducial point) moves an eighth of the way toward the beat at f.
    void learnShape(std::int32_t f);
    // A candidate before 85 % of the usual interval, while a slope at least
    // four fifths as steep comes on time after it (80 to 125 % of the usual
    // interval): an artefact. Not when it has the usual beats' shape and
    // seven tenths of their slope (a faster rhythm's first beats, atrial
    // premature beats).
    bool interrupts(std::int32_t f, std::int32_t M, const InputRingBuffer &ring) const;
    // A candidate of steepest slope M and fiducial point f stands out of the
    // noise: four times its level, or one and a half with the usual beats'
    // shape or with the usual beats' steepness on the other leads (muscle
    // noise, which swells with the pedal strokes, reaches three times its
    // level but has no QRS's shape; a beat the noise bent on the detection
    // lead is still whole on the others).
    bool aboveNoise(std::int32_t M, std::int32_t f) const;
    // A heart beat shows on every lead at once; a moving electrode shows on
    // its own lead. At least three quarters of the other measured leads
    // that show the usual QRS (a quarter of the largest lead's steepness)
    // rise within 100 ms of f at least 1/`fraction` as steeply as their
    // averaged beat; `scaled`: that times the share of its averaged beat's
    // steepness the detection lead reaches there (beats that shrank shrank
    // on every lead). A premature ventricular beat has an axis of its own:
    // on the leads across it, it rises at well under half the usual beats'
    // steepness, so the rhythm's checks ask a third; the noise check, for
    // a candidate of the usual beats' size, half.
    bool seenOnOtherLeads(std::int32_t f, bool scaled, int fraction) const;
    // The complex's size: the range of the smoothed detection lead 50 ms
    // each side of its fiducial point f.
    std::int32_t sizeAt(std::int32_t f) const;
    // Frames from the last beat to the candidate at f.
    std::int64_t sinceLastBeat(std::int32_t f) const { return framesConsumed + f - lastBeatFrame; }
    // A candidate of steepest slope M at f that does not look like a beat
    // where it comes (up to five seconds after the last beat; after that the
    // usual beats may have changed). Before 85 % or after 120 % of the usual
    // interval nothing is due, so it must be at least three fifths of the
    // usual beats' size: noise in a sinus pause, or just before one, is
    // smaller than a beat even where it is as steep. After 120 % it must
    // also have their shape or nearly their slope; before 85 % one smaller,
    // flatter and unlike them is noise, not a premature beat (those are
    // large). At the due time, half their size and slope and unlike them.
    // Where nothing is due, and wherever it is doubtful (needsNextBeat), a
    // candidate the other leads do not show in proportion is the motion of
    // the detection lead's electrode: a burst of it in a pause comes up as
    // steep and as large as a beat, and with a QRS's shape, now and then.
    bool unlikeABeatThere(std::int32_t f, std::int32_t M) const;
    // A doubtful candidate: before 85 % of the usual interval, smaller than
    // the usual beats and unlike their shape; after 120 %, under four fifths
    // of their size or unlike them; in between, unlike them and under four
    // fifths of their size or slope; from 85 % on, under three fifths of
    // their size. Noise in a sinus pause, or just before one, looks like that, and
    // so does a beat under noise, after which the rhythm goes on: it is a
    // beat only when a beat follows it where the next one is due (at 85 to
    // 115 % of the usual interval after it; after a premature beat, up to
    // two and a quarter intervals after the beat before it). It is held
    // until those frames have come in (hold, resolveHeld).
    bool needsNextBeat(std::int32_t f, std::int32_t M) const;
    // In the held candidate's window a slope seven tenths of the usual
    // beats', or seven tenths of its own slope M with the usual shape (the
    // beats have shrunk).
    bool nextBeatFollows(std::int32_t M) const;
    void hold(std::int32_t f, std::int32_t M, bool lookedBack);
    // The held candidate once the frames after it are in, taken or not:
    // true while it still waits; `scanFrom` is where the scan resumes when
    // it is refused.
    bool resolveHeld(const InputRingBuffer &ring, std::int32_t &scanFrom);
    void deriveLimbLeads(std::int32_t row[12]);
    void cutAndAverage(std::int32_t f);
    void measureSt();
    void displayBlock(const std::int32_t *block);

    static constexpr int shapeHalf = 25;   // frames each side of the fiducial point
    std::array<float, 2 * shapeHalf + 1> m_shape{};
    int m_shapeBeats = 0;
    std::array<std::int32_t, 16> m_noisePeaks{};
    std::array<std::int32_t, 8> m_intervals{}, m_slopes{}, m_sizes{};
    int m_noiseCount = 0, m_intervalCount = 0, m_slopeCount = 0, m_sizeCount = 0;
    std::int64_t m_tWaveEnd = 0;    // the last beat's T wave may reach up to this frame
    std::int32_t m_stretchMax = 0, m_stretchFrames = 0, m_pendingStretch = -1;
    std::int64_t m_stretchMaxAt = 0, m_pendingStretchAt = 0;   // where their largest slopes lie
    std::int64_t m_quietFrom = 0;   // frames before this belong to the last QRS
    std::int64_t m_refusedTo = -1;  // candidates up to this frame were refused
    std::int64_t m_heldAt = -1;     // a candidate held until the next beat shows (needsNextBeat)
    std::int32_t m_heldSlope = 0;
    std::int64_t m_heldFrom = 0, m_heldTo = 0;   // where its next beat is looked for
    bool m_heldLookedBack = false;  // found by looking back
    const std::int32_t *m_ring = nullptr;
    std::int32_t m_pos = 0;
    IirState m_notch[8], m_lowPass[8], m_highPass[8];
};

// Round(30,000 / hr x 9): one RR interval in ring positions at `hr` beats per
// minute; a rate outside 1..300 counts as 72.
std::int32_t restingRrPositions(std::int32_t hr);

} // namespace sirmon
