// The stress review's printed report: up to three documents (trends, ST
// picture, ST/BP tables) and one landscape document per ticked snapshot, each
// its own print job. The review window supplies what it shows and the
// drawings; everything here works on plain values and painters.
#pragma once
#include "stress/snapshotprintlayout.h"
#include "stress/stressdrawing.h"
#include "stress/stressreportdata.h"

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

struct ReportSnapshot
{
    int index = 0;        // the snapshot's place in the review's list
    QString text;         // its list text: time and load
};

// Which documents, from the tool bar's boxes and the snapshot list's ticks.
struct StressPrintChoice
{
    bool trends = true;               // printTrendsCheck
    bool stPicture = true;            // printStCheck
    bool tables = true;               // printTablesCheck
    QVector<ReportSnapshot> snapshots;  // ticked, in list order
};

// What the report draws from besides the plain values: the review's decoded
// test, its layout and pressed filters, and the two graphs.
struct StressPrintSources
{
    const StressReview *review = nullptr;  // the ST trend and the snapshots (by index)
    ReviewLayout layout;                   // as the window computed it last
    QSize stPictureSize;                   // the ST picture's size on screen
    ReviewFilters filters;                 // the filter buttons that are down
    int left = 60;                         // the snapshot's margin before its plot

    // The two graphs in print look at 1.25 times their screen size (the
    // window uses renderChartForPrint, which keeps its own look).
    std::function<QImage()> timeGraph;
    std::function<QImage()> loadGraph;

    // Runs after the last document, also after an error: puts back whatever
    // the window changed for printing.
    std::function<void()> restoreScreen;
};

// A print job that could not start or go on; the text names the printer.
class StressPrintError : public std::exception
{
public:
    explicit StressPrintError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Prints the chosen documents, each as its own job on a printer from
// PrinterProvider (index `printerIndex`, shown as `printerName` in an error):
// the three report documents in the printer's own orientation, the
// snapshots in landscape.
// A job that fails ends at once and shows an error dialog naming the printer;
// no later document is printed. Returns the number of jobs printed.
int printStressReport(const StressReportData &data, const StressPrintChoice &choice, const StressPrintSources &src,
                      int printerIndex, const QString &printerName);

// The job title: "Vistu ERGO: " + trimmed family + " " + trimmed given name.
QString stressJobTitle(const QString &familyName, const QString &givenName);

// The bitmap of snapshot `index` in print colours: the review's grid,
// calibration mark and labels in the print layout of `left`, the averaged
// beat at 50 mm/s from `left`, the raw strip with the pressed filters from
// `left` + 5 B to the plot's end, and their captions. Null for an index
// outside the list.
QImage renderRawSnapshot(const StressPrintSources &src, int index, int left);

// Draws that bitmap into (left, destTop, destWidth x destHeight).
void printRawSnapshot(QPainter &painter, const StressPrintSources &src, int index, int left, int destHeight,
                      int destWidth, int destTop);

// Stretches `bitmap` onto the painter's rectangle.
void printBitmap(QPainter &painter, const QImage &bitmap, int x, int y, int width, int height);

// The role of a graph's series in print: the load's colour, the recovery
// mark's grey or the heart rate and pressure colour.
enum class GraphSeriesRole { Load, RecoveryMark, HeartRate };

// `chart` drawn at `scale` times its size in print look: white, silver axes
// and dotted silver grid, no title, black texts; series coloured by their
// role (Load PODrawColor, RecoveryMark grey, HeartRate PORefColor). The chart
// looks as before when this returns, also after an exception.
QImage renderChartForPrint(QChart &chart, double scale, const std::function<GraphSeriesRole(int series)> &role);

} // namespace sirmon
