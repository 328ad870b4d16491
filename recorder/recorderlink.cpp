/*
 * Joins the command channel, the receive ring and the parser. sendCommand refuses when the pending
 * list is full or the transport is down, queues the index when asked, and writes the text with CR
 * LF. Input has two ways in. The serial path appends and parses at once on the user-interface
 * thread. The Bluetooth path appends on the worker thread and posts at most one notice; a delivery
 * that does not fit is held, unarmed, in m_btBuffer until serviceInput makes room for it. Window
 * effects default to a do-nothing object, so m_effects is never null.
 */
#include "recorder/recorderlink.h"

#include "core/debuglog.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "recorder/commandtable.h"
#include "recorder/tracebytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace sirmon {

namespace {
// Every method here is the base class's empty body, which gives the link effects that do nothing
// until the program wires real ones.
RecorderWindowEffects &noEffects()
{
    static RecorderWindowEffects none;
    return none;
}
} // namespace

RecorderLink::RecorderLink() : m_effects(&noEffects()) {}

RecorderLink &recorderLink()
{
    static RecorderLink link;
    return link;
}

void RecorderLink::setEffects(RecorderWindowEffects *e)
{
    // Passing null puts the do-nothing effects back instead of leaving m_effects null.
    m_effects = e ? e : &noEffects();
}

bool RecorderLink::wantLog(int level) const
{
    // A line is built only when its level is within LogLevel and there is somewhere to write it: a
    // sink, or an open debug log.
    return level <= LogLevel && (m_logSink || LogOpen.load(std::memory_order_relaxed));
}

void RecorderLink::writeLog(int level, const QString &text) const
{
    if (m_logSink)
        m_logSink(level, text);
    else
        writeDebugLog(text, level);
}

// ---------------------------------------------------------------- sending

bool RecorderLink::sendCommandByIndex(int index, bool queue)
{
    const std::string_view text = CommandTable.at(std::size_t(index));
    return sendCommand(index, QString::fromLatin1(text.data(), qsizetype(text.size())), queue);
}

bool RecorderLink::sendCommand(int index, const QString &text, bool queue)
{
    log(0, [&] { return QStringLiteral("Send ") + text; });
    // Any text command switches input back to reply lines; per the header, that change drops held
    // frame input.
    setLegacyInput(false);
    // Also refuses unqueued sends: their replies would land on a full list.
    if (pendingCommands.full()) {
        log(0, [] { return QStringLiteral("Send failed (maxmsgcnt)"); });
        return false;
    }
    if (!m_transport || !m_transport->isUp()) {
        recorderStatus.connected = 0;
        log(0, [] { return QStringLiteral("Not connected"); });
        return false;
    }
    // Only queued sends occupy the pending list. A queued AT.GET clears the transfer state, so the
    // download waits for a fresh announcement.
    if (queue) {
        pendingCommands.push(index);
        if (index == CmdGet) {
            m_transfer = TransferState::Idle;
            m_transferRemaining = 0;
        }
    }
    m_transport->send(text.toLatin1() + "\r\n");
    return true;
}

void RecorderLink::stepMsgBuf()
{
    pendingCommands.step();
    ++m_pops;
    log(0, [&] { return QStringLiteral("StepMsgBuf:") + QString::number(pendingCommands.count()); });
}

// ---------------------------------------------------------------- receiving

void RecorderLink::logAppended(const std::uint8_t *bytes, const ReceiveRingBuffer::Appended &a) const
{
    // A first piece shorter than the whole means the copy wrapped past the ring's end. Level 3
    // then traces the bytes in the same two pieces.
    if (a.firstPiece < a.taken)
        log(0, [&] { return QStringLiteral(" Circle : ") + QString::number(a.firstPiece); });
    if (wantLog(3)) {
        if (a.firstPiece > 0)
            writeLog(3, traceBytes(bytes, a.firstPiece));
        if (a.taken > a.firstPiece)
            writeLog(3, traceBytes(bytes + a.firstPiece, a.taken - a.firstPiece));
    }
}

void RecorderLink::setNotifier(std::function<void()> notify)
{
    // The old notifier is moved out under the lock and destroyed only after the lock is released.
    std::function<void()> old;
    {
        std::lock_guard lock(m_notifyMutex);
        old = std::exchange(m_notify, std::move(notify));
    }
    // A new notifier must hear of bytes that arrived unannounced meanwhile.
    m_noticePosted.store(false, std::memory_order_release);
}

void RecorderLink::notifyArrival()
{
    // If a notice is already outstanding, none is posted. serviceInput or setNotifier clears the
    // flag, so a burst of deliveries yields one notice.
    if (m_noticePosted.exchange(true, std::memory_order_acq_rel))
        return;
    // Holding the mutex makes setNotifier wait for a call that is running.
    std::lock_guard lock(m_notifyMutex);
    if (m_notify)
        m_notify();
}

std::uint32_t RecorderLink::appendToReceiveRing(const std::uint8_t *bytes, std::uint32_t count)
{
    if (count == 0)
        return 0;
    // With the ring full, parsing is tried first to free space. If it is still full, 0 is returned
    // and the caller keeps every byte.
    if (receiveRing.freeSpace() == 0) {
        parseUntilIdle();
        if (receiveRing.freeSpace() == 0)
            return 0;   // the bytes wait in the port
        log(0, [] { return QStringLiteral(" dataavail: buffree=0"); });
    }
    const auto a = receiveRing.append(bytes, count);
    logAppended(bytes, a);
    recorderStatus.lastRxTick.store(steadyTickMs(), std::memory_order_relaxed);
    parseUntilIdle();
    return a.taken;
}

void RecorderLink::onBtReceive(const std::uint8_t *bytes, std::int32_t count)
{
    // A delivery without bytes only re-arms the read.
    if (count <= 0) {
        if (m_rearm)
            m_rearm();
        return;
    }
    const auto n = std::uint32_t(count);
    recorderStatus.lastRxTick.store(steadyTickMs(), std::memory_order_relaxed);
    if (receiveRing.freeSpace() >= n) {
        const auto a = receiveRing.append(bytes, n);
        logAppended(bytes, a);
        notifyArrival();
        if (m_rearm)
            m_rearm();
        return;
    }
    // No room: keep the delivery, unarmed, so that nothing received is lost;
    // the user-interface thread takes it over once the parser made room.
    const std::uint32_t keep = std::min<std::uint32_t>(n, btReceiveSize);
    if (bytes != m_btBuffer.data())
        std::memmove(m_btBuffer.data(), bytes, keep);
    log(0, [] { return QStringLiteral("bt buffer full"); });
    // The release store publishes the copied bytes before the user-interface thread sees the count
    // through its acquire load.
    m_held.store(keep, std::memory_order_release);
    notifyArrival();
}

void RecorderLink::moveHeldDelivery()
{
    const std::uint32_t n = m_held.load(std::memory_order_acquire);
    // serviceInput calls this only when the free space is at least the held count, so the append
    // takes it all.
    const auto a = receiveRing.append(m_btBuffer.data(), n);
    logAppended(m_btBuffer.data(), a);
    m_held.store(0, std::memory_order_release);
    if (m_rearm)
        m_rearm();
}

void RecorderLink::serviceInput()
{
    // The flag is cleared before parsing, so a delivery that arrives meanwhile posts a new notice.
    m_noticePosted.store(false, std::memory_order_release);
    for (;;) {
        parseUntilIdle();
        const std::uint32_t h = m_held.load(std::memory_order_acquire);
        if (h == 0 || receiveRing.freeSpace() < h)
            break;
        moveHeldDelivery();
    }
}

void RecorderLink::parseUntilIdle()
{
    while (processBuffer()) {
    }
}

void RecorderLink::resetLinkInput()
{
    receiveRing.drop(receiveRing.count());
    m_discardingLine = false;
    // A held delivery is thrown away and its read re-armed, or the Bluetooth input would stay
    // stopped.
    if (m_held.exchange(0, std::memory_order_acq_rel) != 0 && m_rearm)
        m_rearm();
    pendingCommands.clear();
    m_legacyInput = false;
    legacyRing.clear();
    m_transfer = TransferState::Idle;
    m_transferRemaining = 0;
    resetRtpDecoder();
    log(0, [] { return QStringLiteral("ResetLinkInput"); });
}

std::uint32_t RecorderLink::takeTransferBytes(std::uint8_t *dst, std::uint32_t max)
{
    if (m_transfer != TransferState::Announced)
        return 0;
    // Example: max 4096, 1000 remaining and 600 in the ring move 600 bytes and leave 400. At zero
    // the transfer is Complete, and serviceInput resumes parsing what follows.
    const std::uint32_t n = std::min({max, std::uint32_t(m_transferRemaining), receiveRing.count()});
    receiveRing.copyOut(dst, n);
    receiveRing.drop(n);
    m_transferRemaining -= std::int32_t(n);
    if (m_transferRemaining == 0)
        m_transfer = TransferState::Complete;
    serviceInput();
    return n;
}

// ---------------------------------------------------------------- device operations

bool RecorderLink::readDeviceUser(int slot, QString &text)
{
    if (!linkUp)
        return false;
    deviceBusy = true;
    m_effects->setBusyCursor(true);
    // -1 marks the slot as awaited. The wait ends when the reply handler changes it; only a
    // positive value counts as success.
    userDataTick = -1;
    const bool sent = sendCommand(CmdUserData, QStringLiteral("AT.UDATA") + QString::number(slot), true);
    if (sent)
        pumpWhileUp([this] { return userDataTick != -1; }, waits.userDataMs);
    // A time-out or an ERROR is a failure, not an empty slot.
    const bool ok = sent && userDataTick > 0;
    if (ok)
        text = recorderStatus.userData;
    m_effects->setBusyCursor(false);
    deviceBusy = false;
    return ok;
}

bool RecorderLink::pumpWhileUp(const std::function<bool()> &done, std::int64_t ms)
{
    // The wait also ends when the transport drops. done() is read once more, so a reply that came
    // with the drop still counts.
    pumpUntil([&] { return done() || !transportUp(); }, timerMs(ms));
    return done();
}

} // namespace sirmon
