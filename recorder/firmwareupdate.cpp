#include "recorder/firmwareupdate.h"

#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/safefile.h"
#include "core/texttables.h"

#include <QFile>
#include <QFileInfo>

namespace sirmon {

FirmwareUpdate::FirmwareUpdate(LinkOpener &opener, FirmwareHost &host)
    : m_opener(opener), m_link(opener.link()), m_host(host)
{
}

int FirmwareUpdate::readModule(const QString &path, int blockSize, qint64 maxSize, QByteArray *bytes) const
{
    // A FIFO or device is not a module and is never waited on.
    if (!isRegularFile(path))
        return FlashResult::ReadError;
    QString why;
    if (!readRegularFile(path, maxSize, bytes, &why))
        return QFileInfo(path).size() > maxSize ? FlashResult::BadFile : FlashResult::ReadError;
    const qint64 size = bytes->size();
    // A remainder the writer cannot send would leave an incomplete program
    // in the recorder under a success message; an empty file is no module.
    if (size <= 0 || size % blockSize != 0)
        return FlashResult::BadFile;
    return FlashResult::Ok;
}

bool FirmwareUpdate::sendBlocks(const QByteArray &bytes, int blockSize, int ackDelayMs, int ackMs,
                                const std::function<void(int)> &progress)
{
    const int blocks = int(bytes.size() / blockSize);
    for (int i = 0; i < blocks; ++i) {
        if (m_stopRequested)
            return false;
        if (progress)
            progress((i + 1) * 100 / blocks);
        // Small blocks are addressed by byte, large ones by block index.
        const quint32 address = quint32(LegacyProgramAddress) + quint32(blockSize == LegacyBlockSize ? 16 * i : i);
        QByteArray data(1, 0);
        data.append(char(address & 0xFF));
        data.append(char(address >> 8));
        data.append(bytes.mid(qsizetype(i) * blockSize, blockSize));
        const QByteArray frame = legacyFrame(LegacyCmd::WriteBlock, data);
        if (!m_link.legacyRetry({0, ackMs, 1 + Limits.blockResends, ackDelayMs}, LegacyCmd::WriteBlock,
                               [&] { return m_link.sendLegacyFrameRaw(frame, LegacyCmd::WriteBlock); }))
            return false;
    }
    return true;
}

// The recorder leaves the link to burn: its identify reply brings it back.
void FirmwareUpdate::switchToProgram()
{
    m_link.linkUp = false;
    m_link.legacyPendingCmd = 0;
    m_opener.showDeviceStatus();
}

// Both writers: the module read and sent block by block, then the recorder
// told to leave its loader; the burn and hand-over differ after that.
int FirmwareUpdate::sendModule(const QString &path, int blockSize, qint64 maxSize, int ackDelayMs, int ackMs,
                               const std::function<void(int)> &progress)
{
    QByteArray bytes;
    if (const int r = readModule(path, blockSize, maxSize, &bytes); r != FlashResult::Ok)
        return r;
    if (!sendBlocks(bytes, blockSize, ackDelayMs, ackMs, progress))
        return m_stopRequested ? FlashResult::Stopped : FlashResult::NotAcknowledged;
    if (progress) {
        m_host.logBoldLast();
        m_host.logAdd(QLatin1Char(' ') + MessageTable[MessageId::ProgrammingStart]);
    }
    switchToProgram();
    return FlashResult::Ok;
}

int FirmwareUpdate::writeModuleSmallBlocks(const QString &path, const std::function<void(int)> &progress)
{
    if (const int r = sendModule(path, LegacyBlockSize, MaxSmallModule, Limits.smallAckDelayMs, Limits.smallAckMs,
                                 progress);
        r != FlashResult::Ok)
        return r;
    const bool log = bool(progress);
    const auto identified = [this] { return m_link.linkUp; };
    m_link.sendLegacyFrame(LegacyCmd::Identify, {});
    if (log) {
        m_host.logAdd(QStringLiteral(" <b>") + MessageTable[MessageId::SwitchingOffline] + QStringLiteral("</b>"));
        m_host.logAdd(QLatin1Char(' ') + MessageTable[MessageId::WaitingForBurnEnd]);
    }
    pumpUntil(identified, Limits.burnWaitMs);
    if (!m_link.linkUp) {
        if (log) {
            m_host.logRedLast();
            m_host.logAdd(QLatin1Char(' ') + MessageTable[MessageId::ProgrammingSecondAttempt]);
        }
        m_link.sendLegacyFrame(LegacyCmd::Identify, {});
        if (log)
            m_host.logAdd(QLatin1Char(' ') + MessageTable[MessageId::WaitingForBurnEnd]);
        pumpUntil(identified, Limits.burnWaitMs);
        if (!m_link.linkUp)
            return FlashResult::BurnFailed;
    }
    return int(legacyResultMessage(m_link.legacyReplyData[1]));
}

int FirmwareUpdate::writeModuleLargeBlocks(const QString &path, const std::function<void(int)> &progress)
{
    if (const int r = sendModule(path, LargeBlockSize, MaxLargeModule, Limits.largeAckDelayMs, Limits.largeAckMs,
                                 progress);
        r != FlashResult::Ok)
        return r;
    const bool log = bool(progress);
    pumpFor(Limits.largeSwitchPauseMs);
    if (log)
        m_host.logAdd(QStringLiteral(" <b>") + MessageTable[MessageId::SwitchingOffline] + QStringLiteral("</b>"));
    m_link.sendLegacyFrame(LegacyCmd::Identify, {});
    if (log)
        m_host.logAdd(QLatin1Char(' ') + MessageTable[MessageId::FileDownloadedCheckRecorder]);
    pumpUntil([this] { return m_link.linkUp; }, Limits.largeIdentifyMs);
    // A burn error the recorder does report must not hide behind "look at
    // the recorder"; anything else is left to its display.
    if (m_link.linkUp) {
        const quint8 d1 = m_link.legacyReplyData[1];
        if (d1 >= 0x90 && d1 <= 0x93)
            return int(legacyResultMessage(d1));
    }
    return FlashResult::HandedOver;
}

int FirmwareUpdate::run(const QStringList &modules)
{
    if (modules.isEmpty()) {
        showMessageDlg(MessageTable[MessageId::NoUpdateFileLoaded], DialogType::Error, DialogButton::Ok);
        return FlashResult::BadFile;
    }
    m_running = true;
    m_stopRequested = false;
    const int result = runModules(modules);
    m_running = false;
    return result;
}

int FirmwareUpdate::runModules(const QStringList &modules)
{
    m_host.logClear();
    m_host.barsStart(int(modules.size()));
    m_host.logAdd(MessageTable[MessageId::RecorderOnlineTest]);
    const bool wasBusy = m_link.deviceBusy;
    m_link.deviceBusy = true;
    // A recorder of the older family may have come up through its identify
    // reply alone: the link, not the text protocol's answer, decides.
    m_opener.connectDevice();
    if (!m_link.linkUp) {
        m_link.deviceBusy = wasBusy;
        showMessageDlg(QStringLiteral("Vistu OFFLINE!!!!"), DialogType::Error, DialogButton::Ok);
        m_host.logRedLast();
        return FlashResult::NotAcknowledged;
    }
    m_host.logBoldLast();
    m_host.setBusyCursor(true);
    const bool large = largeBlocksChosen ? largeBlocksChosen() : m_opener.newProtocol;
    const auto progress = [this](int percent) { m_host.postProgress(percent); };
    int result = FlashResult::Ok;
    bool handedOver = false;
    bool betweenModules = false;   // stopped with every module begun written whole
    for (const QString &path : modules) {
        if (m_stopRequested) {
            result = FlashResult::Stopped;
            betweenModules = true;
            break;
        }
        m_host.currentBarReset();
        m_host.logAdd(QStringLiteral("<b>") + MessageTable[MessageId::BurningModule] + QStringLiteral("</b>"));
        m_host.logAdd(QLatin1Char(' ') + MessageTable[MessageId::DownloadProgress] + QLatin1Char(' ') + QFileInfo(path).fileName());
        result = large ? writeModuleLargeBlocks(path, progress) : writeModuleSmallBlocks(path, progress);
        if (result == FlashResult::HandedOver) {
            // Handed over, not verified: the next module goes on.
            m_host.logBoldLast();
            handedOver = true;
            continue;
        }
        if (result != FlashResult::Ok) {
            m_host.logRedLast();
            break;
        }
        m_host.logBoldLast();
        m_host.logAdd(QStringLiteral("<b>") + MessageTable[MessageId::ModuleProgrammingOk] + QStringLiteral("</b>"));
    }
    // A module cut off midway leaves the recorder in its loader, or gone.
    if (result == FlashResult::NotAcknowledged || (result == FlashResult::Stopped && !betweenModules))
        m_opener.abandonLink();
    if (result == FlashResult::Ok && handedOver)
        result = FlashResult::HandedOver;
    m_link.deviceBusy = wasBusy;
    if (result == FlashResult::Ok) {
        showMessageDlg(MessageTable[MessageId::BurnSucceeded], DialogType::Information, DialogButton::Ok);
    } else if (result == FlashResult::HandedOver) {
        showMessageDlg(MessageTable[MessageId::FileDownloadedCheckRecorder], DialogType::Information, DialogButton::Ok);
    } else if (result == FlashResult::Stopped) {
        // The modules written before the stop stay written and logged as
        // such; only a module cut off midway failed.
        if (!betweenModules)
            m_host.logAdd(QStringLiteral("<c:red>") + MessageTable[MessageId::ModuleProgrammingFailed]);
        m_host.logAdd(QStringLiteral("<c:red>") + FlashStoppedText);
        showMessageDlg(FlashStoppedText, DialogType::Warning, DialogButton::Ok);
    } else {
        showMessageDlg(MessageTable[MessageId(result)], DialogType::Error, DialogButton::Ok);
        m_host.logAdd(QStringLiteral("<c:red>") + MessageTable[MessageId::ModuleProgrammingFailed]);
    }
    m_host.setBusyCursor(false);
    return result;
}

} // namespace sirmon
