// The real-time signal path: 500 Hz frames from the input ring through the
// chest-lead correction and three cascaded filters into the processed and raw
// rings, with the display pick of one sample per block.
#pragma once
#include "recorder/iirfilter.h"

#include <QString>
#include <array>
#include <cstdint>

namespace sirmon {

// Status word and leads I, II, V1..V6 in recorder units (1 mV = 102.4).
struct RawFrame
{
    int32_t w[9];
};
static_assert(sizeof(RawFrame) == 36);

// Twelve leads: I, II, III, aVR, aVL, aVF, V1..V6.
struct ProcessedFrame
{
    int32_t c[12];
};
static_assert(sizeof(ProcessedFrame) == 48);

enum FilterId { LowPass = 0, BandStop = 1, HighPass = 2, FilterCount = 3 };

// What the signal path asks of the window that runs it.
class SignalPathHost
{
public:
    virtual ~SignalPathHost() = default;
    // A requested collection is 16 s from its end.
    virtual void startDeviceAnalysis() {}
    // The ring filled up for the first time in this run (the end sound).
    virtual void collectionFull() {}
    // More than 7500 frames arrived: the print and save buttons may show.
    virtual void revealPrintButtons() {}
    virtual void progress(int processedCount) {}
    // A detected beat in the last block.
    virtual void beatTone() {}
};

class SignalPath
{
public:
    static constexpr int maxFrames = 90000;
    static constexpr int inputRingValues = 131072;
    static constexpr int blockValues = 45;   // five frames of nine values

    // Measured columns of a ProcessedFrame and their lead in a RawFrame.
    static constexpr int measuredColumns[8] = {0, 1, 6, 7, 8, 9, 10, 11};

    SignalPath();

    // Run settings, applied by the window from the settings globals.
    bool notchOn = false, lowPassOn = false, highPassOn = false;
    bool useCnr = false;
    int deviceType = 0;
    bool gong = false;
    bool collectionRequested = false;
    bool analysisStarted = false;
    bool endSoundPlayed = false;
    bool beatToneOn = false;

    void setHost(SignalPathHost *host) { m_host = host; }

    // Empties both rings for a run of `length` frames (at most maxFrames). The
    // rings remember this length: normalising later uses it, whatever the
    // collection length has become meanwhile.
    void resetRings(int length);
    int ringLength() const { return m_length; }
    void clearFilterState();

    // Consumes one block of five frames from `ring` (inputRingValues values)
    // when at least 45 values wait. Returns whether 45 more wait after it.
    bool processInputBlock(const int32_t *ring, int &ringPos, int &ringCount);
    bool blockConsumed() const { return m_blockConsumed; }
    // At the end of a run: takes the whole frames that wait but make no
    // block of five (no display pick). Returns how many it took.
    int processInputTail(const int32_t *ring, int &ringPos, int &ringCount);

    // Reads filterhp.txt, filterlp.txt and filter50.txt from `dir` over the
    // current coefficients. A file that is missing leaves its group alone; one
    // that cannot be used leaves it alone too and is named in the result.
    QString loadFilterFiles(const QString &dir);
    // Rebuilds the processed ring from the raw ring with fresh filter state.
    QString reprocessRecording(const QString &filterDir);
    // Puts both rings in chronological order and removes each lead's offset.
    void normalizeRecording();
    bool recordingNormalized() const { return m_normalized; }

    // Installs a recording loaded from storage: `count` raw frames plus the filler.
    void loadRaw(const RawFrame *frames, int count, const RawFrame &filler);
    // Installs a stored long recording of `count` processed frames, already
    // normalised; the raw ring is left empty.
    void loadProcessed(const ProcessedFrame *frames, int count);

    // Low-pass, band-stop and high-pass; the window copies the settings in.
    FilterCoeffs coeffs[FilterCount];

    const ProcessedFrame &displayFrame() const { return m_display; }
    const ProcessedFrame &processed(int i) const { return m_processed[size_t(i)]; }
    const RawFrame &raw(int i) const { return m_raw[size_t(i)]; }
    int processedPos() const { return m_processedPos; }
    int processedCount() const { return m_processedCount; }
    int rawPos() const { return m_rawPos; }
    int rawCount() const { return m_rawCount; }
    bool printButtonsShown() const { return m_printButtonsShown; }
    // The slot after the last raw frame holds a stored recording's filler;
    // in a live run it holds nothing of the run.
    bool fillerHeld() const { return m_fillerHeld; }

private:
    void prepareFrames(const RawFrame *in, ProcessedFrame *out, int32_t *blockStatus, int n = 5);
    void takeFrames(const int32_t *ring, int &ringPos, int &ringCount, RawFrame *raw, int n);
    void appendFrames(const RawFrame *raw, const ProcessedFrame *work, int n, int32_t status);
    void pickDisplay(const ProcessedFrame *frames);

    SignalPathHost *m_host = nullptr;
    int m_length = 8200;
    std::array<ProcessedFrame, maxFrames> m_processed{};
    std::array<RawFrame, maxFrames + 1> m_raw{};
    int m_processedPos = 0, m_processedCount = 0;
    int m_rawPos = 0, m_rawCount = 0;
    bool m_normalized = false;
    bool m_fillerHeld = false;
    bool m_printButtonsShown = false;
    bool m_blockConsumed = false;
    IirState m_state[FilterCount][12];
    ProcessedFrame m_display{};
    int32_t m_blockMean[12] = {};
};

// The 5:1 display pick: per measured column the sample of the five farthest
// from the previous block's mean (which it then updates), the limb leads
// III, aVR, aVL and aVF derived from the picked I and II.
void pickDisplayFrame(const ProcessedFrame *five, int32_t *blockMean, ProcessedFrame &display);

// Parses a coefficient file's numbers into `group`; false with `error` set
// when the text is not a usable filter.
bool parseFilterFile(const QByteArray &text, FilterCoeffs *group, QString *error);

} // namespace sirmon
