/*
 * Turns the stress review's ST grid into a file: stListTextBytes builds the Windows-1250 text
 * form, writeStListSheet fills an XlsWriter cell by cell, and writeStListFile picks one by the
 * file name and reports every failure as false with a message. readTestDate and readTestOpinion
 * each fetch one column of an ECG row for the reports.
 */
#include "stress/stressstlist.h"

#include "core/codepage.h"
#include "core/spreadsheet/xlswrite.h"
#include "core/datefmt.h"
#include "core/dbparams.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/texttables.h"
#include "viewer/reportcontent.h"

#include <QLocale>
#include <QSaveFile>
#include <QSqlQuery>

namespace sirmon {

namespace {

// Every text line ends with CR LF, the last one included.
const QByteArray LineEnd("\r\n");

QByteArray cp1250(const QString &text) { return encodeText(text, CodePage::Windows1250); }

QString joinedName(const StListHeader &h) { return h.familyName.trimmed() + QLatin1Char(' ') + h.givenName.trimmed(); }

// Parses with the C locale, so only a dot separates decimals: "1.5" gives 1.5, while "1,5" throws
// with its column and row. Blanks around the text are ignored.
double cellNumber(const QString &cell, int col, int row)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(cell.trimmed(), &ok);
    if (!ok)
        throw XlsError(QStringLiteral("cell %1,%2 is not a number: \"%3\"").arg(col).arg(row).arg(cell));
    return v;
}

} // namespace

QByteArray stListTextBytes(const StListHeader &header, const StListTable &table)
{
    QByteArray out;
    // The family name goes in as typed and the given name trimmed, so blanks around the family
    // name stay in the file.
    out += cp1250(MessageTable[MessageId::LabelName] + QStringLiteral("  ") + header.familyName + QLatin1Char(' ')
                  + header.givenName.trimmed());
    out += LineEnd;
    out += cp1250(MessageTable[MessageId::LabelEcgDatePadded] + QStringLiteral("  ") + formatDateTimeStr(header.testDate));
    out += LineEnd;
    // Each title gets two leading spaces and a trailing TAB.
    for (const QString &title : table.titles)
        out += cp1250(QStringLiteral("  ") + title) + '\t';
    out += LineEnd;
    // Rows are cut or padded to the title count: a missing cell is written as empty text, and
    // cells past the last title are dropped.
    const qsizetype columns = table.titles.size();
    for (const QStringList &row : table.rows) {
        for (qsizetype c = 0; c < columns; ++c)
            out += cp1250(row.value(c)) + '\t';
        out += LineEnd;
    }
    return out;
}

void writeStListSheet(XlsWriter &xls, const QString &fileName, const StListHeader &header,
                      const StListTable &table)
{
    xls.fileName = fileName;
    xls.openFile();
    XlsAbortGuard guard(xls);
    xls.writeString(0, 0, 2, MessageTable[MessageId::LabelName]);
    xls.writeString(1, 0, 2, joinedName(header));
    xls.writeString(0, 1, 2, MessageTable[MessageId::LabelEcgDatePadded]);
    xls.writeString(1, 1, 2, formatDateTimeStr(header.testDate));
    const int columns = int(table.titles.size());
    for (int c = 0; c < columns; ++c)
        xls.writeString(c, 3, 0, table.titles[c]);
    // Grid row r lands in sheet row r + 3, below the titles in row 3, and its column 0 text is
    // replaced by the time: row 1 gives 0, row 7 gives 6/8640 of a day, one minute.
    for (int r = 1; r <= int(table.rows.size()); ++r) {
        const QStringList &row = table.rows[r - 1];
        // Ten seconds a row, as a fraction of a day for the time format.
        xls.writeNumber(0, r + 3, 3, (r - 1) / 8640.0);
        for (int c = 1; c < columns; ++c) {
            // A value the row did not measure stays a "-", never a number.
            if (row.value(c).trimmed() == QLatin1String("-"))
                xls.writeString(c, r + 3, 1, row.value(c).trimmed());
            else
                xls.writeNumber(c, r + 3, 1, cellNumber(row.value(c), c, r));
        }
    }
    xls.closeFile();
}

bool writeStListFile(const QString &fileName, const StListHeader &header, const StListTable &table,
                const std::function<std::unique_ptr<XlsWriter>()> &makeWriter, QString *error)
{
    if (isSpreadsheetName(fileName)) {
        try {
            const std::unique_ptr<XlsWriter> xls = makeWriter();
            writeStListSheet(*xls, fileName, header, table);
            return true;
        } catch (const XlsError &e) {
            if (error)
                *error = e.message();
            return false;
        }
    }
    const QByteArray bytes = stListTextBytes(header, table);
    QSaveFile f(fileName);
    // The save file is committed only after every byte was written; otherwise it is dropped
    // uncommitted and the target keeps its old content.
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

QDateTime readTestDate(Database &db, qint32 code)
{
    QSqlQuery q = db.openSql(QStringLiteral("select ekgdate from ecg where code=?"), {code});
    // An invalid date-time when the query stands on no row.
    return q.isValid() ? storedRecordingTime(q.value(0)) : QDateTime();
}

QString readTestOpinion(Database &db, qint32 code)
{
    QSqlQuery q = db.openSql(QStringLiteral("select comment from ecg where code=?"), {code});
    return q.isValid() ? memoText(q.value(0)) : QString();
}

} // namespace sirmon
