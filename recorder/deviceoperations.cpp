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
    bool armed = true;
    ~Finally()
    {
        if (armed)
            f();
    }
};
template <class F>
Finally(F) -> Finally<F>;

bool isReferenceKind(int kind)
{
    switch (kind) {
    case 2: case 4: case 12: case 13: case 14: case 15: case 21:
        return true;
    default:
        return false;
    }
}

const char InsertEcgSql[] =
    "insert into ecg (patientcode,ekgdate,referencia,pc,ekg,kutyuid,kutyupatid,kutyuekgdate,ekgtype,lastmod) "
    "values (:apatcode,:adate,:aref,:apc,:aekg,:akutyuid,:akutyupatid,:akutyudate,:aekgtype,:alm) returning code";
const char StoredSql[] = "select 1 from ecg where patientcode=? and ekgdate=?";
} // namespace

DeviceOperations::DeviceOperations(LinkOpener &opener, Database &dm, DeviceHost &host)
    : opener_(opener), link_(opener.link()), dm_(dm), host_(host)
{
}

// ---------------------------------------------------------------- transfers

DeviceOperations::Transfer DeviceOperations::fetch(const QString &command, int limitMs, bool small)
{
    RecordingLength = 0;
    link_.RecorderStatus.ExpectedLength = 0;
    if (!link_.SendCommand(CmdGet, command, true))
        return Transfer::Failed;
    link_.pumpWhileUp([] { return false; }, Limits.afterGetMs);
    // The announcement may come late: it is waited for under the same limits.
    const std::int64_t start = steadyTickMs();
    link_.RecorderStatus.LastRxTick.store(start, std::memory_order_relaxed);
    int shown = 0;
    for (;;) {
        const TransferState state = link_.transferState();
        if (state == TransferState::Announced || state == TransferState::Complete) {
            const std::int32_t expected = link_.RecorderStatus.ExpectedLength;
            if (state == TransferState::Announced)
                RecordingLength += std::int32_t(link_.TakeTransferBytes(
                    RecordingBuffer.data() + RecordingLength, std::uint32_t(expected - RecordingLength)));
            const int percent = std::min(100, int(std::lround(100.0 * RecordingLength / expected)));
            if (percent > shown) {
                shown = percent;
                small ? host_.smallProgressSet(percent) : host_.progressCurrent(percent);
            }
            if (RecordingLength == expected)
                return Transfer::Complete;
        } else if (state == TransferState::Refused || state == TransferState::Rejected) {
            return Transfer::Failed;
        }
        // Bytes that arrived before a drop are still taken above; once the
        // link is down nothing more can come.
        if (!link_.transportUp())
            return Transfer::Failed;
        const std::int64_t now = steadyTickMs();
        if (now - start >= limitMs || now - link_.RecorderStatus.LastRxTick.load(std::memory_order_relaxed) > Limits.silenceMs)
            return Transfer::Failed;
        pumpFor(5);
    }
}

// Only a whole recording of its kind's size with a valid date is taken.
bool DeviceOperations::recordingValid(QDateTime *stamp) const
{
    const auto head = ReadRecordingHead(RecordingBuffer.data(), RecordingLength);
    if (!head || RecordingLength != head->size)
        return false;
    if (stamp)
        *stamp = head->stamp;
    return true;
}

// What is left of a failed transfer would be read as replies: forget it and
// close the link; the next operation opens afresh.
void DeviceOperations::transferFailed()
{
    link_.ResetLinkInput();
    opener_.CloseAfterFailure();
    opener_.BtLinkUp = false;
    link_.RecorderStatus.Connected = 0;
    link_.LinkUp = false;
    WMLinkState();
}

int DeviceOperations::ReadDeviceDirectory()
{
    link_.DirMemo.clear();
    link_.DirLinesDropped = 0;
    link_.SendCommandByIndex(CmdDir, true);
    link_.pumpWhileUp([] { return false; }, link_.Waits.dirLine0Ms);
    if (link_.DirMemo.isEmpty())
        return 0;
    const int n = GetCsvInt(link_.DirMemo[0], 2);
    if (n < 0 || n > MaxDirectoryCount) {
        WriteDebugLog(QStringLiteral("directory refused: \"%1\"").arg(link_.DirMemo[0].left(60)), 0);
        return -1;
    }
    if (n > 0) {
        // Each line is due within a line's time: a recorder that falls
        // silent ends the wait, whatever count it announced.
        const int lineMs = link_.Waits.dirLineMs;
        link_.RecorderStatus.LastRxTick.store(steadyTickMs(), std::memory_order_relaxed);
        link_.pumpWhileUp(
            [this, n, lineMs] {
                return link_.DirMemo.size() >= qsizetype(n) + 1
                       || steadyTickMs() - link_.RecorderStatus.LastRxTick.load(std::memory_order_relaxed) > lineMs;
            },
            std::int64_t(n) * lineMs);
    }
    return n;
}

void DeviceOperations::GrabDataBtnClick()
{
    // Busy for the whole download: a real-time start asked for meanwhile
    // (GDT) would take the link in the middle of its waits.
    host_.setBusyCursor(true);
    Finally idle{[this] { host_.setBusyCursor(false); }};
    host_.setGdtTimer(false);
    host_.setGrabDataEnabled(false);
    if (!opener_.ConnectDevice()) {
        ShowMessageDlg(MessageTable[12], MsgDlgType::Error, mbOK);
        if (!opener_.NewProtocol)
            host_.setGrabDataEnabled(true);
        return;
    }
    if (ShowMessageDlg(MessageTable[132] + host_.selectedPatientListText(), MsgDlgType::Confirmation,
                       mbOK | mbCancel) != mrOk)
        return;
    if (ReadDeviceDirectory() >= 0)
        link_.pumpWhileUp([] { return false; }, Limits.afterDirMs);
    const QString line0 = link_.DirMemo.isEmpty() ? QStringLiteral("-") : link_.DirMemo[0];
    const int uid = GetCsvInt(line0, 1);
    const int n = GetCsvInt(line0, 2);
    if (uid < 0 || n < 0 || n > MaxDirectoryCount || link_.DirMemo.size() != qsizetype(n) + 1 ||
        link_.DirLinesDropped > 0) {
        ShowMessageDlg(MessageTable[34], MsgDlgType::Information, mbOK);
        host_.setGrabDataEnabled(true);
        return;
    }
    const qint32 patient = host_.selectedPatientCode();
    qint32 newest = -1;
    host_.progressShow(n);
    Finally closeProgress{[this] { host_.progressClose(); }};
    const int limit = UseBluetooth ? Limits.bluetoothMs : Limits.serialMs;
    const QStringList dir = link_.DirMemo;
    for (int i = 1; i <= n; ++i) {
        const QString field3 = GetCsvField(dir[i], 3);
        bool okHex = false;
        const std::uint32_t packed = field3.mid(2).toUInt(&okHex, 16);
        // A directory date that is no date does not decide: the recording's own does.
        const auto d = UnpackRecorderDateTime(okHex ? packed : 0);
        if (d && !dm_.QueryValue(QLatin1String(StoredSql), {patient, *d}).isEmpty()) {
            host_.progressOverall(i);
            continue;
        }
        const Transfer t = fetch(QStringLiteral("AT.GET ") + QString::number(uid) + QLatin1Char(',') + field3, limit, false);
        QDateTime stamp;
        if (t != Transfer::Complete || !recordingValid(&stamp)) {
            transferFailed();
            closeProgress.armed = false;
            host_.progressClose();
            ShowMessageDlg(MessageTable[9] + QStringLiteral("!!! (gdb)"), MsgDlgType::Error, mbOK);
            return;   // the button stays disabled, as after any broken transfer
        }
        if (dm_.QueryValue(QLatin1String(StoredSql), {patient, stamp}).isEmpty()) {
            const int kind = EkgTypeFromFlags(RecordingBuffer[0]);
            WriteScope w(dm_);
            QSqlQuery q = w.SetSql(QLatin1String(InsertEcgSql));
            SetParamInteger(q, QStringLiteral(":apatcode"), FieldType::Integer, patient);
            SetParamDateTime(q, QStringLiteral(":adate"), FieldType::DateTime, stamp);
            SetParamString(q, QStringLiteral(":aref"), FieldType::String, isReferenceKind(kind) ? "T" : "F");
            SetParamString(q, QStringLiteral(":apc"), FieldType::String, QStringLiteral("F"));
            SetParamBlob(q, QStringLiteral(":aekg"),
                         QByteArray(reinterpret_cast<const char *>(RecordingBuffer.data()), RecordingLength));
            SetParamNull(q, QStringLiteral(":akutyuid"), FieldType::Integer);
            SetParamNull(q, QStringLiteral(":akutyupatid"), FieldType::Integer);
            SetParamNull(q, QStringLiteral(":akutyudate"), FieldType::Integer);
            SetParamInteger(q, QStringLiteral(":aekgtype"), FieldType::Integer, kind);
            SetParamDateTime(q, QStringLiteral(":alm"), FieldType::DateTime, QDateTime::currentDateTime());
            newest = w.ExecReturningKey(q);
            w.Commit();
            LogParamFileRecording(host_.paramFilePath(), stamp);
        }
        host_.progressOverall(i);
    }
    closeProgress.armed = false;
    host_.progressClose();
    host_.reloadPatientList(patient);
    host_.disableDeviceButtons();
    if (newest < 0) {
        TimedMessageDlg(MessageTable[150], MsgDlgType::Information, mbOK, 0, GDTTimeOut);
    } else {
        if (host_.gdtMode())
            host_.setGdtAnswerDue();
        host_.openRecording(newest);
    }
    pumpFor(Limits.finalPauseMs);
    host_.clearStatusPanel0();
    host_.setGrabDataEnabled(true);
}

bool WriteDebugDump(const QString &folder, const QString &name, const QByteArray &bytes)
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

bool DeviceOperations::ReceiveRecording()
{
    host_.smallProgressShow();
    Finally closeSmall{[this] { host_.smallProgressClose(); }};
    RecorderState &s = link_.RecorderStatus;
    const auto streaming = s.Streaming, exercise = s.ExerciseStreaming;
    s.Streaming = 0;
    s.ExerciseStreaming = 0;
    WriteDebugLog(QStringLiteral("DWNLD start"), 0);
    const Transfer t = fetch(QStringLiteral("AT.GET"), Limits.serialMs, true);
    s.Streaming = streaming;
    s.ExerciseStreaming = exercise;
    if (t != Transfer::Complete || !recordingValid(nullptr)) {
        transferFailed();
        ShowMessageDlg(MessageTable[9] + QStringLiteral("!!! (len)"), MsgDlgType::Error, mbOK);
        return false;
    }
    if (DebugMode)
        WriteDebugDump(DebugDumpDir, QStringLiteral("ekg.dmp"),
                       QByteArray(reinterpret_cast<const char *>(RecordingBuffer.data()), RecordingLength));
    WriteDebugLog(QStringLiteral("DWNLD end"), 0);
    return true;
}

// ---------------------------------------------------------------- power and streaming

void DeviceOperations::SendPowerOff()
{
    link_.SendCommandByIndex(CmdOff, true);
    if (UseBluetooth) {
        opener_.BtLinkUp = false;
        link_.RecorderStatus.Connected = 0;
        link_.LinkUp = false;
        opener_.ShowDeviceStatus();
    }
}

void DeviceOperations::PowerOffDevice()
{
    if (!UseBluetooth && !opener_.ConnectDevice()) {
        ShowMessageDlg(MessageTable[9] + QStringLiteral("(0)"), MsgDlgType::Error, mbOK);
        return;
    }
    host_.setBusyCursor(true);
    link_.DeviceBusy = true;
    Finally idle{[this] {
        link_.DeviceBusy = false;
        host_.setBusyCursor(false);
    }};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !UseBluetooth && !opener_.ConnectDevice())
            break;
        SendPowerOff();
    }
}

void DeviceOperations::Kikapcsols1Click()
{
    host_.setGdtTimer(false);
    if (ShowMessageDlg(MessageTable[14], MsgDlgType::Confirmation, mbYes | mbNo) == mrYes)
        PowerOffDevice();
    else
        host_.setGdtTimer(true);
}

void DeviceOperations::StartStreaming()
{
    link_.SendCommandByIndex(CmdMonitorStart, true);
}

void DeviceOperations::StartExerciseStreaming()
{
    link_.SendCommandByIndex(CmdStressMonitorStart, true);
}

void DeviceOperations::StopStreaming()
{
    link_.SendCommandByIndex(CmdMonitorStop, !UseBluetooth && !link_.NewFW);
}

bool DeviceOperations::StartDeviceCollection()
{
    link_.SendCommandByIndex(CmdCollect, false);
    link_.CollectionSent = true;
    link_.CollectionStartTick = steadyTickMs();
    link_.AnalysisRunning = false;
    host_.collectionStarted(link_.RecorderStatus.Streaming != 0,
                            !link_.RecorderStatus.Streaming && link_.RecorderStatus.ExerciseStreaming);
    return true;
}

// ---------------------------------------------------------------- status

QString DeviceOperations::GetPatientHeader() const
{
    const QString h = host_.selectedPatientHeader().trimmed();
    return h.isEmpty() ? QString(64, QLatin1Char('0')) : h;
}

QString DeviceOperations::Sttusz2Text() const
{
    const RecorderState &s = link_.RecorderStatus;
    return QStringLiteral("%1 %2 %3 %4")
        .arg(s.VersionWord, 4, 16, QLatin1Char('0'))
        .arg(s.FirmwareVersion, 4, 16, QLatin1Char('0'))
        .arg(s.SerialNumber)
        .arg(s.DeviceState)
        .toUpper();
}

void DeviceOperations::Sttusz2Click()
{
    ShowMessageDlg(Sttusz2Text(), MsgDlgType::Error, mbOK);
}

void DeviceOperations::WMLinkState()
{
    opener_.ShowDeviceStatus();
    host_.stressLinkLost();
}

void DeviceOperations::WMAskPowerOff()
{
    if (ShowMessageDlg(MessageTable[14], MsgDlgType::Confirmation, mbYes | mbNo) == mrYes)
        PowerOffDevice();
}

void DeviceOperations::WMStartRealtime(int wParam)
{
    if (link_.DeviceBusy) {
        WriteDebugLog(QStringLiteral("real-time start refused: the recorder is busy"), 0);
        return;
    }
    host_.startRealtime(wParam == 1);
}

} // namespace sirmon
