// The older recorder family on the recorder link: frames out, reply packets
// in, acknowledgements matched against the one pending command.
#include "core/pumpwait.h"
#include "recorder/recorderlink.h"

#include <algorithm>

namespace sirmon {

void RecorderLink::setLegacyInput(bool frames)
{
    if (m_legacyInput == frames)
        return;
    m_legacyInput = frames;
    // What arrived under the other mode belongs to neither.
    ReceiveRing.drop(ReceiveRing.count());
    m_discardingLine = false;
    if (m_held.exchange(0, std::memory_order_acq_rel) != 0 && m_rearm)
        m_rearm();
    LegacyRing.clear();
    log(0, [frames] { return frames ? QStringLiteral("input: frames") : QStringLiteral("input: lines"); });
}

void RecorderLink::takeLegacyInput()
{
    while (ReceiveRing.count() > 0) {
        std::array<std::uint8_t, 512> chunk{};
        const std::uint32_t n = std::min<std::uint32_t>(ReceiveRing.count(), chunk.size());
        ReceiveRing.copyOut(chunk.data(), n);
        ReceiveRing.drop(n);
        LegacyRing.append(chunk.data(), int(n));
    }
    if (m_legacyHandler) {
        m_legacyHandler();
        return;
    }
    while (LegacyRing.count() > 15)
        DecodeLegacyReply();
}

bool RecorderLink::SendLegacyFrameRaw(const QByteArray &frame, quint8 cmd)
{
    if (frame.isEmpty() || (!LinkUp && cmd != LegacyCmd::Identify))
        return false;
    LegacyOutBuffer = frame;
    m_effects->legacyFrameSent(frame);
    setLegacyInput(true);
    // A stale or partial reply must never count as this frame's answer.
    LegacyRing.clear();
    LegacyPendingCmd = cmd;
    LegacySendTick = steadyTickMs();
    LegacyAckReceived = false;
    LegacyAckOk = false;
    LegacyReplyType = 0;
    LegacyReplyData[0] = 0;
    if (transportUp())
        m_transport->send(frame);
    log(1, [&] { return QStringLiteral("Frame ") + LegacyHex(frame); });
    return true;
}

bool RecorderLink::SendLegacyFrame(quint8 cmd, const QByteArray &data)
{
    return SendLegacyFrameRaw(LegacyFrame(cmd, data), cmd);
}

bool RecorderLink::LegacyRetry(const LegacyTries &tries, quint8 cmd, const std::function<bool()> &send)
{
    const bool wasBusy = DeviceBusy;
    DeviceBusy = true;
    const std::int64_t start = steadyTickMs();
    int sends = 0;
    bool ok = false;
    const bool needsLink = cmd != LegacyCmd::Identify;
    while ((tries.totalMs <= 0 || steadyTickMs() - start < tries.totalMs)
           && (tries.maxSends <= 0 || sends < tries.maxSends)) {
        if (needsLink && !LinkUp)
            break;
        LegacyPendingCmd = 0;
        if (!send())
            break;
        ++sends;
        if (tries.pauseMs > 0)
            pumpFor(tries.pauseMs);
        pumpUntil([&] { return LegacyAckReceived || (needsLink && !LinkUp); }, tries.tryMs);
        if (LegacyAckReceived && LegacyAckOk) {
            ok = true;
            break;
        }
    }
    DeviceBusy = wasBusy;
    // Its waiter gave up: the command is no longer pending.
    if (!ok && LegacyPendingCmd == cmd)
        LegacyPendingCmd = 0;
    return ok;
}

bool RecorderLink::SendLegacyCommandWait(int totalMs, int tryMs, quint8 cmd, const QByteArray &data)
{
    const QByteArray frame = LegacyFrame(cmd, data);
    return LegacyRetry({totalMs, tryMs, 0, 0}, cmd, [&] { return SendLegacyFrameRaw(frame, cmd); });
}

bool RecorderLink::SendLegacyFrameRetry(int totalMs, int tryMs, const QByteArray &frame, quint8 cmd)
{
    return LegacyRetry({totalMs, tryMs, 0, 0}, cmd, [&] { return SendLegacyFrameRaw(frame, cmd); });
}

void RecorderLink::DecodeLegacyReply()
{
    if (LegacyRing.count() < LegacyReplySize)
        return;
    std::array<quint8, LegacyReplySize> b{};
    LegacyRing.take(b.data(), LegacyReplySize);
    const LegacyReply r = UnpackLegacyReply(b.data());
    LegacyReplyType = r.type;
    LegacyReplyData = r.d;
    LegacyAckOk = false;
    log(1, [&] { return QStringLiteral("Reply ") + LegacyHex(QByteArray(reinterpret_cast<const char *>(b.data()), 16)); });
    if (r.isData()) {
        // Data answers only the memory read: to any other command (the
        // analysis above all) it is no answer and no reason to resend.
        if (LegacyPendingCmd == LegacyCmd::ReadMemory) {
            const int at = LegacyPacketCount * 8;
            if (at + 8 <= int(LegacyReadBuffer.size())) {
                std::copy(r.d.begin(), r.d.end(), LegacyReadBuffer.begin() + at);
                ++LegacyPacketCount;
            }
            LegacyAckReceived = LegacyAckOk = true;
        }
        return;
    }
    const quint8 d0 = r.d[0], d1 = r.d[1];
    const quint8 pending = LegacyPendingCmd;
    if (pending == LegacyCmd::ReadMemory) {
        // The recorder confirms a read with either code.
        if (d0 == LegacyCmd::Select232 || d0 == LegacyCmd::ReadMemory)
            LegacyAckReceived = LegacyAckOk = true;
        return;
    }
    if (pending == 0 || d0 != pending)
        return;
    switch (pending) {
    case LegacyCmd::SelectUser:
    case LegacyCmd::Verify:
    case LegacyCmd::AcceptReference:
        LegacyAckReceived = LegacyAckOk = true;
        m_effects->legacyStatusChanged();
        break;
    case LegacyCmd::Erase:
        LegacyAckReceived = true;
        LegacyAckOk = d1 == 0;
        m_effects->legacyStatusChanged();
        break;
    case LegacyCmd::Select232:
        LegacyAckReceived = LegacyAckOk = true;
        break;
    case LegacyCmd::WriteBlock:
    case LegacyCmd::DataFile:
        LegacyAckReceived = true;
        LegacyAckOk = d1 == 0;
        break;
    case LegacyCmd::Identify:
        LegacyAckReceived = LegacyAckOk = true;
        LinkUp = true;
        LegacyUserState.known = true;
        LegacyUserState.user1Mode = r.d[3];
        LegacyUserState.user1Count = r.d[4];
        LegacyUserState.user2Mode = r.d[5];
        LegacyUserState.user2Count = r.d[6];
        LegacyUserState.lastReply = QByteArray(reinterpret_cast<const char *>(r.d.data()), 8);
        break;
    case LegacyCmd::StartAnalysis:
        LegacyAckReceived = true;
        LegacyAckOk = d1 == 0;
        LegacyPendingCmd = 0;
        m_effects->legacyStatusChanged();
        m_effects->legacyAnalysisEnded(d1);
        break;
    default:
        break;
    }
}

} // namespace sirmon
