/*
 * Lets the user save the stress review's ST list. The path comes from a save dialog, or from a
 * seam that stands in for it, and then gets the text suffix. The test's date is read from the ECG
 * row, and writeStListFile writes the header and table as text or spreadsheet. A database error
 * and a failed write both end in the same not-saved message with the path appended, and the path
 * and reason go to the debug log.
 */
#include "stress/ui/stlistsave.h"

#include "core/spreadsheet/xlsinstances.h"
#include "core/dberror.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/texttables.h"
#include "viewer/reportcontent.h"

#include <QDir>
#include <QFileDialog>

namespace sirmon {

QString askStListFileName(QWidget *parent)
{
    // The dialog opens where dialogStart points for an empty starting path; only an accepted run
    // with a selection returns a path, anything else gives an empty string, which the caller
    // treats as cancel.
    QFileDialog dlg(parent, QString(), dialogStart(QString()));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters({QStringLiteral("Szövegfile-ok (*.txt)"), QStringLiteral("Excel munkafüzet (*.xls)")});
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        return dlg.selectedFiles().first();
    return {};
}

bool saveStListInteractive(QWidget *parent, Database &db, qint32 ecgCode, const QString &familyName,
                           const QString &givenName, const StListTable &table, const StListSaveSeams &seams)
{
    QString name = seams.saveFileName ? seams.saveFileName() : askStListFileName(parent);
    if (name.isEmpty())
        return false;
    // The dialog's default suffix, also for a name given through the seam.
    name = withTextSuffix(name);
    QString error;
    bool ok = false;
    try {
        // readTestDate may throw DbError; the catch below turns that into the same not-saved path
        // as a failed write, with the database message as the logged reason.
        const StListHeader header{familyName, givenName, readTestDate(db, ecgCode)};
        // Without a writer seam, the stress review's spreadsheet writer factory is passed in.
        ok = writeStListFile(name, header, table, seams.xlsWriter ? seams.xlsWriter : makeStressReviewXlsWriter, &error);
    } catch (const DbError &e) {
        error = e.message();
    }
    // What was written where: the recording's own messages would speak of a recording.
    const QString where = QLatin1Char('\n') + QDir::toNativeSeparators(name);
    if (!ok) {
        writeDebugLog(QStringLiteral("ST list %1: %2").arg(name, error));
        showMessageDlg(MessageTable[MessageId::StListNotSaved] + where, DialogType::Error, DialogButton::Ok);
        return false;
    }
    showMessageDlg(MessageTable[MessageId::StListSaved] + where, DialogType::Information, DialogButton::Ok);
    return true;
}

} // namespace sirmon
