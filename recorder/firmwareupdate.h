// The recorder's program replaced module by module over the older family's
// frames: the two block writers and the update run that chooses between
// them. Window-free: the update window is a FirmwareHost; boxes go through
// the dialog layer.
#pragma once
#include "core/messageid.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace sirmon {

// Every wait of the update and of the debug upload, in milliseconds. Tests
// shrink them.
struct FirmwareLimits {
    int smallAckDelayMs = 20;       // small block: pause before its acknowledgement is awaited
    int largeAckDelayMs = 40;       // large block: the same
    int largeAckMs = 250;           // large block: per try
    int smallAckMs = 1000;          // small block: per try
    int burnWaitMs = 8000;          // small writer: the identify after the burn, per attempt
    int largeIdentifyMs = 5000;     // large writer: the identify after the hand-over
    int largeSwitchPauseMs = 1000;  // large writer: after the last block, before the switch
    int blockResends = 8;           // resends of one block after its first send
    // The debug upload.
    int uploadAfterCloseMs = 1500;
    int uploadAfterOpenMs = 5000;
    int uploadAfterCommandMs = 2000;
    int uploadPieceMs = 1000;
    int uploadReopenMs = 3000;
};

// Result codes of a module write: a failure is the number of the message it
// shows (MessageId), except the two outcomes the update shows in its own way.
namespace FlashResult {
inline constexpr int Ok = int(MessageId::None);
inline constexpr int BadFile = int(MessageId::NotAProgramModule);
inline constexpr int ReadError = int(MessageId::FileLoadFailed);
inline constexpr int NotAcknowledged = int(MessageId::FileDownloadFailed);
inline constexpr int BurnFailed = int(MessageId::FlashProgrammingFailed);
inline constexpr int HandedOver = 127;   // the recorder shows the outcome on its display
inline constexpr int Stopped = 126;      // stopped between blocks by the user
} // namespace FlashResult

// The update was stopped by the user: its box and its last log line.
inline const QString FlashStoppedText = QStringLiteral("A frissítés leállítva!");

// Small blocks carry 16 bytes at a byte address from $6000: beyond 40,960
// bytes the 16-bit address would wrap onto low memory. Large blocks carry 64
// bytes at $6000 + block index: the same limit in blocks.
inline constexpr qint64 MaxSmallModule = 0x10000 - 0x6000;
inline constexpr qint64 MaxLargeModule = qint64(0x10000 - 0x6000) * 64;
inline constexpr int LargeBlockSize = 64;

// The update window as the update sees it.
class FirmwareHost {
public:
    virtual ~FirmwareHost() = default;
    // The log list: a line added (and selected), the last one bold or red.
    virtual void logAdd(const QString &line) {}
    virtual void logBoldLast() {}
    virtual void logRedLast() {}
    virtual void logClear() {}
    // Overall bar 0..100 x modules, current bar 0.
    virtual void barsStart(int modules) {}
    virtual void currentBarReset() {}
    // The percentage of the current module written (posted to the window).
    virtual void postProgress(int percent) {}
    virtual void setBusyCursor(bool busy) {}
};

class FirmwareUpdate {
public:
    FirmwareUpdate(LinkOpener &opener, FirmwareHost &host);

    // One module each; `progress` (may be empty) gets the percentage after
    // each block, and only with it the log lines are written.
    int writeModuleSmallBlocks(const QString &path, const std::function<void(int)> &progress);
    int writeModuleLargeBlocks(const QString &path, const std::function<void(int)> &progress);
    // The whole update over `modules`, in order; the result of the last module
    // written (0 when every module was burnt, 127 when handed over).
    int run(const QStringList &modules);

    // The user leaves during Run: no further block goes out and no module is
    // switched to, so the recorder stays in its loader as after a block it
    // never acknowledged. Run then ends with Stopped.
    void requestStop() { m_stopRequested = true; }
    bool isRunning() const { return m_running; }

    FirmwareLimits Limits;
    // Whether the large writer is used; unset: the recorder's protocol.
    std::function<bool()> largeBlocksChosen;

private:
    int runModules(const QStringList &modules);
    // The module sent and the loader left, or the result code that stopped it.
    int sendModule(const QString &path, int blockSize, qint64 maxSize, int ackDelayMs, int ackMs,
                   const std::function<void(int)> &progress);
    // The file whole, or the result code that refuses it.
    int readModule(const QString &path, int blockSize, qint64 maxSize, QByteArray *bytes) const;
    bool sendBlocks(const QByteArray &bytes, int blockSize, int ackDelayMs, int ackMs,
                    const std::function<void(int)> &progress);
    void switchToProgram();

    LinkOpener &m_opener;
    RecorderLink &m_link;
    FirmwareHost &m_host;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace sirmon
