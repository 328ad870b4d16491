// The viewer's store button and close query: a just-received recording
// becomes a row of the viewer's own patient, and the GDT answer, reference
// hand-over, list refresh, upload and power-off follow only once the row is
// committed; closing asks before an unstored recording is dropped and writes
// what a running GDT request is still owed.
#include "viewer/ui/viewerwindow.h"

#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/rawstore.h"
#include "viewer/legacylink.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerloading.h"
#include "viewer/viewerstore.h"
#include "viewer/viewerupload.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <exception>

namespace sirmon {

namespace {

// The hourglass while the recorder or the lists are busy; gone before any dialog.
class Hourglass
{
public:
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { release(); }
    void release()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;

private:
    bool m_on = true;
};

constexpr quint8 ReferenceCommand = 231;
constexpr int ReferenceTotalMs = 10000;
constexpr int ReferenceTryMs = 1000;

// Kinds whose report the PDF can show.
bool hasPdfReport(int kind) { return (kind >= 1 && kind <= 4) || (kind >= 6 && kind <= 21); }

} // namespace

void ViewerWindow::storeRecording()
{
    if (!m_host || !m_db) {
        writeDebugLog(QStringLiteral("store: the viewer has no database or main window"), 0);
        return;
    }
    const QDateTime when = m_host->now();
    m_host->setLinkUp();

    ViewerStoreRequest request;
    request.patientCode = patientCode;
    request.copy = QByteArray(reinterpret_cast<const char *>(m_model->slotBlobs[1].data()),
                              qsizetype(std::min(m_model->blobLengths[1], m_model->slotBlobs[1].size())));
    request.newProtocol = m_host->newProtocol();
    request.twelveLead = m_model->slotAttr[1] != 0;
    request.deviceType = m_host->deviceType();
    request.pcFlag = pcFlags[1] != 0;
    request.storeAsReference = storeAsReference;
    request.linkedRawCode = m_host->linkedRawCode();
    request.when = when;
    const ViewerStoreResult stored = storeViewedRecording(*m_db, request);
    switch (stored.outcome) {
    case ViewerStoreResult::Stored: break;
    case ViewerStoreResult::NoPatient: showMessageDlg(MessageTable[MessageId::NoPatientSelected], DialogType::Error, DialogButton::Ok); return;
    case ViewerStoreResult::TooShort:
        showMessageDlg(skippedRecordingText(0, stored.error), DialogType::Error, DialogButton::Ok);
        return;
    case ViewerStoreResult::Failed: showMessageDlg(stored.error, DialogType::Error, DialogButton::Ok); return;
    }

    // The row exists from here on: everything below may fail without losing it.
    ecgCodes[1] = stored.code;
    notStored = false;
    // From now on it is the stored recording: its date is the row's, on the
    // screen and on paper, as when it is opened from the list.
    recordDate = when;
    m_dateLabel->setText(formatDateTimeStr(recordDate));
    setWindowTitle(recordingCaption(patientName, {formatDateTimeStr(recordDate)}));
    m_host->setViewedEcgCode(stored.code);
    if (!request.newProtocol)
        std::copy(stored.blob.begin(), stored.blob.begin() + qsizetype(stored.header.size()), m_model->slotBlobs[1].begin());

    const QString paramFile = m_host->paramFilePath();
    if (!paramFile.isEmpty())
        logParamFileRecording(paramFile, when);

    if (m_host->gdtMode() && decideGdtAnswer(GdtAnswerTrigger::Store) == 1 && !m_gdtBlockWritten) {
        appendGdtResultBlock(when);
        m_host->setGdtAnswerDue(false);
    }

    m_pages->setTabVisible(m_pages->indexOf(page(ViewerPage::Opinion)), true);
    fillParameters();

    const PatientHeader &h = stored.header;
    if (pcFlags[1]) {
        showMessageDlg(MessageTable[MessageId::RecordingStored], DialogType::Information, DialogButton::Ok);
        storeButton->hide();
    } else {
        handOverReference(QByteArray(reinterpret_cast<const char *>(h.data()), qsizetype(h.size())));
    }

    {
        Hourglass busy;
        m_host->recordingStored();
    }

    if (uploadAfterStore) {
        const quint16 random = uploadRandom ? uploadRandom() : quint16(QRandomGenerator::global()->bounded(65536));
        const UploadOutcome up = uploadStoredRecording(*m_host, when, random);
        if (!up.ok) {
            writeDebugLog(QStringLiteral("upload of %1 failed: %2").arg(up.fileName, up.error), 0);
            showMessageDlg(QStringLiteral("Error uploading file to server!"), DialogType::Error, DialogButton::Ok);
        }
    }

    if (AutoPowerOff)
        m_host->powerOffDevice();
}

void ViewerWindow::handOverReference(const QByteArray &header)
{
    Hourglass busy;
    LegacyLink *link = m_host->legacyLink();
    if (link && link->sendCommandWait(ReferenceTotalMs, ReferenceTryMs, ReferenceCommand, header)) {
        busy.release();
        showMessageDlg(MessageTable[MessageId::ReferenceAccepted], DialogType::Information, DialogButton::Ok);
        storeButton->hide();
        return;
    }
    writeDebugLog(link ? QStringLiteral("reference not accepted by the recorder")
                       : QStringLiteral("reference not handed over: no link to the older recorder family"),
                  0);
    m_host->connectDevice();
    const LegacyUserState users = link ? link->legacyUserState() : m_host->legacyUserState();
    busy.release();
    // The button stays: a second press stores the recording again and retries.
    if (m_host->linkUp() && users.user1Count != 255)
        showMessageDlg(MessageTable[MessageId::ReferenceNotAcceptedRecorderNotEmpty], DialogType::Error, DialogButton::Ok);
    else
        showMessageDlg(MessageTable[MessageId::ReferenceNotAccepted], DialogType::Error, DialogButton::Ok);
}

int ViewerWindow::decideGdtAnswer(GdtAnswerTrigger trigger)
{
    if (gdtAnswerDecision == 0)
        gdtAnswerDecision = gdtAnswerFor(m_host->gdtAnswerMode(), trigger, [] {
            return showMessageDlg(MessageTable[MessageId::GdtWriteAnswer], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes;
        });
    return gdtAnswerDecision;
}

void ViewerWindow::appendGdtResultBlock(const QDateTime &when)
{
    // One block per decision, also when its write failed (the host told so).
    m_gdtBlockWritten = true;
    ViewerGdtResult in;
    in.kind = m_model->slotAttr[7];
    in.slot = &m_model->slotRecordings[1];
    in.parameterLines = m_parametersMemo->toPlainText().split(QLatin1Char('\n'));
    in.statements = GDT_Diag;
    in.parameters = GDT_Param && pageVisible(ViewerPage::Params);
    in.when = when;
    m_host->appendGdtAnswer(viewerGdtResultBlock(in));
}

bool ViewerWindow::mayClose()
{
    if (vectorTimer)
        vectorTimer->stop();
    if (notStored && !askBeforeDroppingUnstored) {
        writeDebugLog(QStringLiteral("unstored recording dropped: the program ends unattended"), 0);
    } else if (notStored) {
        const QString question = (TypeSwitchDown ? MessageTable[MessageId::Reference] : QStringLiteral("ECG")) + QLatin1Char(' ')
                                 + MessageTable[MessageId::NotStoredReallyExit];
        if (showMessageDlg(question, DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes) {
            // The key that answered must not reach the window once more.
            pumpFor(300);
            DialogJustClosed = false;
            return false;
        }
        if (m_host && m_host->linkUp())
            m_host->postAskPowerOff();
    }
    if (!m_host || !m_host->gdtMode())
        return true;

    if (m_host->gdtAnswerDue()) {
        m_host->setGdtAnswerDue(false);
        if (decideGdtAnswer(GdtAnswerTrigger::DueAtClose) == 1 && !m_gdtBlockWritten)
            appendGdtResultBlock(recordDate);
    }
    if (commentChanged && GDT_Opinion && decideGdtAnswer(GdtAnswerTrigger::Opinion) == 1) {
        if (!m_gdtBlockWritten)
            appendGdtResultBlock(recordDate);
        // The opinion as stored, not a later edit left unsaved in the memo.
        m_host->appendGdtAnswer(viewerGdtOpinionLines(m_opinionText));
    }

    const QString pdf = m_host->gdtPdfFile();
    if (m_host->gdtAnswerStarted() && !pdf.isEmpty() && hasPdfReport(m_model->slotAttr[7]))
        savePdfReport(pdf);
    return true;
}

void ViewerWindow::savePdfReport(const QString &fileName)
{
    QString why;
    lastReportError.clear();
    try {
        if (!(savePdfReportHook ? savePdfReportHook(fileName)
                                : writePdfReportFile(fileName, m_host ? m_host->gdtPdfFolder() : QString())))
            why = lastReportError.isEmpty() ? QStringLiteral("not written") : lastReportError;
    } catch (const std::exception &e) {
        why = QString::fromLocal8Bit(e.what());
    } catch (...) {
        why = QStringLiteral("unknown failure");
    }
    if (why.isEmpty())
        return;
    // The practice system waits for this file: the failure must be seen,
    // but an unattended run must not stop on it.
    writeDebugLog(QStringLiteral("GDT report %1: %2").arg(fileName, why), 0);
    timedMessageDlg(QStringLiteral("Error writing the PDF report: ") + fileName, DialogType::Error, DialogButton::Ok, 0,
                    GDTTimeOut);
}

} // namespace sirmon
