// The live ECG picture of the real-time window without the window: the paper
// layout, the empty paper with its calibration marks, and the sweep that draws
// one display sample of every visible lead per consumed block.
#pragma once
#include "recorder/signalpath.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace sirmon {

// Columns of a ProcessedFrame, in the order the picture lists the leads.
enum LeadColumn { LeadI, LeadII, LeadIII, LeadAVR, LeadAVL, LeadAVF, LeadV1, LeadV2, LeadV3, LeadV4, LeadV5, LeadV6 };
extern const std::array<const char *, 12> LeadNames;

struct DisplayLook
{
    int bgColor = 0xFFFFFF;     // Win32 colours 0x00BBGGRR
    int scaleColor = 0x8080FF;
    int drawColor = 0;
    int textColor = 0;
    bool ln5mm = false;
    bool scaleDotted = false;
    bool dot1mm = false;
};

class RealtimeDisplay
{
public:
    static constexpr int paperLeft = 100;
    static constexpr int eraseWidth = 40;
    // In each column's margin: the lead names left of `calibrationLeft`, the
    // 1 mV step right of it (feet of 10 px, a top of 20 px).
    static constexpr int calibrationLeft = 50, calibrationFoot = 10, calibrationTop = 20;

    // Layout inputs.
    std::array<bool, 12> visible{};   // by column
    int speedPosition = 2;            // speedSlider 1..4
    int gainPosition = 3;             // gainSlider 1..4
    DisplayLook look;
    // Review mode adds one line per active filter under the scale texts.
    QStringList filterLines;

    // Lays the paper out on `picture` (which must outlive the display), draws
    // the background and copies it onto the picture with the scale texts.
    void prepare(QImage *picture);
    // One display sample of every visible lead.
    void drawSweepStep(const ProcessedFrame &display);
    void drawScaleInfo();

    // One paper width of a recording in review, from position `scrollPos`
    // (1-based, 10 ms steps: five frames picked 5:1 when `fiveToOne`, else
    // one frame). Returns the steps drawn.
    int drawStoredWindow(const ProcessedFrame *frames, int count, int scrollPos, bool fiveToOne);
    // The one visible lead to the recording's end, in rows two grid units
    // apart. Returns the steps drawn in each row.
    std::vector<int> drawStoredSingleLead(const ProcessedFrame *frames, int count, int scrollPos, bool fiveToOne);

    int gridUnit() const { return m_v; }
    int paperTop() const { return m_paperTop; }
    int traceWidth() const { return m_traceWidth; }
    bool twoColumns() const { return m_twoColumns; }
    int visibleCount() const { return m_visibleCount; }
    int sweepSpeedFactor() const { return 1 << (std::clamp(speedPosition, 1, 4) - 1); }
    int sweepGainFactor() const { return 8 >> (std::clamp(gainPosition, 1, 4) - 1); }
    double quarterMmPixels() const { return m_v / 40.0; }
    // Baseline y and left x (of the column's paper) of the k-th visible lead (0-based).
    int baseline(int k) const { return m_rows[size_t(k)].y; }
    int paperX(int k) const { return m_rows[size_t(k)].x; }
    int columnOf(int k) const { return m_rows[size_t(k)].column; }
    // Picture offset of a sample from its baseline (down is positive).
    int sampleOffset(int32_t sample) const;
    QString speedText() const;
    QString gainText() const;
    // The gain as millimetres per millivolt on the paper.
    double gainMmPerMv() const { return 40.0 / (8 >> (4 - std::clamp(gainPosition, 1, 4))); }

    const QImage &background() const { return m_background; }
    double sweepX() const { return m_sweepX; }
    int sweepPrevX() const { return m_sweepPrevX; }
    quint64 sweepSteps() const { return m_steps; }
    void resetSweepCount() { m_steps = 0; }

private:
    struct Row { int column = 0; int x = 0; int y = 0; };
    void drawBackground();
    void eraseAhead();

    QImage *m_picture = nullptr;
    QImage m_background;
    int m_v = 0, m_paperTop = 0, m_traceWidth = 0;
    bool m_twoColumns = false;
    int m_visibleCount = 0;
    std::array<Row, 12> m_rows{};
    double m_sweepX = 0;
    int m_sweepPrevX = 0;
    std::array<int, 12> m_lastY{};
    quint64 m_steps = 0;
};

} // namespace sirmon
