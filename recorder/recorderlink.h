// The recorder link without windows: the command channel, the receive ring
// and its reply parser, the real-time packet decoder and the state they fill.
#pragma once
#include "recorder/inputring.h"
#include "recorder/legacyframe.h"
#include "recorder/legacyuserstate.h"
#include "recorder/linktransport.h"
#include "recorder/pendingcommands.h"
#include "recorder/receivering.h"
#include "recorder/recordereffects.h"
#include "recorder/recorderstatus.h"
#include "recorder/recorderwaits.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sirmon {

// The recording that "AT.GET" announced, as Download sees it.
enum class TransferState {
    Idle,       // nothing announced since the last AT.GET or reset
    Announced,  // expectedLength bytes follow in the ring: the download's
    Complete,   // the download took them all
    Refused,    // the recorder answered ERROR
    Rejected,   // the announced length was not 1..65536
};

// More recordings than any recorder holds: a directory that announces more
// (or a negative count) is refused as a failed directory read.
inline constexpr int MaxDirectoryCount = 10000;

class RecorderLink {
public:
    static constexpr int btReceiveSize = 4096;

    RecorderLink();
    RecorderLink(const RecorderLink &) = delete;
    RecorderLink &operator=(const RecorderLink &) = delete;

    // Collaborators. The program wires the real ones once; tests their own.
    void setTransport(LinkTransport *t) { m_transport = t; }
    void setEffects(RecorderWindowEffects *e);
    // Log lines go here instead of the debug log (tests). Called from the
    // delivering thread too, so it must be thread-safe.
    void setLogSink(std::function<void(int level, const QString &text)> sink) { m_logSink = std::move(sink); }
    // Posts one "bytes arrived" notice to the user-interface thread, which
    // answers it with serviceInput(). Called from the delivering thread.
    // Replacing or clearing it waits for a call that is running: once cleared,
    // the old notifier is never called again.
    void setNotifier(std::function<void()> notify);
    // Arms the link library's read into btReceiveBuffer again.
    void setRearm(std::function<void()> rearm) { m_rearm = std::move(rearm); }

    // --- Sending (user-interface thread) ---
    bool sendCommandByIndex(int index, bool queue);
    bool sendCommand(int index, const QString &text, bool queue);
    void stepMsgBuf();

    // --- Receiving ---
    // Serial path, user-interface thread: makes room by parsing, takes what
    // fits and parses. Returns the bytes taken; the rest stays with the caller.
    std::uint32_t appendToReceiveRing(const std::uint8_t *bytes, std::uint32_t count);
    // Bluetooth receive callback body, link worker thread. A delivery that
    // does not fit whole is held in btReceiveBuffer, unarmed, until the
    // user-interface thread has made room for it.
    void onBtReceive(const std::uint8_t *bytes, std::int32_t count);
    std::uint8_t *btReceiveBuffer() { return m_btBuffer.data(); }
    std::uint32_t heldDeliveryBytes() const { return m_held.load(std::memory_order_acquire); }
    // The answer to a notice: parses until no progress, moves a held delivery
    // into the ring once it fits (and re-arms the read), parses again.
    void serviceInput();

    // --- Parsing (user-interface thread) ---
    // One packet, header or line; true when it consumed bytes or ended a
    // command, i.e. when another call may make more progress.
    bool processBuffer();
    void parseUntilIdle();
    // The next reply line without its CR LF, or "" when none is complete.
    QString readLine();
    void resetRtpDecoder() { rtpLeadValues.fill(0); }
    // Forget all link input: at every (re)open, at the start of a link check
    // and after a failed transfer.
    void resetLinkInput();

    // --- Recording transfer, for Download ---
    TransferState transferState() const { return m_transfer; }
    std::int32_t transferRemaining() const { return m_transferRemaining; }
    // Moves up to `max` of the announced bytes out of the ring; parsing
    // resumes as soon as the last one is taken.
    std::uint32_t takeTransferBytes(std::uint8_t *dst, std::uint32_t max);

    // --- Device operations ---
    bool readDeviceUser(int slot, QString &text);
    // The transport is there and up (a dropped link is not).
    bool transportUp() const { return m_transport && m_transport->isUp(); }
    // The recorder path's waits: until `done` or `ms` (64-bit, clamped to
    // what a wait takes) have passed, ending at once when the link drops.
    // Returns the last value of `done`.
    bool pumpWhileUp(const std::function<bool()> &done, std::int64_t ms);

    // --- State (the program's one instance keeps these names) ---
    PendingCommandList pendingCommands;
    ReceiveRingBuffer receiveRing;
    RecorderState recorderStatus;
    std::array<std::int32_t, 8> rtpLeadValues{};
    InputRingBuffer inputRing;
    QStringList dirMemo;
    // Directory lines beyond the announced count, not kept: the directory
    // does not agree with itself.
    std::int64_t dirLinesDropped = 0;
    std::int64_t userDataTick = 0;     // -1 while a user slot is awaited
    std::int32_t btSerial = 0;
    bool realtimeDataSeen = false;
    std::int64_t lastRealtimeDataTick = 0;
    bool analysisRunning = false;
    // Real-time run state, user-interface thread: the user stopped the live
    // stream (its remaining blocks wait for the recorder's confirmation), a
    // recorder-side collection was started, and AT.MON2 went out at that tick.
    bool streamStopped = false;
    bool collectionActive = false;
    bool collectionSent = false;
    std::int64_t collectionStartTick = -1;

    // Inputs from the settings and from link open.
    bool newFirmware = false;
    bool linkUp = false;
    // Set while the program waits on the recorder (beside the hourglass);
    // windows test this rather than the cursor.
    bool deviceBusy = false;
    RecorderWaits waits;

    // --- The older family's frames (legacyframes.cpp), user-interface thread ---
    // Input of the older family: set by every frame sent, cleared by
    // sendCommand and resetLinkInput; a change drops what is held.
    bool legacyInput() const { return m_legacyInput; }
    void setLegacyInput(bool frames);
    // Runs instead of the reply parser when frame replies arrived (the main
    // window's 2027 handler); unset: decodeLegacyReply while 16 bytes are held.
    void setLegacyReplyHandler(std::function<void()> handler) { m_legacyHandler = std::move(handler); }
    bool sendLegacyFrame(quint8 cmd, const QByteArray &data);
    bool sendLegacyFrameRaw(const QByteArray &frame, quint8 cmd);
    bool sendLegacyCommandWait(int totalMs, int tryMs, quint8 cmd, const QByteArray &data);
    bool sendLegacyFrameRetry(int totalMs, int tryMs, const QByteArray &frame, quint8 cmd);
    // The one retry loop: `send` puts the frame out (false: refused, the
    // loop ends). True once a positive acknowledgement came.
    bool legacyRetry(const LegacyTries &tries, quint8 cmd, const std::function<bool()> &send);
    // One reply packet from legacyRing (16 bytes must be held).
    void decodeLegacyReply();
    // The read of command 235 starts anew.
    void resetLegacyRead() { legacyPacketCount = 0; }

    quint8 legacyPendingCmd = 0;
    std::int64_t legacySendTick = 0;
    bool legacyAckReceived = false;
    bool legacyAckOk = false;
    int legacyReplyType = 0;
    std::array<quint8, 8> legacyReplyData{};
    ::sirmon::LegacyUserState LegacyUserState;
    LegacyReplyRing legacyRing;
    QByteArray legacyOutBuffer;
    int legacyPacketCount = 0;
    std::array<quint8, LegacyReferenceSize> legacyReadBuffer{};
    LegacyLimits legacyLimit;

private:
    template <class F>
    void log(int level, F &&make) const
    {
        if (wantLog(level))
            writeLog(level, make());
    }
    bool wantLog(int level) const;
    void writeLog(int level, const QString &text) const;
    void logPiece(const std::uint8_t *bytes, std::uint32_t n) const;
    void logAppended(const std::uint8_t *bytes, const ReceiveRingBuffer::Appended &a) const;

    void processStep();
    void decodePacket();
    void handleReply(PendingEntry &e);
    bool discardLongLine();
    void moveHeldDelivery();
    void notifyArrival();

    LinkTransport *m_transport = nullptr;
    RecorderWindowEffects *m_effects;
    std::function<void(int, const QString &)> m_logSink;
    std::mutex m_notifyMutex;   // a notice and the notifier's change
    std::function<void()> m_notify;
    std::function<void()> m_rearm;

    std::array<std::uint8_t, btReceiveSize> m_btBuffer{};
    std::atomic<std::uint32_t> m_held{0};
    std::atomic<bool> m_noticePosted{false};

    bool m_discardingLine = false;
    std::uint64_t m_discardedBytes = 0;
    std::uint64_t m_pops = 0;
    std::uint32_t m_exercisePackets = 0;
    int m_dirEntriesLeft = 0;   // directory entries still to keep: the announced count
    TransferState m_transfer = TransferState::Idle;
    bool m_legacyInput = false;
    std::function<void()> m_legacyHandler;
    void takeLegacyInput();
    std::int32_t m_transferRemaining = 0;
};

// The program's one recorder link.
RecorderLink &recorderLink();

} // namespace sirmon
