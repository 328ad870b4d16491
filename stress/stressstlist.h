// The stress review's ST list written out as a text or spreadsheet file, and
// the row values its reports read.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

namespace sirmon {

class Database;
class XlsWriter;

// What the ST list file holds besides the grid.
struct StListHeader
{
    QString familyName;   // as typed: the text file keeps its blanks
    QString givenName;
    QDateTime testDate;
};

// The grid as shown: the column titles (row 0) and the rows from 1 on, each a
// list of cell texts.
struct StListTable
{
    QStringList titles;
    QVector<QStringList> rows;
};

// The text file: name and date lines, the titles, then one line per row with
// every cell followed by a TAB; Windows-1250, CR LF.
QByteArray stListTextBytes(const StListHeader &header, const StListTable &table);

// The spreadsheet: names and date on top (format 2), titles in row 3 (format
// 0), then each row r in row r + 3 with its time as (r - 1) / 8640 of a day
// (format 3) and the other cells as numbers (format 1), except a "-" (a value
// the row did not measure), kept as text. Any other cell that is not a
// number throws XlsError; an error leaves no new file and an existing one as
// it was.
void writeStListSheet(XlsWriter &xls, const QString &fileName, const StListHeader &header,
                      const StListTable &table);

// Writes `fileName` as a spreadsheet when its suffix is "xls" in any case,
// else as text (through a save file: all or nothing). False with `error` set
// when anything failed. `makeWriter` gives the spreadsheet writer.
bool writeStListFile(const QString &fileName, const StListHeader &header, const StListTable &table,
                const std::function<std::unique_ptr<XlsWriter>()> &makeWriter, QString *error);

// The test's date and stored opinion of ECG row `code` (invalid / empty when
// the row or the value is missing). Raise DbError.
QDateTime readTestDate(Database &db, qint32 code);
QString readTestOpinion(Database &db, qint32 code);

} // namespace sirmon
