// The stress review's printed report: up to three documents (trends, ST
// picture, ST/BP tables) and one landscape document per ticked snapshot, each
// its own print job. The review window supplies what it shows and the
// drawings; everything here works on plain values and painters.
#pragma once
#include "stress/snapshotprintlayout.h"
#include "stress/stressstlist.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVector>
#include <exception>
#include <functional>
#include <optional>

class QChart;
class QPainter;
class QPrinter;

namespace sirmon {

struct PrintArea;

// A caption of the results panel and the value beside it.
struct ReportField
{
    QString caption;
    QString value;
};

struct ReportSnapshot
{
    int index = 0;        // the snapshot's place in the review's list
    QString text;         // its list text: time and load
};

// What the report prints, as the review shows it.
struct StressReportData
{
    QString familyName, givenName;
    QDateTime birthDate;              // printed only when set (later than 1900-01-09)
    QDateTime testDate;
    QString doctor, doctorAddress;
    QString diagnosis, opinion;

    ReportField program;              // "Terhelési program" and the name, "-" when empty
    // Two columns, the right one optional ("Folyamatos emelés" only with the
    // continuous ramp; "ST pozició" alone).
    QVector<std::pair<ReportField, std::optional<ReportField>>> programRows;
    QString resultsTitle;             // "Terhelés eredménye"
    QVector<ReportField> results;

    StListTable st;                   // stgrid: 14 titles, rows from 1
    StListTable bp;                   // bpgrid: 3 titles, rows from 1 (none: no BP table)
};

// Which documents, from the tool bar's boxes and the snapshot list's ticks.
struct StressPrintChoice
{
    bool trends = true;               // cb_elsolap
    bool stPicture = true;            // cb_masodiklap
    bool tables = true;               // cb_harmadiklap
    QVector<ReportSnapshot> snapshots;  // ticked, in list order
};

// The drawings the review window supplies.
struct StressPrintHooks
{
    // The two graphs in print look at 1.25 times their screen size; the
    // window keeps its own look (see RenderChartForPrint).
    std::function<QImage()> timeGraph;
    std::function<QImage()> loadGraph;

    // The ST trend in print colours into `rect` of a picture of stPictureSize
    // whose grid unit is stGridUnit pixels.
    std::function<void(QPainter &, const QRect &)> drawStTrendForPrint;
    QSize stPictureSize;
    int stGridUnit = 0;

    // The snapshots: the review's layout and pressed filters, and its
    // drawings in a print layout (grid with calibration mark and labels; the
    // averaged beat from layout.averagedLeft() at B / 100 a frame; the 2,000
    // raw frames from layout.rawLeft() at speedFactor x B / 400 a frame,
    // filtered from a zero state, up to layout.plotRight()), in the colours
    // the painter's caller chose: POBgColor, POScaleColor, PODrawColor,
    // POTextColor.
    int gridUnit = 0;
    int left = 60;
    int gainFactor = 4;
    int speedFactor = 2;
    std::array<bool, 12> leadVisible{};
    bool mainsFilter = false, lowPassFilter = false, highPassFilter = false;
    std::function<void(QPainter &, const SnapshotPrintLayout &)> drawSnapshotGrid;
    std::function<void(QPainter &, const SnapshotPrintLayout &, int index)> drawAveragedBeat;
    std::function<void(QPainter &, const SnapshotPrintLayout &, int index)> drawRawStrip;

    // Runs after the last document, also after an error: puts back whatever
    // the window changed for printing.
    std::function<void()> restoreScreen;
};

// A print job that could not start or go on; the text names the printer.
class StressPrintError : public std::exception
{
public:
    explicit StressPrintError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Prints the chosen documents, each as its own job on a printer from
// PrinterProvider (index `printerIndex`, shown as `printerName` in an error).
// A job that fails ends at once and shows an error dialog naming the printer;
// no later document is printed. Returns the number of jobs printed.
int PrintStressReport(const StressReportData &data, const StressPrintChoice &choice, const StressPrintHooks &hooks,
                      int printerIndex, const QString &printerName);

// The job title: "Vistu ERGO: " + trimmed family + " " + trimmed given name.
QString StressJobTitle(const QString &familyName, const QString &givenName);

// The snapshot bitmap of `index` (white where nothing is drawn).
QImage RenderRawSnapshot(const StressPrintHooks &hooks, int index);

// Draws snapshot `index` into (left, destTop, destWidth x destHeight).
void PrintRawSnapshot(QPainter &painter, const StressPrintHooks &hooks, int index, int left, int destHeight,
                      int destWidth, int destTop);

// Stretches `bitmap` onto the painter's rectangle.
void PrintBitmap(QPainter &painter, const QImage &bitmap, int x, int y, int width, int height);

// The role of a graph's series in print: the load's colour, the recovery
// mark's grey or the heart rate and pressure colour.
enum class GraphSeriesRole { Load, RecoveryMark, HeartRate };

// `chart` drawn at `scale` times its size in print look: white, silver axes
// and dotted silver grid, no title, black texts; series coloured by their
// role (Load PODrawColor, RecoveryMark grey, HeartRate PORefColor). The chart
// looks as before when this returns, also after an exception.
QImage RenderChartForPrint(QChart &chart, double scale, const std::function<GraphSeriesRole(int series)> &role);

} // namespace sirmon
