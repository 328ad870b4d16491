/*
 * Carries out the older recorder family's operations for the main window: writing a reference
 * recording back, erasing, switching users, sending program and data files, starting the analysis
 * and reading memory. Each one talks through the RecorderLink's legacy commands, with time limits
 * from legacyLimit, and uses the LegacyHost for connecting, progress, status text and selections.
 * Results reach the user in message dialogs. Several operations first read the user slots with
 * readUsers, since bothUsersEmpty and the erase decisions depend on that fresh state.
 */
#include "mainwin/legacyoperations.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/deviceoperations.h"
#include "recorder/legacyuserstate.h"
#include "recorder/realtimeglobals.h"

#include <QFile>
#include <QSqlQuery>
#include <cmath>
#include <limits>

namespace sirmon {

namespace {

// Shows a table message, with an optional suffix, as an error dialog with an OK button.
void error(MessageId message, const QString &suffix = {})
{
    showMessageDlg(MessageTable[message] + suffix, DialogType::Error, DialogButton::Ok);
}
void info(const QString &text)
{
    showMessageDlg(text, DialogType::Information, DialogButton::Ok);
}
} // namespace

LegacyOperations::LegacyOperations(RecorderLink &link, LinkOpener &opener, Database &dm, LegacyHost &host)
    : m_link(link), m_opener(opener), m_database(dm), m_host(host)
{
}

bool LegacyOperations::setLegacyMode(int user)
{
    // User 2 is selected with the byte 3, any other user with 2.
    const LegacyLimits &l = m_link.legacyLimit;
    return m_link.sendLegacyCommandWait(l.selectUserTotalMs, l.selectUserTryMs, LegacyCmd::SelectUser,
                                       QByteArray(1, char(user == 2 ? 3 : 2)));
}

bool LegacyOperations::bothUsersEmpty() const
{
    const LegacyUserState &u = m_link.LegacyUserState;
    // A state not yet read counts as not empty.
    return u.known && u.user1Mode == EmptyUserSlot && u.user2Mode == EmptyUserSlot;
}

bool LegacyOperations::readUsers()
{
    const LegacyLimits &l = m_link.legacyLimit;
    return m_link.sendLegacyCommandWait(l.identifyTotalMs, l.identifyTryMs, LegacyCmd::Identify, {});
}

std::optional<MessageId> LegacyOperations::verifyReference(const QByteArray &reference)
{
    const LegacyLimits &l = m_link.legacyLimit;
    if (!m_link.sendLegacyCommandWait(l.verifyTotalMs, l.verifyTryMs, LegacyCmd::Verify, legacyVerifyData(reference)))
        return std::nullopt;
    // The verdict is the reply's second byte turned into a message; None means the recorder
    // confirmed the reference.
    return legacyResultMessage(m_link.legacyReplyData[1]);
}

bool LegacyOperations::writeBlocks(quint32 address, const QByteArray &bytes,
                                   const std::function<void(int)> &progress, bool log)
{
    const LegacyLimits &l = m_link.legacyLimit;
    // Only whole blocks are sent; both callers check the size before calling.
    const int blocks = int(bytes.size() / LegacyBlockSize);
    for (int i = 0; i < blocks; ++i) {
        const auto frame = legacyBlockFrame(address + quint32(LegacyBlockSize * i), bytes.mid(LegacyBlockSize * i, 16));
        if (!frame)
            return false;
        // With logging on, every 16th block index is written to the debug output.
        if (log && i % 16 == 0)
            m_host.debugLine(QString::number(i));
        int sends = 0;
        // The lambda counts its calls so that only a resend, never the first send, is logged.
        const bool ok = m_link.legacyRetry({0, l.blockAckMs, 1 + l.blockResends, log ? l.blockAckDelayMs : 0},
                                          LegacyCmd::WriteBlock, [&] {
                                              if (sends++ > 0 && log)
                                                  m_host.debugLine(QStringLiteral("resend block:") + QString::number(i));
                                              return m_link.sendLegacyFrameRaw(*frame, LegacyCmd::WriteBlock);
                                          });
        if (!ok)
            return false;
        if (progress)
            progress(i);
    }
    return true;
}

bool LegacyOperations::uploadReference(const QByteArray &reference)
{
    if (reference.size() != LegacyReferenceSize)
        return false;
    const LegacyLimits &l = m_link.legacyLimit;
    m_host.smallProgressShow(MessageTable[MessageId::WritingBackReference]);
    const bool written = writeBlocks(LegacyReferenceAddress, reference, [this](int i) {
        // Progress is (i + 1) / 5.12 rounded: block 255 gives 50 and block 511 gives 100.
        m_host.smallProgressSet(int(std::lrint((i + 1) / 5.12)));
    }, false);
    if (!written) {
        m_host.smallProgressClose();
        error(MessageId::ConnectionError);
        return false;
    }
    pumpFor(l.beforeVerifyMs);
    std::optional<MessageId> verdict = verifyReference(reference);
    if (!verdict) {
        // The recorder may have taken the reference and restarted before it
        // answered: once it identifies itself again it is asked once more.
        // Nothing but its own confirmation counts as written.
        pumpFor(l.beforeReconnectMs);
        if (!m_host.connectDevice() || !readUsers()) {
            m_host.smallProgressClose();
            error(MessageId::ReferenceDownloadFailed);
            return false;
        }
        if (bothUsersEmpty()) {
            m_host.smallProgressClose();
            error(MessageId::SwitchOnAndCheckReference);
            return false;
        }
        verdict = verifyReference(reference);
    }
    m_host.smallProgressClose();
    // A verdict still missing after the second question shows as a failed download; any other
    // message but None is shown as it is.
    if (verdict != MessageId::None) {
        error(verdict.value_or(MessageId::ReferenceDownloadFailed));
        return false;
    }
    info(MessageTable[MessageId::ReferenceDownloaded]);
    return true;
}

LegacyOperations::RefCheck LegacyOperations::readReference(qint32 code, QByteArray *reference)
{
    // The 'F' default makes a null flag read as not a reference.
    QSqlQuery q = m_database.openSql(QStringLiteral("select coalesce(referencia,'F') referencia, ekg from ecg where code = ?"),
                              {code});
    // The flag must read T in any letter case; a missing row or any other value means no
    // reference.
    if (!q.isValid() || q.value(0).toString().trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) != 0)
        return RefCheck::NotReference;
    const QByteArray ekg = q.value(1).toByteArray();
    // Reading past a short recording would send whatever follows it.
    if (ekg.size() < LegacyReferenceSize)
        return RefCheck::NotReference;
    // The first two bytes are zeroed only in the copy that goes to the recorder.
    if (reference) {
        *reference = ekg.left(LegacyReferenceSize);
        (*reference)[0] = 0;
        (*reference)[1] = 0;
    }
    return RefCheck::Ok;
}

bool LegacyOperations::writeBackReference()
{
    const QList<qint32> recs = m_host.selectedRecordingCodes();
    // Without a patient or a recording this returns false with no message;
    // loadRecordingAsReference checks this case itself before it calls here.
    if (m_host.selectedPatientCode() <= 0 || recs.isEmpty())
        return false;
    if (recs.size() > 1) {
        error(MessageId::TooManyRecordsMax1);
        return false;
    }
    QByteArray reference;
    if (readReference(recs.first(), &reference) != RefCheck::Ok) {
        error(MessageId::SelectedNotReference);
        return false;
    }
    return uploadReference(reference);
}

void LegacyOperations::loadRecordingAsReference()
{
    const QList<qint32> recs = m_host.selectedRecordingCodes();
    if (m_host.selectedPatientCode() <= 0 || recs.isEmpty()) {
        error(MessageId::ChooseReference);
        return;
    }
    if (recs.size() > 1) {
        error(MessageId::TooManyRecordsMax1);
        return;
    }
    if (readReference(recs.first(), nullptr) != RefCheck::Ok) {
        error(MessageId::SelectedNotReference);
        return;
    }
    if (!m_host.connectDevice()) {
        error(MessageId::ConnectionError);
        return;
    }
    const LegacyLimits &l = m_link.legacyLimit;
    pumpFor(l.afterConnectMs);
    // The question and the erase go by what the recorder holds now.
    if (!readUsers()) {
        error(MessageId::ConnectionError);
        return;
    }
    if (!bothUsersEmpty()) {
        const LegacyUserState &u = m_link.LegacyUserState;
        const int type = m_opener.deviceType;
        bool overwrite = true;
        // For device types 3, 4, 6 and 7 with only user 1 in use, the user may keep its
        // recordings: Yes goes on without erasing, No erases, and Cancel or closing the dialog
        // stops.
        if ((type == 3 || type == 4 || type == 6 || type == 7) && u.user1Mode != EmptyUserSlot
            && u.user2Mode == EmptyUserSlot) {
            const int r = showMessageDlg(MessageTable[MessageId::RecorderNotEmptySecondUser], DialogType::Confirmation, DialogButton::Yes | DialogButton::No | DialogButton::Cancel);
            if (r == DialogResult::Cancel || r == DialogResult::None)
                return;
            overwrite = r == DialogResult::No;
        } else if (showMessageDlg(MessageTable[MessageId::RecorderNotEmptyOverwrite], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes) {
            return;
        }
        if (overwrite) {
            m_host.setStatusText(MessageTable[MessageId::ErasingRecorder]);
            // After an erase, user 1 is selected again before the reference is written.
            if (!m_link.sendLegacyCommandWait(l.eraseTotalMs, l.eraseTryMs, LegacyCmd::Erase, {})) {
                m_host.setStatusText({});
                error(MessageId::EraseRecorderFailed);
                return;
            }
            if (!setLegacyMode(1)) {
                m_host.setStatusText({});
                error(MessageId::ConnectionError);
                return;
            }
        }
    }
    m_host.setStatusText(MessageTable[MessageId::WritingBackReference]);
    writeBackReference();
    m_host.setStatusText({});
    // The recorder is powered off whether or not writing the reference succeeded.
    m_host.powerOffDevice();
}

void LegacyOperations::swapOldReferenceBack()
{
    // Without a selected patient (the realtime button off) nothing is sent to the recorder.
    if (!m_host.realtimeButtonEnabled()) {
        error(MessageId::NoPatientSelected);
        return;
    }
    if (showMessageDlg(MessageTable[MessageId::SwitchOnAndGoOnlineReady], DialogType::Confirmation, DialogButton::Ok | DialogButton::Cancel) != DialogResult::Ok)
        return;
    // A state never read in this connection would pass for an unused
    // recorder and its recordings would be erased.
    if (!m_host.connectDevice() || !readUsers()) {
        error(MessageId::RecorderConnectionLost);
        return;
    }
    const int count = m_link.LegacyUserState.user1Count;
    // Only user 1's count is consulted: an empty slot goes straight on, a count of 0 has the
    // recorder erased and user 1 selected first, and any other count stops.
    if (count != EmptyUserSlot && count != 0) {
        error(MessageId::RecorderNotEmptyPlayBack);
        return;
    }
    if (count == 0) {
        const LegacyLimits &l = m_link.legacyLimit;
        if (!m_link.sendLegacyCommandWait(l.eraseLongTotalMs, l.eraseLongTryMs, LegacyCmd::Erase, {})) {
            error(MessageId::EraseRecorderFailed);
            return;
        }
        if (!setLegacyMode(1)) {
            error(MessageId::RecorderConnectionLost);
            return;
        }
    }
    // The type switch is pressed and realtime started only once the erase steps have passed.
    m_host.pressTypeSwitch();
    m_host.startRealtime();
}

void LegacyOperations::eraseRecorder()
{
    if (!m_host.connectDevice() || !readUsers()) {
        error(MessageId::RecorderConnectionLost);
        return;
    }
    if (bothUsersEmpty()) {
        error(MessageId::RecorderEmpty);
        return;
    }
    if (showMessageDlg(MessageTable[MessageId::ConfirmEraseRecorder], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
        return;
    // The recorder is connected again after the dialog, which may have waited on the user, before
    // user 1 is selected and the long erase runs.
    m_host.connectDevice();
    setLegacyMode(1);
    const LegacyLimits &l = m_link.legacyLimit;
    if (m_link.sendLegacyCommandWait(l.eraseLongTotalMs, l.eraseLongTryMs, LegacyCmd::Erase, {}))
        info(MessageTable[MessageId::RecordsDeleted]);
    else
        error(MessageId::DeleteRecordsFailed);
}

void LegacyOperations::acceptReference()
{
    // The patient header arrives as hex text; only a decoded 32-byte header is sent, and anything
    // else is reported as not accepted without asking the recorder.
    const QByteArray header = QByteArray::fromHex(m_host.patientHeader().toLatin1());
    const LegacyLimits &l = m_link.legacyLimit;
    if (header.size() == 32
        && m_link.sendLegacyCommandWait(l.acceptTotalMs, l.acceptTryMs, LegacyCmd::AcceptReference, header))
        info(QStringLiteral("Referencia elfogadva"));
    else
        showMessageDlg(QStringLiteral("Referencia NINCS elfogadva"), DialogType::Error, DialogButton::Ok);
}

void LegacyOperations::startAnalysis()
{
    if (!m_link.linkUp) {
        error(MessageId::RecorderConnectionLost);
        return;
    }
    const LegacyLimits &l = m_link.legacyLimit;
    m_link.sendLegacyFrame(LegacyCmd::StartAnalysis, {});
    pumpFor(l.afterAnalysisStartMs);
    info(QStringLiteral("Analyzis started!"));
    const bool wasBusy = m_link.deviceBusy;
    // The earlier busy flag is put back whatever the outcome.
    m_link.deviceBusy = true;
    const bool answered = pumpUntil([this] { return m_link.legacyAckReceived; }, l.analysisMs);
    m_link.deviceBusy = wasBusy;
    // Given up: nothing is pending any more.
    if (!answered && m_link.legacyPendingCmd == LegacyCmd::StartAnalysis)
        m_link.legacyPendingCmd = 0;
    info(answered ? QStringLiteral("End of analyzis, got answer")
                  : QStringLiteral("End of analyzis, NO ANSWER within 30 sec"));
}

void LegacyOperations::readRecorderMemory()
{
    const LegacyLimits &l = m_link.legacyLimit;
    const QString failed = QStringLiteral(" (d21)");
    const bool wasBusy = m_link.deviceBusy;
    m_link.deviceBusy = true;
    // done restores the busy flag on every exit and, on failure, shows the connection error with "
    // (d21)".
    const auto done = [&](bool ok) {
        m_link.deviceBusy = wasBusy;
        if (!ok)
            error(MessageId::ConnectionError, failed);
    };
    // A command still waiting for its acknowledgement must be answered within pendingAckMs before
    // the read starts.
    if (m_link.legacyPendingCmd != 0
        && !pumpUntil([this] { return m_link.legacyAckReceived; }, l.pendingAckMs)) {
        done(false);
        return;
    }
    m_link.resetLegacyRead();
    constexpr int Rounds = LegacyReferenceSize / 256;
    for (int round = 0; round < Rounds; ++round) {
        // Each round waits for 32 more packets than the last: round 0 for 32, round 1 for 64, and
        // so on.
        const int want = 32 * (round + 1);
        // A round that comes short leaves a partial memory: never a recording.
        if (!m_link.sendLegacyFrame(LegacyCmd::ReadMemory, QByteArray(1, 0))
            || !pumpUntil([&] { return m_link.legacyPacketCount >= want; }, l.memoryRoundMs)) {
            done(false);
            return;
        }
    }
    done(true);
    const QByteArray bytes(reinterpret_cast<const char *>(m_link.legacyReadBuffer.data()), LegacyReferenceSize);
    if (DebugMode)
        writeDebugDump(debugDumpDir, QStringLiteral("ekg.tmp"), bytes);
    m_host.openOlderFamilyViewer(bytes);
}

void LegacyOperations::sendProgramFile()
{
    if (!m_link.linkUp) {
        error(MessageId::RecorderConnectionLost);
        return;
    }
    // An empty path ends the operation without a message.
    const QString path = m_host.chooseProgramFile();
    if (path.isEmpty())
        return;
    const bool dbg = m_host.debugChecked();
    const auto log = [&](const QString &t) {
        if (dbg)
            m_host.debugLine(t);
    };
    log(QStringLiteral("open file"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error(MessageId::BadProgramFile);
        return;
    }
    log(QStringLiteral("read it"));
    // Beyond 40,960 bytes the blocks' 16-bit addresses would wrap into low
    // memory, whatever the recorder's protocol.
    const QByteArray program = f.read(maxProgramFile + 1);
    f.close();
    log(QStringLiteral("file close ") + QString::number(program.size()));
    // Reading one byte more than allowed makes an oversized file fail here instead of being cut to
    // the limit; an empty file or a size that is no multiple of the block size fails too.
    if (program.isEmpty() || program.size() % LegacyBlockSize != 0 || program.size() > maxProgramFile) {
        error(MessageId::BadProgramFile);
        return;
    }
    if (!writeBlocks(LegacyProgramAddress, program, {}, dbg)) {
        info(QStringLiteral("Error - exiting"));
        return;
    }
    log(QStringLiteral("File downloaded"));
    // The link is marked down with nothing pending, the status shown and an identify request sent,
    // so the following steps of sendProgramAndAnalyse, which test linkUp, run only once something
    // sets it again.
    m_link.linkUp = false;
    m_link.legacyPendingCmd = 0;
    m_opener.showDeviceStatus();
    m_link.sendLegacyFrame(LegacyCmd::Identify, {});
}

void LegacyOperations::sendProgramAndAnalyse()
{
    m_host.testConnection();
    // Each step runs only while linkUp holds; a successful sendProgramFile clears it.
    if (m_link.linkUp)
        sendProgramFile();
    if (m_link.linkUp)
        startAnalysis();
    if (m_link.linkUp)
        readRecorderMemory();
}

bool LegacyOperations::sendDataFile(const QByteArray &file)
{
    const LegacyLimits &l = m_link.legacyLimit;
    constexpr int FrameLines = 2;
    for (qsizetype base = 0; base < file.size(); base += dataFileChunk) {
        QByteArray chunk = file.mid(base, dataFileChunk);
        const int lines = int((chunk.size() + 15) / 16);
        chunk.append(QByteArray(lines * 16 - chunk.size(), 0));
        for (int line = 0; line < lines; line += FrameLines) {
            const int n = std::min(FrameLines, lines - line);
            const bool first = line == 0, last = line + n >= lines;
            const quint8 kind = first && last ? 5 : first ? 2 : last ? 4 : 3;
            const QByteArray frame = legacyDataFileFrame(quint8(legacyDataFileSizeFlag(n) | kind), quint8(line + 1),
                                                         chunk.mid(line * 16, n * 16));
            // Frames before the last are sent without waiting; only each chunk's last frame goes
            // through legacyRetry, and its failure ends the whole upload.
            if (!last) {
                if (!m_link.sendLegacyFrameRaw(frame, LegacyCmd::DataFile))
                    return false;
                continue;
            }
            if (!m_link.legacyRetry({0, l.lastFrameRepeatMs, 1 + l.lastFrameRepeats, 0}, LegacyCmd::DataFile,
                                   [&] { return m_link.sendLegacyFrameRaw(frame, LegacyCmd::DataFile); })) {
                info(QStringLiteral("nincs utso blokkra valasz"));
                return false;
            }
        }
    }
    return true;
}

void LegacyOperations::uploadDataFile()
{
    if (!m_opener.newProtocol) {
        info(QStringLiteral("Ez nem egy online Vistu2!"));
        return;
    }
    const QString path = m_host.chooseDataFile();
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        info(QStringLiteral("Ures file"));
        return;
    }
    // The opening frame announces the size in 32 bits: a larger file would
    // be announced as a wrong, smaller one.
    if (f.size() > qint64(std::numeric_limits<quint32>::max())) {
        info(QStringLiteral("Tul nagy file"));
        return;
    }
    const QByteArray file = f.readAll();
    f.close();
    if (file.isEmpty()) {
        info(QStringLiteral("Ures file"));
        return;
    }
    const LegacyLimits &l = m_link.legacyLimit;
    // The opening frame announces the full file size before any chunk is sent.
    if (!m_link.sendLegacyFrameRetry(l.dataFileOpenTotalMs, l.dataFileOpenTryMs,
                                    legacyDataFileOpening(quint32(file.size())), LegacyCmd::DataFile)) {
        info(QStringLiteral("Error initializing download!"));
        return;
    }
    if (sendDataFile(file))
        info(QStringLiteral("Data file sent"));
}

bool LegacyOperations::typeSwitchClicked(bool down)
{
    // TypeSwitchChosen is set on every click; the result is true when the switch is down or the
    // device type is 2 or 4.
    TypeSwitchChosen = true;
    const int type = m_opener.deviceType;
    return down || type == 2 || type == 4;
}

} // namespace sirmon
