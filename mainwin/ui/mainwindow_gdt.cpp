// The main window's side of the GDT exchange: it finds the request, lets the
// request processor bring the patient in, selects it, opens the matching
// recording or starts a measurement, and keeps the answer file for the
// measuring windows. Every refusal is told for GDTTimeOut seconds and ends the
// run, so an unattended start never waits for anybody.
#include "mainwin/ui/mainwindow.h"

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
        Memo1->appendPlainText(line);
}

bool MainWindow::gdtRefuse(int message, const QString &detail)
{
    const QString text = MessageTable[message] + (detail.isEmpty() ? QString() : QLatin1Char('/') + detail);
    WriteDebugLog(QStringLiteral("GDT: ") + text);
    gdtDebug(text);
    TimedMessageDlg(text, MsgDlgType::Error, mbOK, 0, GDTTimeOut);
    closeUnattended();
    return false;
}

void MainWindow::closeUnattended()
{
    // Nobody may be there: the close query's notice goes by itself as well.
    FGdtFailed = true;
    CloseMainWindow();
}

void MainWindow::setGdtModeControls()
{
    PaciensLB->setEnabled(false);
    EditBtn->hide();
    InsertBtn->hide();
    DelBtn->hide();
    for (QAction *a : {UjPaciens1, Teljesadatbzisarchivlsa1, Teljesadatbzisvisszalltsa1, PaciensModositas1,
                       AdatokTorlese1, Adatoktvitelemsikpcienshez1})
        a->setEnabled(false);
    PrintBtn->setEnabled(false);
}

void MainWindow::ProcessGdtCommandLine()
{
    FGdtMode = true;
    // A relative folder counts from the current folder.
    const QString dir = QDir(GDTDir).absolutePath();
    const QString request = findGdtRequestFile(dir);
    if (request.isEmpty()) {
        TimedMessageDlg(MessageTable[GdtMsgNoRequest], MsgDlgType::Error, mbOK, 0, GDTTimeOut);
        closeUnattended();
        return;
    }
    setGdtModeControls();
    ProcessGdtRequest(request);
}

bool MainWindow::ProcessGdtRequest(const QString &FileName)
{
    gdtDebug(QStringLiteral("GDT process:") + FileName);
    QByteArray bytes;
    QString readError;
    // A link, FIFO, device or oversized file is not a request the practice
    // wrote: it is refused without being waited on and left where it is.
    if (!readRegularFile(FileName, GdtRequestMaxSize, &bytes, &readError, LinkPolicy::Refuse))
        return gdtRefuse(GdtMsgBadFormat, readError);
    // The request is served once, whatever becomes of it.
    if (!QFile::remove(FileName))
        WriteDebugLog(QStringLiteral("GDT: request %1 not deleted").arg(FileName));

    if (DebugMode) {
        QList<GdtLine> lines;
        GdtReadError err;
        decodeGdtLines(bytes, &lines, &err);
        for (const GdtLine &l : lines)
            gdtDebug(l.field + l.content);
    }

    const QString folder = QFileInfo(FileName).absolutePath();
    FGdtAnswerStarted = false;
    FGdtAnswerFile = folder + QStringLiteral("/edvvst.gdt");
    FGdtAnswer = std::make_unique<GdtAnswer>(FGdtAnswerFile);
    FGdtPatientId.clear();
    FGdtPdfFile.clear();

    const GdtReadResult read = readGdtRequest(bytes, folder);
    if (const auto *refusal = std::get_if<GdtRefusal>(&read))
        return gdtRefuse(refusal->message, refusal->detail);
    const GdtRequest &request = std::get<GdtRequest>(read);
    FGdtPatientId = request.patientId;
    FGdtPdfFile = request.pdfFile;
    gdtDebug(QStringLiteral("record type %1, patient %2").arg(request.recordType).arg(request.patientId));

    GdtRequestProcessor processor(FPatients->store().dm());
    processor.trace = [this](const QString &s) { gdtDebug(s); };
    const GdtOutcome outcome = processor.Apply(request, ReadOnlyMode, DoctorName);
    if (!outcome.ok())
        return gdtRefuse(outcome.message, outcome.detail);

    LoadPatientList(0);
    FPatients->SelectPatient(outcome.patientCode);
    pumpFor(0);
    if (request.recordType != 6311)
        return true;

    // The recording list follows the selection; it is run twice with pauses
    // so that everything the selection starts has settled.
    PaciensLBClick();
    pumpFor(50);
    PaciensLBClick();
    pumpFor(100);
    EkgLB->setFocus();
    return openGdtRecording(request);
}

bool MainWindow::openGdtRecording(const GdtRequest &request)
{
    QStringList items;
    for (int i = 0; i < EkgLB->count(); ++i)
        items << EkgLB->item(i)->text();
    const QDate day = request.examDate.isValid() ? request.examDate : QDate(1899, 12, 30);
    const QTime time = request.examTime.isValid() ? request.examTime : QTime(0, 0);
    const QString exact = FormatDateTime(DateTimeFormatStr, QDateTime(day, time));
    const QString dayOnly = FormatDateTime(DateTimeFormatStr, QDateTime(day, QTime(0, 0))).left(10);

    const auto open = [this](int row, bool unlessReadOnly) {
        EkgLB->clearSelection();
        EkgLB->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        realtimebtn->setEnabled(false);
        TerhBtn->setEnabled(false);
        if (unlessReadOnly && ReadOnlyMode)
            return;
        gdtDebug(QStringLiteral("opening %1").arg(EkgLB->item(row)->text()));
        if (ViewSelectedRecordingsHook)
            ViewSelectedRecordingsHook();
        else
            emit ViewOfflineBtn->clicked(false);
    };

    if (const int row = FindRecordingItem(items, exact); row >= 0) {
        open(row, true);
        return true;
    }
    if (const int row = FindRecordingItem(items, dayOnly); row >= 0) {
        open(row, false);
        return true;
    }
    if (!realtimebtn->isEnabled())
        return gdtRefuse(GdtMsgOffline, {});
    gdtDebug(QStringLiteral("no recording, real-time measurement"));
    if (StartRealtimeHook)
        StartRealtimeHook();
    else
        emit realtimebtn->clicked(false);
    return true;
}

bool MainWindow::StartGdtAnswer()
{
    if (FGdtAnswerStarted)
        return true;
    // Not started in this run: the file is made anew, whatever an earlier
    // request left there.
    FGdtAnswer = std::make_unique<GdtAnswer>(FGdtAnswerFile);
    GdtAnswerHeader header;
    header.patientId = FGdtPatientId;
    header.name = DBE_name->text();
    header.firstName = dbe_kernev->text();
    header.birthDate = NullableDate(Dbe_date);
    if (FGdtAnswerFile.isEmpty() || !FGdtAnswer->start(header)) {
        WriteDebugLog(QStringLiteral("GDT answer %1 not written: %2").arg(FGdtAnswerFile, FGdtAnswer->errorString()));
        TimedMessageDlg(MessageTable[GdtMsgAnswerWrite], MsgDlgType::Error, mbOK, 0, GDTTimeOut);
        closeUnattended();
        return false;
    }
    FGdtAnswerStarted = true;
    return true;
}

void MainWindow::PatchGdtAnswerLength()
{
    // Every write already leaves the final length in place; this only mends
    // a file somebody else touched.
    if (FGdtAnswerStarted && FGdtAnswer && !FGdtAnswer->patchLength())
        WriteDebugLog(QStringLiteral("GDT answer length not written: ") + FGdtAnswer->errorString());
}

bool MainWindow::AppendGdtAnswerBlock(const QList<GdtLine> &block, bool newlyStored)
{
    if (!FGdtMode)
        return false;
    const auto ask = [] {
        return ShowMessageDlg(MessageTable[GdtMsgAskAnswer], MsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
    };
    if (!gdtAnswerWanted(FGdtAnswerMode, newlyStored, ask))
        return false;
    return WriteGdtAnswerBlock(block);
}

bool MainWindow::WriteGdtAnswerBlock(const QList<GdtLine> &block)
{
    if (!StartGdtAnswer())
        return false;
    if (!FGdtAnswer->append(block)) {
        // The result stays stored; only the answer misses it.
        WriteDebugLog(QStringLiteral("GDT answer block not written: ") + FGdtAnswer->errorString());
        TimedMessageDlg(MessageTable[GdtMsgAnswerWrite], MsgDlgType::Error, mbOK, 0, GDTTimeOut);
        return false;
    }
    return true;
}

bool MainWindow::AppendRawStoreGdtAnswer(const QDateTime &recorded, bool newlyStored)
{
    return AppendGdtAnswerBlock({{QStringLiteral("8402"), QStringLiteral("EKG00")},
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
            WriteDebugLog(QStringLiteral("close refused: a viewer stays open"));
            return false;
        }
    }
    return true;
}

} // namespace

bool MainWindow::FormCloseQuery()
{
    // Before the answer's length is written: the viewers may still add to it.
    if (!closeOpenViewers(*this, FClosingOnSignal))
        return false;
    if (FGdtMode && FGdtAnswerStarted)
        PatchGdtAnswerLength();
    if (UpdateInstalled)
        return true;
    const bool autoSearch = BTAutoSearch;
    BTAutoSearch = false;
    try {
        SendPowerOff();
    } catch (...) {
        WriteDebugLog(QStringLiteral("power-off at close failed"));
    }
    BTAutoSearch = autoSearch;
    // Nobody is there to read the notice when the session ends the program.
    if (FClosingOnSignal)
        return true;
    if (FGdtFailed)
        TimedMessageDlg(MessageTable[151], MsgDlgType::Information, mbOK, 0, GDTTimeOut);
    else
        ShowMessageDlg(MessageTable[151], MsgDlgType::Information, mbOK);
    return true;
}

} // namespace sirmon
