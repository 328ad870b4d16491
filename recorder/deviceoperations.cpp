/*
 * Runs the main window's recorder operations over the link held by LinkOpener, the database and
 * the DeviceHost callbacks. fetch is the shared transfer: it sends a GET, copies the announced
 * bytes into recordingBuffer while reporting progress, and fails on refusal, link loss, the
 * overall limit or silence. downloadRecordings uses it for each directory entry after
 * readDeviceDirectory, and receiveRecording for the recording just made; a failed transfer
 * abandons the link. Stored recordings go in under a lock on the patient row, and the remaining
 * methods send single commands or show status.
 */
#include "recorder/deviceoperations.h"

#include "core/datefmt.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/ekgkinds.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/textutil.h"
#include "core/writescope.h"
#include "recorder/commandtable.h"
#include "recorder/rawstore.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {
// Runs `f` when the scope ends, however it ends.
template <class F>
struct Finally {
    F f;
    // Cleared where the action has already been done by hand, so it does not run a second time.
    bool armed = true;
    ~Finally()
    {
        if (armed)
            f();
    }
};
template <class F>
Finally(F) -> Finally<F>;

// Kinds stored with the reference flag "T"; every other kind gets "F".
bool isReferenceKind(int kind)
{
    switch (kind) {
    case 2: case 4: case 12: case 13: case 14: case 15: case 21:
        return true;
    default:
        return false;
    }
}

// The new row's key comes back through "returning code"; the kutyu fields are always bound to
// null.
const char InsertEcgSql[] =
    "insert into ecg (patientcode,ekgdate,referencia,pc,ekg,kutyuid,kutyupatid,kutyuekgdate,ekgtype,lastmod) "
    "values (:apatcode,:adate,:aref,:apc,:aekg,:akutyuid,:akutyupatid,:akutyudate,:aekgtype,:alm) returning code";
// A recording counts as stored when the patient already has one with the same date.
const char StoredSql[] = "select 1 from ecg where patientcode=? and ekgdate=?";
// Run inside the write scope before the insert; an empty result means the patient row is gone.
const char PatientLockSql[] = "select code from patient where code=? with lock";
} // namespace

// Holds references only: the opener, database and host must outlive these operations, and m_link
// is the link the opener holds at construction.
DeviceOperations::DeviceOperations(LinkOpener &opener, Database &dm, DeviceHost &host)
    : m_opener(opener), m_link(opener.link()), m_db(dm), m_host(host)
{
}

// ---------------------------------------------------------------- transfers

DeviceOperations::Transfer DeviceOperations::fetch(const QString &command, int limitMs, bool small)
{
    // Both lengths start at zero so neither progress nor the completion check sees a previous
    // transfer's counts; expectedLength is set anew by the recorder's announcement.
    recordingLength = 0;
    m_link.recorderStatus.expectedLength = 0;
    // CmdGet marks the pending command, while the text carries the arguments.
    if (!m_link.sendCommand(CmdGet, command, true))
        return Transfer::Failed;
    m_link.pumpWhileUp([] { return false; }, Limits.afterGetMs);
    // The announcement may come late: it is waited for under the same limits.
    const std::int64_t start = steadyTickMs();
    // The silence clock starts now, so a receive tick from before the GET cannot end the wait at
    // once.
    m_link.recorderStatus.lastRxTick.store(start, std::memory_order_relaxed);
    int shown = 0;
    for (;;) {
        const TransferState state = m_link.transferState();
        if (state == TransferState::Announced || state == TransferState::Complete) {
            const std::int32_t expected = m_link.recorderStatus.expectedLength;
            // Only what is still missing is asked for, so recordingLength stops at expected.
            if (state == TransferState::Announced)
                recordingLength += std::int32_t(m_link.takeTransferBytes(
                    recordingBuffer.data() + recordingLength, std::uint32_t(expected - recordingLength)));
            // 32,768 of 65,536 bytes gives 50; the bar moves only when the percent rises, so each
            // value is reported once.
            const int percent = std::min(100, int(std::lround(100.0 * recordingLength / expected)));
            if (percent > shown) {
                shown = percent;
                small ? m_host.smallProgressSet(percent) : m_host.progressCurrent(percent);
            }
            if (recordingLength == expected)
                return Transfer::Complete;
        } else if (state == TransferState::Refused || state == TransferState::Rejected) {
            return Transfer::Failed;
        }
        // Bytes that arrived before a drop are still taken above; once the
        // link is down nothing more can come.
        if (!m_link.transportUp())
            return Transfer::Failed;
        const std::int64_t now = steadyTickMs();
        // Fails on the overall limit counted from the start or when nothing was received for more
        // than silenceMs; with the defaults over Bluetooth that is 40 s in all or 5 s of silence.
        if (now - start >= limitMs
            || now - m_link.recorderStatus.lastRxTick.load(std::memory_order_relaxed) > Limits.silenceMs)
            return Transfer::Failed;
        // Polls again after 5 ms.
        pumpFor(5);
    }
}

// Only a whole recording of its kind's size with a valid date is taken.
bool DeviceOperations::recordingValid(QDateTime *stamp) const
{
    // The head gives the size of the recording's kind and its date; a transfer shorter or longer
    // than that size is refused, and stamp is written only on success.
    const auto head = readRecordingHead(recordingBuffer.data(), recordingLength);
    if (!head || recordingLength != head->size)
        return false;
    if (stamp)
        *stamp = head->stamp;
    return true;
}

void DeviceOperations::transferFailed()
{
    m_opener.abandonLink();
    m_host.stressLinkLost();
}

// Returns the count announced in field 2 of the first line, 0 when no first line came within
// dirLine0Ms, or -1 for a count out of range; the entry lines that follow collect in dirMemo.
int DeviceOperations::readDeviceDirectory()
{
    m_link.dirMemo.clear();
    m_link.dirLinesDropped = 0;
    m_link.sendCommandByIndex(CmdDir, true);
    m_link.pumpWhileUp([] { return false; }, m_link.waits.dirLine0Ms);
    if (m_link.dirMemo.isEmpty())
        return 0;
    const int n = getCsvInt(m_link.dirMemo[0], 2);
    // A bounded count also bounds the wait below, which is n line times.
    if (n < 0 || n > MaxDirectoryCount) {
        writeDebugLog(QStringLiteral("directory refused: \"%1\"").arg(m_link.dirMemo[0].left(60)), 0);
        return -1;
    }
    if (n > 0) {
        // Each line is due within a line's time: a recorder that falls
        // silent ends the wait, whatever count it announced.
        const int lineMs = m_link.waits.dirLineMs;
        m_link.recorderStatus.lastRxTick.store(steadyTickMs(), std::memory_order_relaxed);
        m_link.pumpWhileUp(
            [this, n, lineMs] {
                // Done when the first line and n entry lines are in, or when more than a line's
                // time has passed since the last receive.
                return m_link.dirMemo.size() >= qsizetype(n) + 1
                       || steadyTickMs() - m_link.recorderStatus.lastRxTick.load(std::memory_order_relaxed) > lineMs;
            },
            std::int64_t(n) * lineMs);
    }
    return n;
}

void DeviceOperations::downloadRecordings()
{
    // Busy for the whole download: a real-time start asked for meanwhile
    // (GDT) would take the link in the middle of its waits.
    m_host.setBusyCursor(true);
    // Restores the cursor on every return below.
    Finally idle{[this] { m_host.setBusyCursor(false); }};
    // The GDT timer and the download button stay off for the run; each exit below decides whether
    // the button comes back.
    m_host.setGdtTimer(false);
    m_host.setGrabDataEnabled(false);
    if (!m_opener.connectDevice()) {
        showMessageDlg(MessageTable[MessageId::RecorderConnectionLost], DialogType::Error, DialogButton::Ok);
        if (!m_opener.newProtocol)
            m_host.setGrabDataEnabled(true);
        return;
    }
    if (showMessageDlg(MessageTable[MessageId::EcgTransferPatient] + m_host.selectedPatientListText(), DialogType::Confirmation,
                       DialogButton::Ok | DialogButton::Cancel) != DialogResult::Ok)
        return;
    // Only a directory that was not refused gets the extra pause for late lines before the count
    // check.
    if (readDeviceDirectory() >= 0)
        m_link.pumpWhileUp([] { return false; }, Limits.afterDirMs);
    // With no lines, dirMemo's size 0 can never equal n + 1, so the check below rejects it
    // whatever the placeholder parses to.
    const QString line0 = m_link.dirMemo.isEmpty() ? QStringLiteral("-") : m_link.dirMemo[0];
    const int uid = getCsvInt(line0, 1);
    const int n = getCsvInt(line0, 2);
    // The download goes on only with exactly n entry lines after the first and none dropped; any
    // other directory gives the no-record message.
    if (uid < 0 || n < 0 || n > MaxDirectoryCount || m_link.dirMemo.size() != qsizetype(n) + 1 ||
        m_link.dirLinesDropped > 0) {
        showMessageDlg(MessageTable[MessageId::NoRecordToDownload], DialogType::Information, DialogButton::Ok);
        m_host.setGrabDataEnabled(true);
        return;
    }
    const qint32 patient = m_host.selectedPatientCode();
    qint32 newest = -1;
    m_host.progressShow(n);
    Finally closeProgress{[this] { m_host.progressClose(); }};
    const int limit = UseBluetooth ? Limits.bluetoothMs : Limits.serialMs;
    // The loop reads a copy, so whatever the link writes to dirMemo during the transfers leaves
    // the entries fixed.
    const QStringList dir = m_link.dirMemo;
    for (int i = 1; i <= n; ++i) {
        const QString field3 = getCsvField(dir[i], 3);
        bool okHex = false;
        // Field 3 holds a packed date in hex after its first two characters; unparsable hex
        // becomes 0 for the unpacking.
        const std::uint32_t packed = field3.mid(2).toUInt(&okHex, 16);
        // A directory date that is no date does not decide: the recording's own does.
        const auto d = unpackRecorderDateTime(okHex ? packed : 0);
        // An entry whose date is already stored for the patient is skipped without a transfer, and
        // the overall bar still advances.
        if (d && !m_db.queryValue(QLatin1String(StoredSql), {patient, *d}).isEmpty()) {
            m_host.progressOverall(i);
            continue;
        }
        const Transfer t =
            fetch(QStringLiteral("AT.GET ") + QString::number(uid) + QLatin1Char(',') + field3, limit, false);
        QDateTime stamp;
        if (t != Transfer::Complete || !recordingValid(&stamp)) {
            transferFailed();
            // Disarmed and closed by hand so the progress window is gone before the error dialog
            // opens.
            closeProgress.armed = false;
            m_host.progressClose();
            showMessageDlg(MessageTable[MessageId::ConnectionError] + QStringLiteral("!!! (gdb)"), DialogType::Error, DialogButton::Ok);
            return;   // the button stays disabled, as after any broken transfer
        }
        // Checked again with the recording's own date, which may differ from the directory's; a
        // recording already stored is transferred but not stored again.
        if (m_db.queryValue(QLatin1String(StoredSql), {patient, stamp}).isEmpty()) {
            const qint32 code = storeRecording(patient, stamp);
            // -1 means the patient row is gone: the list is reloaded and the download stops with
            // the button enabled again.
            if (code < 0) {
                closeProgress.armed = false;
                m_host.progressClose();
                m_host.reloadPatientList(patient);
                showMessageDlg(MessageTable[MessageId::NoSuchPatient], DialogType::Error, DialogButton::Ok);
                m_host.setGrabDataEnabled(true);
                return;
            }
            // newest ends as the code of the last recording stored, which is the one opened at the
            // end.
            newest = code;
            logParamFileRecording(m_host.paramFilePath(), stamp);
        }
        m_host.progressOverall(i);
    }
    closeProgress.armed = false;
    m_host.progressClose();
    m_host.reloadPatientList(patient);
    m_host.disableDeviceButtons();
    // With nothing stored a timed message is shown; otherwise a GDT answer is marked due before
    // the newest recording opens.
    if (newest < 0) {
        timedMessageDlg(MessageTable[MessageId::NoNewRecord], DialogType::Information, DialogButton::Ok, 0, GDTTimeOut);
    } else {
        if (m_host.gdtMode())
            m_host.setGdtAnswerDue();
        m_host.openRecording(newest);
    }
    pumpFor(Limits.finalPauseMs);
    m_host.clearStatusText();
    m_host.setGrabDataEnabled(true);
}

qint32 DeviceOperations::storeRecording(qint32 patient, const QDateTime &stamp)
{
    // The first byte of the recording gives its kind, which decides both the reference flag and
    // ekgtype.
    const int kind = ekgTypeFromFlags(recordingBuffer[0]);
    // The lock, the insert and the commit share one write scope; the early return leaves it
    // without a commit.
    WriteScope w(m_db);
    // The patient may have been deleted since the download took it (at
    // another workstation): its recordings would stay behind, hidden. Locked,
    // it stays until this recording is in.
    if (w.queryValue(QLatin1String(PatientLockSql), {patient}).isEmpty())
        return -1;
    QSqlQuery q = w.setSql(QLatin1String(InsertEcgSql));
    setParamInteger(q, QStringLiteral(":apatcode"), FieldType::Integer, patient);
    setParamDateTime(q, QStringLiteral(":adate"), FieldType::DateTime, stamp);
    setParamString(q, QStringLiteral(":aref"), FieldType::String, isReferenceKind(kind) ? "T" : "F");
    setParamString(q, QStringLiteral(":apc"), FieldType::String, QStringLiteral("F"));
    setParamBlob(q, QStringLiteral(":aekg"),
                 QByteArray(reinterpret_cast<const char *>(recordingBuffer.data()), recordingLength));
    setParamNull(q, QStringLiteral(":akutyuid"), FieldType::Integer);
    setParamNull(q, QStringLiteral(":akutyupatid"), FieldType::Integer);
    setParamNull(q, QStringLiteral(":akutyudate"), FieldType::Integer);
    setParamInteger(q, QStringLiteral(":aekgtype"), FieldType::Integer, kind);
    setParamDateTime(q, QStringLiteral(":alm"), FieldType::DateTime, QDateTime::currentDateTime());
    // The returned key is the new row's code, which the caller may open at the end of the
    // download.
    const qint32 code = w.execReturningKey(q);
    w.commit();
    return code;
}

// Returns false when the folder cannot be made or the file cannot be opened or committed.
// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier dump in place.
bool writeDebugDump(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // Patient data: only in the user's private folder.
    const QString dir = folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/debug"
                            : folder;
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(bytes);
    return f.commit();
}

bool DeviceOperations::receiveRecording()
{
    m_host.smallProgressShow();
    Finally closeSmall{[this] { m_host.smallProgressClose(); }};
    RecorderState &s = m_link.recorderStatus;
    // Both streaming flags are held off for the transfer and put back before its result is
    // checked, whatever that result is.
    const auto streaming = s.streaming, exercise = s.exerciseStreaming;
    s.streaming = 0;
    s.exerciseStreaming = 0;
    writeDebugLog(QStringLiteral("DWNLD start"), 0);
    // The recording just made always uses the serial limit and the small progress window.
    const Transfer t = fetch(QStringLiteral("AT.GET"), Limits.serialMs, true);
    s.streaming = streaming;
    s.exerciseStreaming = exercise;
    if (t != Transfer::Complete || !recordingValid(nullptr)) {
        transferFailed();
        showMessageDlg(MessageTable[MessageId::ConnectionError] + QStringLiteral("!!! (len)"), DialogType::Error, DialogButton::Ok);
        return false;
    }
    // Only in debug mode is the received recording also dumped as ekg.dmp.
    if (DebugMode)
        writeDebugDump(debugDumpDir, QStringLiteral("ekg.dmp"),
                       QByteArray(reinterpret_cast<const char *>(recordingBuffer.data()), recordingLength));
    writeDebugLog(QStringLiteral("DWNLD end"), 0);
    return true;
}

// ---------------------------------------------------------------- power and streaming

void DeviceOperations::sendPowerOff()
{
    m_link.sendCommandByIndex(CmdOff, true);
    // Over Bluetooth the link is marked down in the opener, the recorder status and the link
    // itself, and the status is shown again.
    if (UseBluetooth) {
        m_opener.btLinkUp = false;
        m_link.recorderStatus.connected = 0;
        m_link.linkUp = false;
        m_opener.showDeviceStatus();
    }
}

void DeviceOperations::powerOffDevice()
{
    if (!UseBluetooth && !m_opener.connectDevice()) {
        showMessageDlg(MessageTable[MessageId::ConnectionError] + QStringLiteral("(0)"), DialogType::Error, DialogButton::Ok);
        return;
    }
    m_host.setBusyCursor(true);
    // While deviceBusy is set, startRealtimeRequested refuses a real-time start.
    m_link.deviceBusy = true;
    Finally idle{[this] {
        m_link.deviceBusy = false;
        m_host.setBusyCursor(false);
    }};
    // The command is sent three times; over serial each repeat reconnects first and a failed
    // reconnect ends the repeats, while the first serial connect is made above and shows an error
    // when it fails.
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !UseBluetooth && !m_opener.connectDevice())
            break;
        sendPowerOff();
    }
}

void DeviceOperations::switchOffRecorder()
{
    // The GDT timer stays stopped while the question is open and restarts only when the user
    // declines.
    m_host.setGdtTimer(false);
    if (showMessageDlg(MessageTable[MessageId::ConfirmSwitchOffRecorder], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes)
        powerOffDevice();
    else
        m_host.setGdtTimer(true);
}

void DeviceOperations::startStreaming()
{
    m_link.sendCommandByIndex(CmdMonitorStart, true);
}

void DeviceOperations::startExerciseStreaming()
{
    m_link.sendCommandByIndex(CmdStressMonitorStart, true);
}

void DeviceOperations::stopStreaming()
{
    // The second argument is true only on a serial link with older firmware.
    m_link.sendCommandByIndex(CmdMonitorStop, !UseBluetooth && !m_link.newFirmware);
}

bool DeviceOperations::startDeviceCollection()
{
    // Records that a collection was sent and when, and clears the analysis flag, before the
    // windows react.
    m_link.sendCommandByIndex(CmdCollect, false);
    m_link.collectionSent = true;
    m_link.collectionStartTick = steadyTickMs();
    m_link.analysisRunning = false;
    // Ordinary streaming takes precedence: exercise is reported only when ordinary streaming is
    // off.
    m_host.collectionStarted(m_link.recorderStatus.streaming != 0,
                            !m_link.recorderStatus.streaming && m_link.recorderStatus.exerciseStreaming);
    return true;
}

// ---------------------------------------------------------------- status

QString DeviceOperations::getPatientHeader() const
{
    const QString h = m_host.selectedPatientHeader().trimmed();
    // A blank or empty header becomes 64 '0' characters.
    return h.isEmpty() ? QString(64, QLatin1Char('0')) : h;
}

QString DeviceOperations::sttusz2Text() const
{
    const RecorderState &s = m_link.recorderStatus;
    // Both version words as four hex digits with leading zeros, then serial and state, all
    // upper-cased: 0x1a2 shows as "01A2".
    return QStringLiteral("%1 %2 %3 %4")
        .arg(s.versionWord, 4, 16, QLatin1Char('0'))
        .arg(s.firmwareVersion, 4, 16, QLatin1Char('0'))
        .arg(s.serialNumber)
        .arg(s.deviceState)
        .toUpper();
}

void DeviceOperations::showRecorderIdentity()
{
    showMessageDlg(sttusz2Text(), DialogType::Error, DialogButton::Ok);
}

void DeviceOperations::wmLinkState()
{
    m_opener.showDeviceStatus();
    m_host.stressLinkLost();
}

void DeviceOperations::wmAskPowerOff()
{
    if (showMessageDlg(MessageTable[MessageId::ConfirmSwitchOffRecorder], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes)
        powerOffDevice();
}

// fromRuvButton 1 asks for a screening start and any other value for an ordinary one; nothing
// starts while deviceBusy is set.
void DeviceOperations::startRealtimeRequested(int fromRuvButton)
{
    if (m_link.deviceBusy) {
        writeDebugLog(QStringLiteral("real-time start refused: the recorder is busy"), 0);
        return;
    }
    m_host.startRealtime(fromRuvButton == 1 ? RealtimeKind::Screening : RealtimeKind::Ordinary);
}

} // namespace sirmon
