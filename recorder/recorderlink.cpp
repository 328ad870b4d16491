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
RecorderWindowEffects &noEffects()
{
    static RecorderWindowEffects none;
    return none;
}
} // namespace

RecorderLink::RecorderLink() : effects_(&noEffects()) {}

RecorderLink &recorderLink()
{
    static RecorderLink link;
    return link;
}

void RecorderLink::setEffects(RecorderWindowEffects *e)
{
    effects_ = e ? e : &noEffects();
}

bool RecorderLink::wantLog(int level) const
{
    return level <= LogLevel && (logSink_ || LogOpen.load(std::memory_order_relaxed));
}

void RecorderLink::writeLog(int level, const QString &text) const
{
    if (logSink_)
        logSink_(level, text);
    else
        WriteDebugLog(text, level);
}

// ---------------------------------------------------------------- sending

bool RecorderLink::SendCommandByIndex(int index, bool queue)
{
    const std::string_view text = CommandTable.at(std::size_t(index));
    return SendCommand(index, QString::fromLatin1(text.data(), qsizetype(text.size())), queue);
}

bool RecorderLink::SendCommand(int index, const QString &text, bool queue)
{
    log(0, [&] { return QStringLiteral("Send ") + text; });
    setLegacyInput(false);
    // Also refuses unqueued sends: their replies would land on a full list.
    if (PendingCommands.full()) {
        log(0, [] { return QStringLiteral("Send failed (maxmsgcnt)"); });
        return false;
    }
    if (!transport_ || !transport_->isUp()) {
        RecorderStatus.Connected = 0;
        log(0, [] { return QStringLiteral("Not connected"); });
        return false;
    }
    if (queue) {
        PendingCommands.push(index);
        if (index == CmdGet) {
            transfer_ = TransferState::Idle;
            transferRemaining_ = 0;
        }
    }
    transport_->send(text.toLatin1() + "\r\n");
    return true;
}

void RecorderLink::StepMsgBuf()
{
    PendingCommands.step();
    ++pops_;
    log(0, [&] { return QStringLiteral("StepMsgBuf:") + QString::number(PendingCommands.count()); });
}

// ---------------------------------------------------------------- receiving

void RecorderLink::logAppended(const std::uint8_t *bytes, const ReceiveRingBuffer::Appended &a) const
{
    if (a.firstPiece < a.taken)
        log(0, [&] { return QStringLiteral(" Circle : ") + QString::number(a.firstPiece); });
    if (wantLog(3)) {
        if (a.firstPiece > 0)
            writeLog(3, TraceBytes(bytes, a.firstPiece));
        if (a.taken > a.firstPiece)
            writeLog(3, TraceBytes(bytes + a.firstPiece, a.taken - a.firstPiece));
    }
}

void RecorderLink::setNotifier(std::function<void()> notify)
{
    std::function<void()> old;
    {
        std::lock_guard lock(notifyMutex_);
        old = std::exchange(notify_, std::move(notify));
    }
    // A new notifier must hear of bytes that arrived unannounced meanwhile.
    noticePosted_.store(false, std::memory_order_release);
}

void RecorderLink::notifyArrival()
{
    if (noticePosted_.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard lock(notifyMutex_);
    if (notify_)
        notify_();
}

std::uint32_t RecorderLink::AppendToReceiveRing(const std::uint8_t *bytes, std::uint32_t count)
{
    if (count == 0)
        return 0;
    if (ReceiveRing.freeSpace() == 0) {
        parseUntilIdle();
        if (ReceiveRing.freeSpace() == 0)
            return 0;   // the bytes wait in the port
        log(0, [] { return QStringLiteral(" dataavail: buffree=0"); });
    }
    const auto a = ReceiveRing.append(bytes, count);
    logAppended(bytes, a);
    RecorderStatus.LastRxTick.store(steadyTickMs(), std::memory_order_relaxed);
    parseUntilIdle();
    return a.taken;
}

void RecorderLink::OnBtReceive(const std::uint8_t *bytes, std::int32_t count)
{
    if (count <= 0) {
        if (rearm_)
            rearm_();
        return;
    }
    const auto n = std::uint32_t(count);
    RecorderStatus.LastRxTick.store(steadyTickMs(), std::memory_order_relaxed);
    if (ReceiveRing.freeSpace() >= n) {
        const auto a = ReceiveRing.append(bytes, n);
        logAppended(bytes, a);
        notifyArrival();
        if (rearm_)
            rearm_();
        return;
    }
    // No room: keep the delivery, unarmed, so that nothing received is lost;
    // the user-interface thread takes it over once the parser made room.
    const std::uint32_t keep = std::min<std::uint32_t>(n, BtReceiveSize);
    if (bytes != btBuffer_.data())
        std::memmove(btBuffer_.data(), bytes, keep);
    log(0, [] { return QStringLiteral("bt buffer full"); });
    held_.store(keep, std::memory_order_release);
    notifyArrival();
}

void RecorderLink::moveHeldDelivery()
{
    const std::uint32_t n = held_.load(std::memory_order_acquire);
    const auto a = ReceiveRing.append(btBuffer_.data(), n);
    logAppended(btBuffer_.data(), a);
    held_.store(0, std::memory_order_release);
    if (rearm_)
        rearm_();
}

void RecorderLink::serviceInput()
{
    noticePosted_.store(false, std::memory_order_release);
    for (;;) {
        parseUntilIdle();
        const std::uint32_t h = held_.load(std::memory_order_acquire);
        if (h == 0 || ReceiveRing.freeSpace() < h)
            break;
        moveHeldDelivery();
    }
}

void RecorderLink::parseUntilIdle()
{
    while (ProcessBuffer()) {
    }
}

void RecorderLink::ResetLinkInput()
{
    ReceiveRing.drop(ReceiveRing.count());
    discardingLine_ = false;
    if (held_.exchange(0, std::memory_order_acq_rel) != 0 && rearm_)
        rearm_();
    PendingCommands.clear();
    legacyInput_ = false;
    LegacyRing.clear();
    transfer_ = TransferState::Idle;
    transferRemaining_ = 0;
    ResetRtpDecoder();
    log(0, [] { return QStringLiteral("ResetLinkInput"); });
}

std::uint32_t RecorderLink::TakeTransferBytes(std::uint8_t *dst, std::uint32_t max)
{
    if (transfer_ != TransferState::Announced)
        return 0;
    const std::uint32_t n = std::min({max, std::uint32_t(transferRemaining_), ReceiveRing.count()});
    ReceiveRing.copyOut(dst, n);
    ReceiveRing.drop(n);
    transferRemaining_ -= std::int32_t(n);
    if (transferRemaining_ == 0)
        transfer_ = TransferState::Complete;
    serviceInput();
    return n;
}

// ---------------------------------------------------------------- device operations

bool RecorderLink::ReadDeviceUser(int slot, QString &text)
{
    if (!LinkUp)
        return false;
    DeviceBusy = true;
    effects_->setBusyCursor(true);
    UserDataTick = -1;
    const bool sent = SendCommand(CmdUserData, QStringLiteral("AT.UDATA") + QString::number(slot), true);
    if (sent)
        pumpWhileUp([this] { return UserDataTick != -1; }, Waits.userDataMs);
    // A time-out or an ERROR is a failure, not an empty slot.
    const bool ok = sent && UserDataTick > 0;
    if (ok)
        text = RecorderStatus.UserData;
    effects_->setBusyCursor(false);
    DeviceBusy = false;
    return ok;
}

bool RecorderLink::pumpWhileUp(const std::function<bool()> &done, std::int64_t ms)
{
    pumpUntil([&] { return done() || !transportUp(); }, timerMs(ms));
    return done();
}

} // namespace sirmon
