// The main window's side of the GDT exchange: it finds the request, lets the
// request processor bring the patient in, selects it, opens the matching
// recording or starts a measurement, and keeps the answer file for the
// measuring windows. Every refusal is told for GDTTimeOut seconds and ends the
// run, so an unattended start never waits for anybody.
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/gdtanswer.h"
#include "core/gdtrequest.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/safefile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "exchange/gdtprocessor.h"
#include "exchange/recordingmatch.h"
#include "mainwin/ui/nullabledate.h"
#include "stress/ui/stresstestwindow.h"
#include "viewer/ui/viewerwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

namespace sirmon {

void MainWindow::gdtDebug(const QString &line)
{
    if (DebugMode)
        debugMemo->appendPlainText(line);
}

bool MainWindow::gdtRefuse(MessageId message, const QString &detail)
{
    const QString text = MessageTable[message] + (detail.isEmpty() ? QString() : QLatin1Char('/') + detail);
    writeDebugLog(QStringLiteral("GDT: ") + text);
    gdtDebug(text);
    timedMessageDlg(text, DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
    closeUnattended();
    return false;
}

void MainWindow::closeUnattended()
{
    // Nobody may be there: the close query's notice goes by itself as well.
    m_gdtFailed = true;
    closeMainWindow();
}

void MainWindow::setGdtModeControls()
{
    patientList->setEnabled(false);
    editButton->hide();
    newPatientButton->hide();
    deleteButton->hide();
    for (QAction *a : {newPatientAction, archiveExportAction, archiveRestoreAction, editPatientAction,
                       deleteDataAction, moveToPatientAction})
        a->setEnabled(false);
    printButton->setEnabled(false);
}

void MainWindow::processGdtCommandLine()
{
    m_gdtMode = true;
    // A relative folder counts from the current folder.
    const QString dir = QDir(GDTDir).absolutePath();
    const QString request = findGdtRequestFile(dir);
    if (request.isEmpty()) {
        timedMessageDlg(MessageTable[MessageId::GdtFolderMissing], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
        closeUnattended();
        return;
    }
    setGdtModeControls();
    processGdtRequest(request);
}

bool MainWindow::processGdtRequest(const QString &fileName)
{
    gdtDebug(QStringLiteral("GDT process:") + fileName);
    QByteArray bytes;
    QString readError;
    // A link, FIFO, device or oversized file is not a request the practice
    // wrote: it is refused without being waited on and left where it is.
    if (!readRegularFile(fileName, GdtRequestMaxSize, &bytes, &readError, LinkPolicy::Refuse))
        return gdtRefuse(MessageId::GdtBadFormat, readError);
    // The request is served once, whatever becomes of it.
    if (!QFile::remove(fileName))
        writeDebugLog(QStringLiteral("GDT: request %1 not deleted").arg(fileName));

    if (DebugMode) {
        QList<GdtLine> lines;
        GdtReadError err;
        decodeGdtLines(bytes, &lines, &err);
        for (const GdtLine &l : lines)
            gdtDebug(l.field + l.content);
    }

    const QString folder = QFileInfo(fileName).absolutePath();
    m_gdtAnswerStarted = false;
    m_gdtAnswerFile = folder + QStringLiteral("/edvvst.gdt");
    m_gdtAnswer = std::make_unique<GdtAnswer>(m_gdtAnswerFile);
    m_gdtPatientId.clear();
    m_gdtPdfFile.clear();
    m_gdtPdfFolder.clear();

    const GdtReadResult read = readGdtRequest(bytes, folder, PDFDir);
    if (const auto *refusal = std::get_if<GdtRefusal>(&read))
        return gdtRefuse(refusal->message, refusal->detail);
    const GdtRequest &request = std::get<GdtRequest>(read);
    m_gdtPatientId = request.patientId;
    m_gdtPdfFile = request.pdfFile;
    m_gdtPdfFolder = request.pdfFolder;
    gdtDebug(QStringLiteral("record type %1, patient %2").arg(request.recordType).arg(request.patientId));

    GdtRequestProcessor processor(m_patients->store().dm());
    processor.trace = [this](const QString &s) { gdtDebug(s); };
    const GdtOutcome outcome = processor.apply(request, ReadOnlyMode, DoctorName);
    if (!outcome.ok())
        return gdtRefuse(outcome.message, outcome.detail);

    loadPatientList(0);
    m_patients->selectPatient(outcome.patientCode);
    pumpFor(0);
    if (request.recordType != 6311)
        return true;

    // The recording list follows the selection; it is run twice with pauses
    // so that everything the selection starts has settled.
    showSelectedPatient();
    pumpFor(50);
    showSelectedPatient();
    pumpFor(100);
    recordingList->setFocus();
    return openGdtRecording(request);
}

bool MainWindow::openGdtRecording(const GdtRequest &request)
{
    QStringList items;
    for (int i = 0; i < recordingList->count(); ++i)
        items << recordingList->item(i)->text();
    const QDate day = request.examDate.isValid() ? request.examDate : QDate(1899, 12, 30);
    const QTime time = request.examTime.isValid() ? request.examTime : QTime(0, 0);
    const QString exact = formatDateTime(DateTimeFormatStr, QDateTime(day, time));
    const QString dayOnly = formatDateTime(DateTimeFormatStr, QDateTime(day, QTime(0, 0))).left(10);

    const auto open = [this](int row, bool unlessReadOnly) {
        recordingList->clearSelection();
        recordingList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        realtimeButton->setEnabled(false);
        stressTestButton->setEnabled(false);
        if (unlessReadOnly && ReadOnlyMode)
            return;
        gdtDebug(QStringLiteral("opening %1").arg(recordingList->item(row)->text()));
        if (viewSelectedRecordingsHook)
            viewSelectedRecordingsHook();
        else
            emit viewButton->clicked(false);
    };

    if (const int row = findRecordingItem(items, exact); row >= 0) {
        open(row, true);
        return true;
    }
    if (const int row = findRecordingItem(items, dayOnly); row >= 0) {
        open(row, false);
        return true;
    }
    if (!realtimeButton->isEnabled())
        return gdtRefuse(MessageId::RecorderOffline, {});
    gdtDebug(QStringLiteral("no recording, real-time measurement"));
    realtime().startAsItsButton();
    return true;
}

bool MainWindow::startGdtAnswer()
{
    if (m_gdtAnswerStarted)
        return true;
    // Not started in this run: the file is made anew, whatever an earlier
    // request left there.
    m_gdtAnswer = std::make_unique<GdtAnswer>(m_gdtAnswerFile);
    GdtAnswerHeader header;
    header.patientId = m_gdtPatientId;
    header.name = nameEdit->text();
    header.firstName = firstNameEdit->text();
    header.birthDate = nullableDate(birthDateEdit);
    if (m_gdtAnswerFile.isEmpty() || !m_gdtAnswer->start(header)) {
        writeDebugLog(QStringLiteral("GDT answer %1 not written: %2").arg(m_gdtAnswerFile, m_gdtAnswer->errorString()));
        timedMessageDlg(MessageTable[MessageId::GdtAnswerWriteFailed], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
        closeUnattended();
        return false;
    }
    m_gdtAnswerStarted = true;
    return true;
}

void MainWindow::patchGdtAnswerLength()
{
    // Every write already leaves the final length in place; this only mends
    // a file somebody else touched.
    if (m_gdtAnswerStarted && m_gdtAnswer && !m_gdtAnswer->patchLength())
        writeDebugLog(QStringLiteral("GDT answer length not written: ") + m_gdtAnswer->errorString());
}

bool MainWindow::appendGdtAnswerBlock(const QList<GdtLine> &block, bool newlyStored)
{
    if (!m_gdtMode)
        return false;
    const auto ask = [] {
        return showMessageDlg(MessageTable[MessageId::GdtWriteAnswer], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes;
    };
    if (!gdtAnswerWanted(m_gdtAnswerMode, newlyStored, ask))
        return false;
    return writeGdtAnswerBlock(block);
}

bool MainWindow::writeGdtAnswerBlock(const QList<GdtLine> &block)
{
    if (!startGdtAnswer())
        return false;
    if (!m_gdtAnswer->append(block)) {
        // The result stays stored; only the answer misses it.
        writeDebugLog(QStringLiteral("GDT answer block not written: ") + m_gdtAnswer->errorString());
        timedMessageDlg(MessageTable[MessageId::GdtAnswerWriteFailed], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
        return false;
    }
    return true;
}

bool MainWindow::appendRawStoreGdtAnswer(const QDateTime &recorded, bool newlyStored)
{
    return appendGdtAnswerBlock({{QStringLiteral("8402"), QStringLiteral("EKG00")},
                                 {QStringLiteral("6200"), recorded.date().toString(QStringLiteral("ddMMyyyy"))},
                                 {QStringLiteral("6201"), recorded.time().toString(QStringLiteral("hhmmss"))},
                                 {QStringLiteral("6227"), QStringLiteral("RAW ECG from VISTU")}},
                                newlyStored);
}

namespace {

// Every open viewer goes through its own close before the program ends: it
// asks before its unstored recording is dropped and writes what the GDT run
// is owed (result block, opinion lines, report PDF). False when a viewer
// stays open. `unattended`: nobody is there to answer, so nothing is asked.
bool closeOpenViewers(QWidget &main, bool unattended)
{
    QList<QPointer<ViewerWindow>> viewers;
    for (ViewerWindow *v : main.findChildren<ViewerWindow *>())
        viewers << v;
    for (const QPointer<ViewerWindow> &v : viewers) {
        if (!v)
            continue;
        v->askBeforeDroppingUnstored = !unattended;
        if (!v->close()) {
            writeDebugLog(QStringLiteral("close refused: a viewer stays open"));
            return false;
        }
    }
    return true;
}

} // namespace

bool MainWindow::canClose()
{
    // A stress test ends first, while the recorder, the ergometer and the
    // database are still there: stopped, stored and its load at 0 W.
    StressTestWindow *stressTestWindow = runningStressTest();
    if (stressTestWindow && stressTestWindow->isVisible() && !stressTestWindow->close()) {
        writeDebugLog(QStringLiteral("close refused: the stress test goes on"));
        return false;
    }
    // Before the answer's length is written: the viewers may still add to it.
    if (!closeOpenViewers(*this, m_closingOnSignal))
        return false;
    if (m_gdtMode && m_gdtAnswerStarted)
        patchGdtAnswerLength();
    if (UpdateInstalled)
        return true;
    const bool autoSearch = BTAutoSearch;
    BTAutoSearch = false;
    try {
        sendPowerOff();
    } catch (...) {
        writeDebugLog(QStringLiteral("power-off at close failed"));
    }
    BTAutoSearch = autoSearch;
    // Nobody is there to read the notice when the session ends the program.
    if (m_closingOnSignal)
        return true;
    if (m_gdtFailed)
        timedMessageDlg(MessageTable[MessageId::CheckRecorderSwitchOff], DialogType::Information, DialogButton::Ok, 0, GDTTimeOut);
    else
        showMessageDlg(MessageTable[MessageId::CheckRecorderSwitchOff], DialogType::Information, DialogButton::Ok);
    return true;
}

} // namespace sirmon
