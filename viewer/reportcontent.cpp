/*
 * Makes the report decisions that need no window. It plans a PDF's pages from a kind, builds the
 * header lines, chooses the printed parameter rows and the drawing height, and handles save names.
 * It writes the parameter table as CP1250 text or as a spreadsheet. It also looks up the raw
 * recording row linked to a code. Each database lookup returns 0, false or nothing when the code
 * is not above 0 or the query has no valid row.
 */
#include "viewer/reportcontent.h"

#include "core/codepage.h"
#include "core/datefmt.h"
#include "core/spreadsheet/xlswrite.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/texttables.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <cmath>

namespace sirmon {

PdfReportPlan planPdfReport(int kind)
{
    PdfReportPlan p;
    // Kinds 0, 5, 8, 9 and 16..19 get no report page, and so no linked raw page either.
    p.reportPage = (kind >= 1 && kind <= 4) || kind == 6 || kind == 7 || (kind >= 10 && kind <= 15) || kind == 20
                   || kind == 21;
    p.linkedRaw = p.reportPage;
    p.rawStrips = kind == 10 || kind == 11 || kind == 14 || kind == 15 || kind == 20 || kind == 21;
    p.rawStripOpinion = kind == 18 || kind == 19;
    p.rhythmOpinion = kind == 8 || kind == 9 || kind == 16 || kind == 17;
    return p;
}

QStringList pdfHeaderLines(const QString &name, const QDateTime &birthDate, const QString &recordDateText,
                           const QString &doctor, const QString &diagnosis)
{
    const QString blank = QStringLiteral(" ");
    QStringList lines;
    lines << MessageTable[MessageId::LabelName] + blank + name;
    // The birth date is printed only when it is valid and later than 1899-12-31.
    if (birthDate.isValid() && birthDate.date() > QDate(1899, 12, 31))
        lines << MessageTable[MessageId::LabelBirthDateReport] + blank + formatShortDate(birthDate.date());
    lines << MessageTable[MessageId::LabelEcgDateReport] + blank + recordDateText;
    lines << MessageTable[MessageId::LabelDoctor] + blank + doctor;
    lines << QString();
    // The anamnesis keeps the lines it was typed in.
    QString typed = diagnosis;
    // CR LF is replaced before any lone CR, so "a\r\nb" becomes one break, "a\nb", not two.
    typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    typed.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList anamnesis = typed.split(QLatin1Char('\n'));
    // Splitting an empty text still gives one empty element, so first() always has something to
    // return.
    lines << MessageTable[MessageId::LabelAnamnesis] + blank + anamnesis.first();
    lines += anamnesis.mid(1);
    lines << QString() << QString();
    return lines;
}

QList<int> printedParameterRows(bool slotTwelveLead, int gridRows)
{
    QList<int> rows;
    // Example: 13 grid rows without twelve leads give rows 0..6, 8 and 11.
    if (!slotTwelveLead && gridRows > 9) {
        for (int r : {0, 1, 2, 3, 4, 5, 6, 8, 11})
            if (r < gridRows)
                rows << r;
        return rows;
    }
    // Otherwise the first 9 rows are listed, or 13 for a twelve-lead slot, never more than the
    // grid holds.
    const int last = std::min(gridRows, slotTwelveLead ? 13 : 9);
    for (int r = 0; r < last; ++r)
        rows << r;
    return rows;
}

int printDrawingHeight(int dpiY, int printableHeight)
{
    // Example: 300 dpi gives 118.11 × 17.2 + 3 = 2034.5, rounded to 2034.
    const int h = int(std::nearbyint(dpiY / 2.54 * 17.2 + 3));
    // Where 17.2 cm does not fit, the page's own height bounds the drawing
    // (the width would push it and the table off the paper).
    return h < printableHeight ? h : printableHeight;
}

bool isSpreadsheetName(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toUpper() == QLatin1String("XLS");
}

QString withTextSuffix(const QString &fileName)
{
    return QFileInfo(fileName).suffix().isEmpty() ? fileName + QStringLiteral(".txt") : fileName;
}

QByteArray parameterTextBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        // Every line ends with CR LF, the last one included.
        out += encodeText(line, CodePage::Windows1250);
        out += "\r\n";
    }
    return out;
}

void writeParameterSheet(XlsWriter &xls, const QString &fileName, const QString &name, const QString &dateText,
                         const QVector<QStringList> &grid)
{
    xls.fileName = fileName;
    xls.openFile();
    XlsAbortGuard guard(xls);
    xls.writeString(0, 0, 2, MessageTable[MessageId::LabelName]);
    xls.writeString(1, 0, 2, name);
    xls.writeString(0, 1, 2, MessageTable[MessageId::LabelEcgDatePadded]);
    xls.writeString(1, 1, 2, dateText);
    // Arguments go column then row: grid column c goes to sheet column c, head row 0 to sheet row
    // 3, and grid row r to sheet row r+3.
    for (int c = 1; c <= 12; ++c) {
        if (!grid.isEmpty() && c < grid[0].size())
            xls.writeString(c, 3, 0, grid[0][c]);
        for (int r = 1; r < grid.size(); ++r) {
            if (c >= grid[r].size())
                continue;
            bool ok = false;
            const double value = grid[r][c].trimmed().toDouble(&ok);
            // Cells that do not parse as a number after trimming are left out.
            if (ok)
                xls.writeNumber(c, r + 3, 1, value);
        }
    }
    for (int r = 1; r < grid.size(); ++r)
        if (!grid[r].isEmpty())
            xls.writeString(0, r + 3, 1, grid[r][0]);
    xls.closeFile();
}

qint32 linkedRawCodeOf(Database &db, qint32 code)
{
    if (code <= 0)
        return 0;
    // Only the third column, kutyuid, is used.
    QSqlQuery q = db.openSql(QStringLiteral("select code, ekgtype, kutyuid from ecg where code = ?"), {code});
    if (!q.isValid() || q.value(2).isNull())
        return 0;
    return q.value(2).toInt();
}

std::optional<LinkedRawRow> readLinkedRawRow(Database &db, qint32 code)
{
    if (code <= 0)
        return std::nullopt;
    QSqlQuery q = db.openSql(QStringLiteral("select ekgtype, ekgdate, ekg from ecg where code = ?"), {code});
    if (!q.isValid())
        return std::nullopt;
    LinkedRawRow row;
    row.code = code;
    row.kind = q.value(0).toInt();
    row.date = storedRecordingTime(q.value(1));
    row.blob = q.value(2).toByteArray();
    return row;
}

bool isPrintedRawKind(Database &db, qint32 code)
{
    if (code <= 0)
        return false;
    // The self-join matches the same row, and only e2.ekgtype is read.
    QSqlQuery q = db.openSql(QStringLiteral("select e1.ekgdate, e2.ekgtype from ecg e1, ecg e2 "
                                            "where e1.code = ? and e2.code = e1.code"),
                             {code});
    if (!q.isValid())
        return false;
    const int kind = q.value(1).toInt();
    return kind == 23 || kind == 24 || kind == 27 || kind == 28 || kind == 31;
}

} // namespace sirmon
