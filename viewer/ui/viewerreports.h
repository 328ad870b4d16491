// The viewer's reports: JPEG pictures, the PDF report and the printout. Each
// takes the model, what the window shows and an output, so a viewer that is
// not shown (GDT close, sharing) goes through the same code.
#pragma once
#include "viewer/recordingmodel.h"
#include "viewer/statementregions.h"
#include "viewer/ui/reportpainter.h"
#include "viewer/ui/vcgpainter.h"
#include "viewer/viewerpages.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <stdexcept>

class QPrinter;

namespace sirmon {

class Database;
class RawRecordingRenderer;

class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// What a report reads of one viewer window.
struct ViewerReportSource
{
    const RecordingModel *model = nullptr;
    ReportView view;
    PagePlan pages;
    ViewerPage current = ViewerPage::Report;
    QString name;
    QDateTime birthDate;
    QString doctor;
    QString diagnosis;
    QDateTime recordDate;
    QStringList memo;                 // Memo1's lines
    QVector<QStringList> grid;        // the parameter grid
    QStringList questionnaire;        // the questionnaire page's lines
    qint32 ecgCode = 0;               // slot 1's CODE, 0 when not stored
    QSize reportSize;                 // the report page's client size
    QSize rawBoxSize;                 // the raw-strip box's size
    Database *db = nullptr;
    RawRecordingRenderer *rawRenderer = nullptr;

    int kind() const { return model->slotAttr[7]; }
    int mode() const { return view.recordCount > 1 ? 1 : 0; }
};

// The font of a report drawing on paper, the printout's and the PDF's alike:
// the drawing's severity marks and interval columns are laid out for it.
QFont drawingFont();

// The colours of the PDF report (PDF* settings).
ReportColors pdfReportColors();

// The pictures, each first filled with its background colour. The report
// picture is the kind's routine as the screen draws it.
QImage renderReportImage(const ViewerReportSource &src, QSize size, const ReportColors &colors);
QImage renderRawStripImage(const ViewerReportSource &src, QSize size, const ReportColors &colors);
QImage renderRhythmImage(const ViewerReportSource &src, QSize size, const ReportColors &colors, int mode);

// Quality of every JPEG the viewer writes.
constexpr int ViewerJpegQuality = 50;

// The PDF report into `fileName`, written whole or not at all, never through a
// link; with `within` set only in or beneath that folder. Throws ReportError.
void writeViewerPdfReport(const ViewerReportSource &src, const QString &fileName,
                          const QString &within = QString());

// The page in view on `printer` (orientation already chosen by the caller).
// `out` receives what the print drawing left behind. Throws ReportError when
// the printer cannot be drawn on.
void printViewerPage(QPrinter &printer, const ViewerReportSource &src, ReportOutput &out);

// The 3D page on `printer`, landscape: the scalar curves, the planes and the
// cube in the print colours, the header's fields and the logo to their right.
// The printer is put back to portrait afterwards. Throws ReportError.
void printVcgPageTo(QPrinter &printer, const ViewerReportSource &src, const VcgScene &scene);

} // namespace sirmon
