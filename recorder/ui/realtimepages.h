// The real-time window's printed pages and its 16-s page, drawn without the
// window on any painter, a printer's or an image's alike: the recording from
// the review position at the screen's speed and gain, on a paper grid, with
// the patient's header. Geometry comes in as arguments; nothing of the
// window's own layout is read or changed.
#pragma once
#include "recorder/signalpath.h"

#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>

class QPainter;

namespace sirmon {

// Where a page may draw, in device pixels: v pixels per centimetre, the
// printable area's offset from the paper's corner (ox, oy) and its size.
struct PageGeometry
{
    int v = 0;
    int ox = 0, oy = 0;
    int width = 0, height = 0;   // HORZRES x VERTRES
};

// What a page shows of the recording in review and of its patient.
struct RealtimePageData
{
    const ProcessedFrame *frames = nullptr;
    int count = 0;
    int scrollPos = 1;            // review position, 1-based steps of 10 ms
    bool fiveToOne = false;       // 500 Hz kinds: five frames a step
    std::array<bool, 12> visible{};
    int speedFactor = 2;          // SweepSpeedFactor
    int gainFactor = 2;           // SweepGainFactor
    QString speedText;            // as on screen, "%5.1f mm/s"
    double gainMmPerMv = 10;
    // The filter notice is shown: one line per active filter.
    bool filterNotice = false;
    bool notch = false, lowPass = false, highPass = false;

    QString name;                 // family name + " " + first name
    QDate birthDate;
    QString recordingDate;        // in DateTimeFormatStr
    QString doctor;
    QString diagnosis;
    QString comment;              // the recording's stored comment (strips)
    QImage logo;

    int visibleCount() const;
    // The review position's time, "%6.2fs".
    QString startText() const;
    // The printed pages' filter lines (" 35Hz" for the low-pass), or the 16-s
    // page's (" 30Hz", as the screen says).
    QStringList filterLines(bool sixteenSecondPage) const;
};

// The 16-s page's bitmap and its grid unit.
constexpr int ReportBitmapWidth = 1500, ReportBitmapHeight = 2000, ReportBitmapUnit = 48;

// A birth date is printed only when its day number, counted from 1899-12-30, is above 10.
bool birthDateShown(const QDate &date);

// Pixels a sample moves its trace from the baseline: -sample x gain x 10 x v / 2048,
// truncated toward zero.
int printedSampleOffset(int32_t sample, int gainFactor, int v);

// The shared paper grid at (x, y): `rows` x `cols` cells of `unit` pixels,
// lines every unit (half unit with Ln5mm), dotted with ScaleDotted, and
// three-pixel dots every `dotTenths` tenths of a unit off the centimetre
// lines. Colour kind 0 ScaleColor, 1 PDFScaleColor, 2 POScaleColor, else black.
void drawEcgGrid(QPainter &p, int x, int y, int colourKind, int rows, int cols, int unit, int dotTenths = 1);

// The portrait page's paper height for `visibleCount` leads: (2n + 2) cm.
int portraitPaperHeight(int visibleCount, int v);
// Strips on a portrait page: (printable height / v) div 2 - 2.
int singleLeadStripCount(const PageGeometry &g);
// Landscape fields: one of HORZRES / v - 1 cm for up to six leads, else two
// of (HORZRES / v - 2) div 2 cm.
struct LandscapeFields
{
    int count = 1;
    int centimetres = 0;
};
LandscapeFields landscapeFieldsOf(const PageGeometry &g, int visibleCount);

// The leads one below the other on an 11 cm paper, the header to its right.
void drawPortraitPage(QPainter &p, const PageGeometry &g, const RealtimePageData &d);
// Up to two six-lead fields of 14 cm in POScaleColor, traces in PODrawColor.
void drawLandscapePage(QPainter &p, const PageGeometry &g, const RealtimePageData &d);
// The one visible lead as consecutive 11 cm strips, the header, the
// diagnosis and the stored comment to their right.
void drawSingleLeadStrips(QPainter &p, const PageGeometry &g, const RealtimePageData &d);
// The 16-s page: time runs up the picture from y = top + 40 v; the paper
// starts at (x0, top). A single lead continues over up to 24 columns.
void drawSixteenSecondPage(QPainter &p, const RealtimePageData &d, int x0, int top, int v, bool thickAndLogo,
                           bool withHeader);

} // namespace sirmon
