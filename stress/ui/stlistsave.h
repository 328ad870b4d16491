// Saving the stress review's ST list from the window: the save dialog, the
// test's date from its row, the file, and the closing message.
#pragma once
#include "stress/stressstlist.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace sirmon {

class Database;
class XlsWriter;

// What saving asks beyond message boxes; tests answer here.
struct StListSaveSeams
{
    // The chosen file, "" when the user cancels (default: the save dialog).
    std::function<QString()> saveFileName;
    // The spreadsheet writer (default: the stress review's).
    std::function<std::unique_ptr<XlsWriter>()> xlsWriter;
};

// The save dialog: text or spreadsheet, default suffix "txt".
QString askStListFileName(QWidget *parent);

// Asks for the file, reads the test's date of ECG row `ecgCode`, writes the
// list and shows "A felvétel sikeresen befejeződött!" or, on any failure,
// "A felvétel SIKERTELEN!!!". False when nothing was written.
bool saveStListInteractive(QWidget *parent, Database &db, qint32 ecgCode, const QString &familyName,
                           const QString &givenName, const StListTable &table, const StListSaveSeams &seams = {});

} // namespace sirmon
