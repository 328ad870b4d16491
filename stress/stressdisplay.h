// The stress window's three live pictures without the window: the ECG sweep
// `sweepImage` on its paper (kept as a background copy), the averaged beats
// `averagesImage` with the ST point, and the ST trend `stTrendImage` of the last
// twelve and a half minutes. The values come from the beat detector (display
// samples, averages, J point) and the protocol engine (trend, ST point).
#pragma once
#include "recorder/leadmenu.h"
#include "recorder/realtimedisplay.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <functional>

namespace sirmon {

class BeatDetector;
class StressEngine;

class StressDisplay
{
public:
    static constexpr int paperLeft = 60;      // the sweep's margin for names and calibration
    // The sweep's 1 mV step at the margin's right, clear of the lead names
    // at its left: feet of 6 px, a top of 12 px.
    static constexpr int calibrationLeft = 34, calibrationFoot = 6, calibrationTop = 12;
    static constexpr int nameLeft = 3;        // lead names in every margin
    static constexpr int leastSideLeft = 15;  // the side pictures' paper, at least
    static constexpr int EraseAhead = 40;
    static constexpr std::array<int, 4> ergoGainTable = {8, 4, 2, 1};

    enum Picture { SweepPicture, AveragesPicture, TrendPicture };
    // A text as it is drawn: `x` is its left end, centre or right end as
    // `align` says, `y` its top.
    struct DrawnText
    {
        Picture picture;
        QString text;
        int x, y;
        Qt::Alignment align;
        int pointSize;
        bool bold;
    };

    StressDisplay();
    virtual ~StressDisplay() = default;

    // Where the values come from; nothing is drawn from a missing source.
    void attach(BeatDetector *beats, const StressEngine *engine);

    // The window's choices: shown leads (by column), the track bars.
    LeadFlags visible;
    int speedPosition = 2;   // speedSlider 1..4
    int gainPosition = 2;    // gainSlider 1..4
    // The side pictures' controls; the pictures take these sizes when the
    // averages are drawn and at a resize.
    QSize averagesControl, trendControl;
    // A picture changed (the window repaints it).
    std::function<void(Picture)> changed;
    // The layout gives both side panels this width.
    std::function<void(int width)> sidePanelsResized;
    // Every text drawn (tests read them; text pixels depend on fonts).
    std::function<void(const DrawnText &)> onText;

    QImage sweepImage, averagesImage, stTrendImage;

    // `sweepImage` and its background take the control's size (creation, resize).
    void resizeSweep(QSize size);
    void sizeSidePictures();
    void clearSidePictures();

    // Layout and background from `sweepImage`'s size, the settings' colours and grid,
    // the shown leads and the gain; `sweepImage` shows the empty paper.
    virtual void layoutSweep();
    // One step of the sweep with the detector's display samples.
    virtual void drawSweep();
    virtual void drawScaleCaptions();
    // The averaged beats with the ST point's marks.
    virtual void drawLiveAverages();
    virtual void drawLiveStTrend();
    // The ST point changed: the averages show it.
    virtual void stPointChanged(int stpos);

    // Track bars: a speed shows in the captions only; another gain lays the
    // paper out anew. True when the gain changed.
    void setSpeedPosition(int position);
    bool setGainPosition(int position);

    // Layout, as the last layoutSweep left it.
    int gridUnit = 0;          // pixels of 1 cm; 0: no paper, nothing drawn
    double quarterMmPixels = 0;
    int paperTop = 0;
    int paperWidth = 0;
    int speedFactor = 1;
    int gainFactor = 4;
    int pixelGain = 0;
    int visibleCount = 0;
    // Baselines of the shown leads, in column order.
    std::array<int, 12> displayLeadPositions{};
    // The side pictures' paper begins right of their lead names.
    int sideLeft = leastSideLeft;
    int sidePanelWidth() const { return 5 * gridUnit + 5 + sideLeft; }
    // The gain position at which the rows of `visibleCount` leads keep 2 mV
    // apart, so that neighbouring leads do not run into each other.
    static int gainPositionKeepingLeadsApart(int visibleCount);
    // Sweep position: previous x and the running real x, from the margin.
    int sweepPrevX = 0;
    double sweepX = 0;

    // Picture offset of a value from its baseline (down is positive).
    int sweepOffset(std::int32_t value) const;
    // x of the ST point on the averages.
    int stMarkX() const;
    QString speedText() const;
    QString gainText() const;
    const QImage &background() const { return m_background; }
    DisplayLook look;

private:
    // The grid, dots included, from (left, top) over `width` and 14 units.
    void drawPaper(QImage &img, int left, int top, int width) const;
    void drawText(QImage &img, Picture picture, int x, int y, Qt::Alignment align, const QString &text,
                  int pointSize, bool bold, bool opaque);
    void drawSideTexts(QImage &img, Picture picture, const QString &first);
    // Every shown lead's name left in a picture's margin, 2 px below its baseline.
    void drawLeadNames(QImage &img, Picture picture, int pointSize);
    void eraseStrip(int x, int width);
    void notify(Picture picture);

    BeatDetector *m_beats = nullptr;
    const StressEngine *m_engine = nullptr;
    QImage m_background;
    std::array<int, 12> m_column{};   // the k-th shown lead's column
    std::array<int, 12> m_lastY{};    // by column
};

} // namespace sirmon
