// The report pages of stored recordings, painted on any paint device: the
// viewer's picture and paint boxes on screen, and printer, JPEG and PDF pages.
// Needs no window; the caller gives the painter, the area and the view state.
#pragma once
#include "core/ui/printtext.h"
#include "viewer/recordingmodel.h"
#include "viewer/reportgeometry.h"
#include "viewer/statementregions.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

class QPainter;
class QRect;

namespace sirmon {

struct OpinionArea
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const OpinionArea &) const = default;
};

// What the drawing reads of one viewer window besides the parsed slots.
struct ReportView
{
    double gain = 1.0;            // ViewerGain
    int paperSpeed = 1;           // 1 = 50 mm/s, 2 = 25 mm/s
    bool refDown = false;         // referenceButton is down
    bool hasReference = false;    // slot 0 holds a reference
    bool isReference = false;     // the viewer's isReference
    bool notStored = false;
    int recordCount = 1;
    QString opinion;              // column COMMENT of slot 1 ("" when not stored)
    std::array<std::uint8_t, RecordingSlots> pcFlags{};
};

// Win32 colour integers 0x00BBGGRR.
struct ReportColors
{
    int scale = 0, bg = 0, draw = 0, ref = 0, text = 0;
    static ReportColors screen();    // ScaleColor, BgColor, DrawColor, RefColor, TextColor
    static ReportColors printer();   // the PO* colours
};

// What a drawing leaves behind for the trace routines, mouse and print layout.
struct ReportOutput
{
    int gridCm = 0;
    int gridLeft = 0;
    int gridTop = 0;
    int gridWidth = 0;
    double rhythmGain = 1.0;
    OpinionArea opinionRect;
    StatementRegionTable statementRegions{};
    int rhythmSamplesDrawn = 0;   // samples of the strip drawn last
    int rhythmPageRows = 0;       // height in cm of a rhythm page's grid
    // What a printed standard page's text column had no room for, as lines:
    // the statements from the first one left out (under their group's head,
    // marks before the text) and the rest of the opinion under its heading.
    // The PDF and the printout carry it on below or on a further page.
    QStringList continuation;
};

class ReportPainter
{
public:
    ReportPainter(const RecordingModel &model, const ReportView &view, ReportOutput &out);

    // Colours other than those chosen by Print (the PDF's own).
    std::optional<ReportColors> colors;
    // The strip rows a rhythm page draws: from `first`, `count` of them (0:
    // to the strip's end). Paper too short for the whole strip takes it in
    // pieces, each a page of its own with its scale, lead and pulse.
    struct RowSpan
    {
        int first = 0, count = 0;
    };
    RowSpan rhythmRows;
    // Pixels at the bottom of the standard page's text column that the
    // statements and the opinion leave free (the landscape printout's table).
    int textColumnReserve = 0;
    // Device pixels of a centimetre on paper (0: not on paper). Where the
    // standard page's squares are not a centimetre its texts say the scale.
    double paperPixelsPerCm = 0;

    // The routine of slot 1's kind.
    void draw(QPainter &Canvas, int Width, int Height, int Left, int Top, int Rows, bool Print, int Mode);

    void drawStandardReport(QPainter &Canvas, int Width, int Height, int Left, int Top, int Rows, bool Print,
                            int Mode);
    void drawRawStripReport(QPainter &Canvas, int Width, int Height, int Left, int Top, int Rows, bool Print,
                            int Mode);
    void drawRhythmReport(QPainter &Canvas, int Width, int Height, int Left, int Top, int Rows, bool Print,
                          int Mode);
    void drawLongRhythmReport(QPainter &Canvas, int Width, int Height, int Left, int Top, int Rows, bool Print,
                              int Mode);

    void drawBeatTrace(QPainter &Canvas, int X, bool Flat, const QString &Label,
                       const std::array<std::int32_t, BeatSamples> &Beat, int Slot, int Y);
    void drawRawTrace(QPainter &Canvas, int X, bool FourSeconds, bool Print, bool Flat, const QString &Label,
                      int Lead, int Slot, int Y);

    static QString rhythmLeadLabel(int code);   // "I", "II", "V2", "V5"
    // The line a printed raw strip page's scale texts take above its grid
    // and (4-second strips) under its rhythm strip's grid, outside the
    // drawing's own height: whoever places the drawing leaves it free.
    static int printedScaleLine(const QFontMetrics &fm) { return fm.height() + fm.height() / 4; }

    // Beat panels of another page's layout (the vector page's scalar curves):
    // B pixels a centimetre, baselines counted from F, traces kept inside
    // `Rows` centimetres below F. The trace pen is set to the drawing colour.
    void beginBeatPanel(QPainter &Canvas, int B, int F, int Rows, bool Print);
    // The viewer's ECG grid of wCm x hCm squares of B pixels from (x0, y0).
    void drawGrid(QPainter &Canvas, int x0, int y0, int wCm, int hCm) { drawPanel(Canvas, x0, y0, wCm, hCm); }
    // The calibration pulse standing on `baseline`, B x gain high.
    void drawCalibrationPulse(QPainter &Canvas, int baseline, double gain, int xOffset)
    {
        drawPulse(Canvas, baseline, gain, xOffset);
    }

private:
    void begin(QPainter &p, int Width, int Height, int Rows, bool Print);
    void setGeometry(const GridGeometry &g);
    void drawPanel(QPainter &p, int x0, int y0, int wCm, int hCm);
    void drawPulse(QPainter &p, int baseline, double gain, int xOffset = 0);
    void tracePen(QPainter &p, int color);
    void textOut(QPainter &p, int x, int y, const QString &s, int color);
    void drawBeats(QPainter &p, int Left, int Mode, bool Print);
    void drawReportRhythm(QPainter &p, int Left, int Top, bool Print, bool halfScale, bool referenceRule);
    void drawRhythmPage(QPainter &p, int Width, int Height, int Left, int Top, int Rows, bool Print, bool longStrip);
    int drawStatements(QPainter &p, int x0, int y, int right, int bottom, bool Print);
    void drawOpinion(QPainter &p, const OpinionArea &area);
    // A scale as the texts state it: on paper where the squares are not a
    // centimetre, the scale they have there.
    QString speedText(double mmPerSec) const;
    QString gainText(double mmPerMv) const;

    const RecordingModel &m_model;
    const ReportView &m_view;
    ReportOutput &m_out;
    GridGeometry m_g;
    ReportColors m_colors;
    bool m_print = false;
    int m_beatRows = 14;   // height of a beat trace's box in centimetres
};

} // namespace sirmon
