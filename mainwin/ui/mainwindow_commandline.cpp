// The main window's side of the start's argument and of a second start's
// request: the GDT run, the two file imports and the parameter file a practice
// program hands over. Every fault ends in a message; nothing escapes into the
// event loop and no half write stays.
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/database.h"
#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/ekgkinds.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/safefile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "exchange/recordingmatch.h"
#include "mainwin/commandline.h"
#include "mainwin/patientstore.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/listcoderole.h"
#include "mainwin/ui/mainwindow_archive.h"
#include "viewer/recordinglayout.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

namespace sirmon {

namespace {
// Linear scan of the list's items by stored code. It returns -1 when no item matches, an empty
// list included, and callers stop on a negative row.
int rowOfCode(QListWidget *lb, qint32 code)
{
    for (int i = 0; i < lb->count(); ++i) {
        if (codeOf(lb->item(i)) == code)
            return i;
    }
    return -1;
}

// The row must exist: callers pass only a non-negative row from rowOfCode or findRecordingItem.
// Scrolling keeps the chosen item visible.
void selectRow(QListWidget *lb, int row)
{
    lb->clearSelection();
    lb->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    lb->scrollToItem(lb->item(row));
}

} // namespace

// Each request kind is handled and then returns. Too many arguments is reported and closes the
// window instead of starting normally.
void MainWindow::processCommandLine()
{
    const StartRequest start = classifyCommandLine(m_arguments);
    switch (start.kind) {
    case StartRequestKind::None:
        return;
    case StartRequestKind::TooMany:
        showMessageDlg(MessageTable[MessageId::TooManyArguments], DialogType::Error, DialogButton::Ok);
        closeMainWindow();
        return;
    case StartRequestKind::Gdt:
        processGdtCommandLine();
        return;
    case StartRequestKind::Dump:
        importDumpFile(start.argument);
        return;
    case StartRequestKind::Dgsm:
        importRecordingFile(start.argument);
        return;
    case StartRequestKind::ParamFile:
        processParamFile(start.argument);
        return;
    }
}

// Any one condition is enough to refuse: GDT mode, a visible save button, or an open write
// transaction on the database.
bool MainWindow::secondStartMustWait() const
{
    if (m_gdtMode || saveButton->isVisibleTo(const_cast<MainWindow *>(this)))
        return true;
    if (m_patients && m_patients->store().dm().inWriteTransaction())
        return true;
    // Another window of the program in front (viewer, real-time window, a
    // dialog). The main window's own activation is not asked for: a window
    // manager that refuses it would drop every request.
    if (QApplication::activeModalWidget())
        return true;
    const QWidget *active = QApplication::activeWindow();
    // With no active window at all, for example when the program is not focused, the request is
    // still served.
    return active && active != this;
}

// A refused request is only logged, not queued, so the second start's file is not imported later.
// Only dump and recording requests are acted on; any other kind is ignored here.
void MainWindow::serveSecondStart(const QByteArray &bytes)
{
    const QString request = instanceRequestText(bytes);
    if (secondStartMustWait()) {
        writeDebugLog(QStringLiteral("Second start's request dropped, the program is busy: ") + request);
        return;
    }
    switch (classifySecondInstanceRequest(request)) {
    case StartRequestKind::Dump:
        importDumpFile(request);
        break;
    case StartRequestKind::Dgsm:
        importRecordingFile(request);
        break;
    default:
        break;
    }
}

// The dialog shows importRequestShownPath, while the import uses importRequestPath of the same
// request. Declining stops before anything is read.
void MainWindow::importDumpFile(const QString &Request)
{
    if (showMessageDlg(MessageTable[MessageId::ConfirmImportFile] + importRequestShownPath(Request), DialogType::Confirmation,
                       DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
        return;
    const SilentImportResult result = m_archives->importArchiveWithoutDialog(importRequestPath(Request));
    // An incomplete import with an empty errorText ends without any message.
    if (!result.completed) {
        if (!result.errorText.isEmpty())
            showMessageDlg(result.errorText, DialogType::Error, DialogButton::Ok);
        return;
    }
    // If the imported patient cannot be selected in the current list, nothing further is shown.
    if (!m_patients->selectPatient(result.importedPatientCode))
        return;
    showSelectedPatient();
    pumpFor(0);
    // A code of zero or less means there is no recording to open.
    if (result.latestEcgCode <= 0)
        return;
    const int row = rowOfCode(recordingList, result.latestEcgCode);
    if (row < 0)
        return;
    selectRow(recordingList, row);
    refreshRecordingList();
    // The hook, when set, takes the place of the view button's click.
    if (viewSelectedRecordingsHook)
        viewSelectedRecordingsHook();
    else
        emit viewButton->clicked(false);
}

void MainWindow::importRecordingFile(const QString &Request)
{
    // The file is checked before anything is created: a file that cannot be
    // read, or is not a recording the recorder could have written, stores
    // nothing, not even its patient.
    const QString path = importRequestPath(Request);
    QByteArray bytes;
    QString readError;
    // A FIFO or device is refused, never waited on.
    readRegularFileHead(path, 65536, &bytes, &readError);
    // The head is read at most 65536 bytes long. When the read failed, readError is logged in
    // place of the defect text.
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    RecordingHead head;
    const char *defect = recordingDefect(data, static_cast<std::size_t>(bytes.size()), &head);
    if (defect) {
        writeDebugLog(QStringLiteral("Recording file not imported: %1: %2")
                          .arg(path, readError.isEmpty() ? QString::fromLatin1(defect) : readError));
        showMessageDlg(MessageTable[MessageId::FileLoadFailed] + QLatin1Char(' ') + path, DialogType::Error, DialogButton::Ok);
        return;
    }

    // The day's patient is looked for in the database, not in the list: a
    // filter hiding it must not make a second one.
    const QString name = QStringLiteral("VS") + formatShortDate(now().date());
    Database &dm = m_patients->store().dm();
    qint32 patientCode = 0;
    qint32 ecgCode = 0;
    bool created = false;
    // Patient and recording are written inside one WriteScope and committed by a single commit, so
    // the recording is never stored without its patient.
    try {
        WriteScope w(dm);
        const QString found = w.queryValue(
            QStringLiteral("select min(code) from patient where name = ? and coalesce(keresztnev, '') = ''"), {name});
        if (found.isEmpty()) {
            patientCode = w.insertReturningKey(
                QStringLiteral("insert into patient (name, doctor) values (?, ?) returning code"), {name, DoctorName});
            created = true;
        } else {
            patientCode = found.toInt();
        }
        ecgCode = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, referencia, pc, ekg, ekgtype, lastmod) "
                           "values (?, ?, ?, ?, ?, ?, ?) returning code"),
            {patientCode, head.stamp, QStringLiteral("F"), QStringLiteral("F"), bytes.left(head.size), head.kind,
             now()});
        w.commit();
    } catch (const std::exception &e) {
        writeDebugLog(QStringLiteral("Recording file not stored: ") + QString::fromLocal8Bit(e.what()));
        showMessageDlg(QString::fromLocal8Bit(e.what()), DialogType::Error, DialogButton::Ok);
        return;
    }
    // A patient made here, or by another workstation since the list was
    // loaded, is listed after a reload; one hidden by a filter stays hidden.
    if (created || !m_patients->selectPatient(patientCode)) {
        loadPatientList(0);
        if (!m_patients->selectPatient(patientCode))
            return;
    }
    showSelectedPatient();
    pumpFor(0);
    const int row = rowOfCode(recordingList, ecgCode);
    if (row < 0)
        return;
    selectRow(recordingList, row);
    openSelectedRecordings();
}

// Any exception, including an unusable file or an unreadable birth date, is logged, reported as a
// bad parameter, and closes the window. Declining to register an unknown patient also closes it.
void MainWindow::processParamFile(const QString &path)
{
    Database &dm = m_patients->store().dm();
    try {
        const ParamFilePatient p = readParamFilePatient(path);
        if (!p.valid())
            throw std::runtime_error("parameter file unusable");
        // The TAJ comes from another program's file: bound, never spliced in.
        QString code = dm.queryValue(QStringLiteral("select code from patient where taj = ?"), {p.taj});
        if (code.isEmpty()) {
            const QString question = QStringLiteral("Nincs ilyen páciens, rögzíti?\n( Név:") + p.nev +
                                     QStringLiteral(",TAJ:") + p.taj + QStringLiteral(",Szül:") + p.szul +
                                     QStringLiteral(",Anyja:") + p.anyja + QLatin1Char(')');
            if (showMessageDlg(question, DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes) {
                closeMainWindow();
                return;
            }
            // The birth date is required only when a patient is created; a patient found by TAJ
            // never needs it.
            if (!p.born.isValid())
                throw std::runtime_error("birth date unreadable");
            const QString nick = paramFileDisplayName(p.nev);
            qint32 newCode = 0;
            {
                WriteScope w(dm);
                // The birth date is stored as a date-time at midnight, and the nickname comes from
                // paramFileDisplayName of the name.
                newCode = w.insertReturningKey(
                    QStringLiteral("insert into patient (name, doctor, taj, mother, born, becenev) "
                                   "values (?, ?, ?, ?, ?, ?) returning code"),
                    {p.nev, DoctorName, p.taj, p.anyja, QDateTime(p.born, QTime(0, 0)), nick});
                w.commit();
            }
            loadPatientList(0);
            // The header is built after the insert and written in a second transaction keyed by
            // the new code.
            const QString header = dm.makePatientHeader(p.nev, QString(), nick, p.taj);
            {
                WriteScope w(dm);
                w.execSql(QStringLiteral("update patient set header = ? where code = ?"), {header, newCode});
                w.commit();
            }
            code = QString::number(newCode);
        }
        // processParamFileRecording reads the patient back from this field.
        patientCodeEdit->setText(code);
    } catch (const std::exception &e) {
        writeDebugLog(QStringLiteral("Parameter file %1 refused: %2").arg(path, QString::fromLocal8Bit(e.what())));
        showMessageDlg(MessageTable[MessageId::BadParameter], DialogType::Error, DialogButton::Ok);
        closeMainWindow();
        return;
    }
    processParamFileRecording();
}

// Parameter file mode locks the patient list and disables new, edit and move patient and archive
// export and restore, so the window stays on this one patient.
void MainWindow::processParamFileRecording()
{
    m_paramFileMode = true;
    patientList->setEnabled(false);
    const qint32 code = patientCodeEdit->text().toInt();
    // Shows an error and closes the window when the code from the edit cannot be selected in the
    // list.
    if (!m_patients->selectPatient(code)) {
        showMessageDlg(QStringLiteral("Nonexistent error!"), DialogType::Error, DialogButton::Ok);
        closeMainWindow();
        return;
    }
    showSelectedPatient();
    editButton->hide();
    newPatientButton->hide();
    for (QAction *a : {newPatientAction, archiveExportAction, archiveRestoreAction, editPatientAction,
                       moveToPatientAction})
        a->setEnabled(false);
    recordingList->setFocus();

    // The recording field is read from argumentFilePath. A realtime request starts measuring and
    // skips any date lookup.
    const ParamFileRecording wanted = parseParamFileRecording(readParamFileRecordingField(argumentFilePath()));
    if (wanted.action == ParamFileRecording::Realtime) {
        realtime().startAsItsButton();
        return;
    }
    // Without a valid date, the patient is only shown.
    if (!wanted.at.isValid())
        return;
    // Matched in the list's own date format, whatever the settings say.
    QStringList texts;
    for (int i = 0; i < recordingList->count(); ++i)
        texts << recordingList->item(i)->text();
    const int row = findRecordingItem(texts, formatDateTimeStr(wanted.at));
    if (row < 0)
        return;
    selectRow(recordingList, row);
    refreshRecordingList();
    // A delete request deletes the selected recording; any other dated request opens it.
    if (wanted.action == ParamFileRecording::Delete) {
        m_patients->deleteSelection();
        return;
    }
    if (viewSelectedRecordingsHook)
        viewSelectedRecordingsHook();
    else
        emit viewButton->clicked(false);
}

} // namespace sirmon
