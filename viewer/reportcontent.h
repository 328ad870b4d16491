// What the viewer's reports decide without a window: which pages a PDF report
// holds, which parameter rows a printout lists, the parameter table as text or
// spreadsheet, and the rows linked to a recording.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace sirmon {

class Database;
class XlsWriter;

// The pages of a PDF report, in their order, by slot 1's kind.
struct PdfReportPlan
{
    bool reportPage = false;     // report picture, parameter table below
    bool linkedRaw = false;      // the linked raw recording when the row names one
    bool rawStrips = false;      // raw-strip picture, empty text
    bool rawStripOpinion = false; // raw-strip picture, then the stored opinion
    bool rhythmOpinion = false;  // rhythm picture, then the stored opinion
};
PdfReportPlan planPdfReport(int kind);

// The PDF header lines above the first picture.
QStringList pdfHeaderLines(const QString &name, const QDateTime &birthDate, const QString &recordDateText,
                           const QString &doctor, const QString &diagnosis);

// Grid rows a printout lists: all of them (9, or 13 for a twelve-lead slot),
// but heads, limb leads, V2 and V5 when the slot is not twelve-lead while the
// grid still holds twelve-lead rows.
QList<int> printedParameterRows(bool slotTwelveLead, int gridRows);

// Height of the printed drawing: 17.2 cm (and 3 pixels) when that fits the
// printable height, else the printable height.
int printDrawingHeight(int dpiY, int printableHeight);

// Whether a save name asks for a spreadsheet (upper-cased suffix "XLS"), and
// the name with the default suffix "txt" when it has none.
bool isSpreadsheetName(const QString &fileName);
QString withTextSuffix(const QString &fileName);

// Memo1's lines as the text file holds them: CP1250, each line ended by CR LF.
QByteArray parameterTextBytes(const QStringList &lines);

// The parameter grid (row 0 the heads, column 0 the lead names) into a
// spreadsheet: name and date at the top, heads in row 3, numbers from row 4.
// Empty or non-numeric cells are left out. Throws XlsError; an error leaves no
// new file and an existing one unchanged.
void writeParameterSheet(XlsWriter &xls, const QString &fileName, const QString &name, const QString &dateText,
                         const QVector<QStringList> &grid);

// Column KUTYUID of recording `code` (a null counts as 0).
qint32 linkedRawCodeOf(Database &db, qint32 code);

struct LinkedRawRow
{
    qint32 code = 0;
    int kind = 0;
    QDateTime date;
    QByteArray blob;
};
// The linked row, none when `code` is not above 0 or no such row exists.
std::optional<LinkedRawRow> readLinkedRawRow(Database &db, qint32 code);

// Whether the stored row `code` is a raw recording that prints: kinds 23, 24,
// 27, 28 and 31.
bool isPrintedRawKind(Database &db, qint32 code);

} // namespace sirmon
