/*
 * Provides the raw recording export and the screening statistics, registered as the form's menu
 * entries. The raw export writes either every raw recording of each selected patient or the one
 * selected recording. It builds file names from the current offsets under RawFname and sends each
 * through exportRawEcgFile, which turns the outcome into messages. The statistics ask for a target
 * through a seam or the save dialog and check that it can be written. They then walk every patient
 * in the list and write text for filter 2 or a spreadsheet otherwise. Database and spreadsheet
 * errors end in a debug log line plus an error box.
 */
#include "mainwin/ui/mainwindow_export.h"

#include "core/database.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/settingsglobals.h"
#include "core/spreadsheet/xlsinstances.h"
#include "exchange/rawexport.h"
#include "exchange/screeningstats.h"
#include "mainwin/ui/listcoderole.h"
#include "mainwin/ui/mainwindow.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSaveFile>

namespace sirmon {

namespace {

// Returns item codes in list order, either for all items or only for the selected ones. An empty
// list gives an empty result.
QList<qint32> listCodes(const QListWidget *list, bool selectedOnly)
{
    QList<qint32> codes;
    for (int i = 0; i < list->count(); ++i)
        if (!selectedOnly || list->item(i)->isSelected())
            codes << codeOf(list->item(i));
    return codes;
}

// The log line carries the context, while the user sees only the message.
void showError(const QString &what, const QString &message)
{
    writeDebugLog(what + QStringLiteral(": ") + message);
    showMessageDlg(message, DialogType::Error, DialogButton::Ok);
}

const QString OpenFailedText = QStringLiteral("Hiba a file megnyitása közben!");

} // namespace

MainWindowExports::MainWindowExports(MainWindow &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("MainFormExports"));
    ActionRegistry &registry = form;
    registry.onMenuItem(ActionRegistry::MenuItem::RawExport, [this] { exportRawRecordings(); });
    registry.onMenuItem(ActionRegistry::MenuItem::ScreeningStatistics, [this] { writeScreeningStatistics(); });
}

bool MainWindowExports::exportRawEcgFile(qint32 code, const QString &name)
{
    RawExportOutcome outcome;
    try {
        // A DbError from the export is reported here and counts as not written.
        outcome = exportRawRecording(*appDatabase, code, name, currentRawExportOffsets(), UseCNR);
    } catch (const DbError &e) {
        showError(QStringLiteral("raw export"), e.message());
        return false;
    }
    switch (outcome.result) {
    case RawExportOutcome::Written:
        return true;
    // No such recording: false with no message, as the header promises.
    case RawExportOutcome::NoRow:
        return false;
    case RawExportOutcome::TooShort:
        showMessageDlg(QStringLiteral("Ez kevés!"), DialogType::Error, DialogButton::Ok);
        return false;
    case RawExportOutcome::Failed:
        showError(QStringLiteral("raw export to ") + name, outcome.error);
        return false;
    }
    // Reached only for a result value outside the listed cases.
    return false;
}

void MainWindowExports::exportRawRecordings()
{
    const RawExportOffsets offsets = currentRawExportOffsets();
    const QList<qint32> recordings = listCodes(m_form.recordingList, true);
    const QList<qint32> patients = listCodes(m_form.patientList, true);
    // Patient mode needs no selected recording, at least one selected patient and focus on the
    // patient list. Anything else falls through to the single recording path.
    if (recordings.isEmpty() && !patients.isEmpty() && m_form.patientList->hasFocus()) {
        for (qint32 patient : patients) {
            QString name;
            QList<PatientRawRecording> rows;
            // A database error on any patient stops the whole run without "Kész". Files already
            // written for earlier patients stay.
            try {
                name = patientExportName(*appDatabase, patient);
                rows = patientRawRecordings(*appDatabase, patient);
            } catch (const DbError &e) {
                showError(QStringLiteral("raw export"), e.message());
                return;
            }
            for (const PatientRawRecording &row : rows) {
                const QString file = rawExportFileName(patientRawExportBase(name, row.recorded), offsets);
                // The result is ignored: failures are reported per file, the loop goes on, and
                // "Kész" is shown at the end regardless.
                exportRawEcgFile(row.code, rawExportPath(RawFname, file));
            }
        }
        showMessageDlg(QStringLiteral("Kész"), DialogType::Information, DialogButton::Ok);
        return;
    }
    // The code field follows the selection; without exactly one selected
    // recording it may name another patient's.
    bool ok = false;
    const qint32 code = m_form.recordingCodeEdit->text().toInt(&ok);
    // With anything other than exactly one selected recording, a valid code and a current item, it
    // returns silently.
    if (recordings.size() != 1 || !ok || !m_form.recordingList->currentItem())
        return;
    // The file name base comes from the name fields and the current recording item's text.
    const QString base = singleRawExportBase(m_form.nameEdit->text(), m_form.firstNameEdit->text(),
                                             m_form.recordingList->currentItem()->text());
    const QString path = rawExportPath(RawFname, rawExportFileName(base, offsets));
    // The path is shown only when the file was written.
    if (exportRawEcgFile(code, path))
        showMessageDlg(QStringLiteral("Kész - ") + path, DialogType::Information, DialogButton::Ok);
}

void MainWindowExports::writeScreeningStatistics()
{
    std::pair<QString, int> target;
    if (seams.statisticsFile) {
        target = seams.statisticsFile();
    } else {
        QFileDialog &dialog = *m_form.statisticsSaveDialog;
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        // The filter number is one-based. Picking the second filter gives indexOf 1, plus 1 = 2,
        // which is the text branch. A filter not found gives -1 + 1 = 0, which takes the
        // spreadsheet branch.
        target = {dialog.selectedFiles().front(), int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1};
    }
    const QString path = target.first;
    if (path.isEmpty())
        return;
    // The file is only written at the end of the walk: a target that cannot
    // be written is told before it, and an existing file stays until then.
    {
        QSaveFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) {
            writeDebugLog(QStringLiteral("screening statistics to %1: %2").arg(path, probe.errorString()));
            showMessageDlg(OpenFailedText, DialogType::Error, DialogButton::Ok);
            return;
        }
        // cancelWriting drops QSaveFile's temporary file, so the probe leaves an existing file as
        // it was.
        probe.cancelWriting();
    }

    ScreeningWalk walk(*appDatabase);
    walk.beforeQuery = seams.beforeStatisticsQuery;
    // Every patient in the list is walked, not only the selected ones.
    const QList<qint32> patients = listCodes(m_form.patientList, false);
    try {
        if (target.second == 2) {
            // QSaveFile replaces the target only on commit. A DbError thrown from the walk
            // destroys it uncommitted, so the old file survives.
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly)) {
                showError(QStringLiteral("screening statistics"), OpenFailedText);
                return;
            }
            out.write(screeningCsvHeader());
            walk.run(patients, [&](const ScreeningRow &r) { out.write(screeningCsvLine(r)); });
            if (!out.commit()) {
                showError(QStringLiteral("screening statistics to ") + path, out.errorString());
                return;
            }
        } else {
            auto xls = makeScreeningXlsWriter();
            xls->fileName = path;
            xls->openFile();
            {
                // The row counter starts at 1 and advances once per walked row.
                XlsAbortGuard guard(*xls);
                writeScreeningHead(*xls);
                int row = 1;
                walk.run(patients, [&](const ScreeningRow &r) { writeScreeningRow(*xls, row++, r); });
            }
            try {
                // A failure to close is only logged in detail; the user gets the generic
                // open-failure text.
                xls->closeFile();
            } catch (const XlsError &e) {
                writeDebugLog(QStringLiteral("screening statistics: ") + e.message());
                showMessageDlg(OpenFailedText, DialogType::Error, DialogButton::Ok);
                return;
            }
        }
    } catch (const DbError &e) {
        showError(QStringLiteral("screening statistics"), e.message());
        return;
    } catch (const XlsError &e) {
        showError(QStringLiteral("screening statistics"), e.message());
        return;
    }
    // Reached only when no branch above returned early.
    showMessageDlg(QStringLiteral("Kész!"), DialogType::Information, DialogButton::Ok);
}

} // namespace sirmon
