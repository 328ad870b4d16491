// The older recorder family on the recorder link: frames out, reply packets
// in, acknowledgements matched against the one pending command.
#include "core/pumpwait.h"
#include "recorder/recorderlink.h"

#include <algorithm>

namespace sirmon {

// Switches the reading of received bytes between frames and lines. Calling it with the current
// mode changes nothing, so bytes already received are kept.
void RecorderLink::setLegacyInput(bool frames)
{
    if (m_legacyInput == frames)
        return;
    m_legacyInput = frames;
    // What arrived under the other mode belongs to neither.
    receiveRing.drop(receiveRing.count());
    m_discardingLine = false;
    // Only when a nonzero count was held and a rearm callback is set does the callback run, so
    // reception can start again.
    if (m_held.exchange(0, std::memory_order_acq_rel) != 0 && m_rearm)
        m_rearm();
    // Also emptied, so that half a reply from before the switch is never decoded.
    legacyRing.clear();
    log(0, [frames] { return frames ? QStringLiteral("input: frames") : QStringLiteral("input: lines"); });
}

void RecorderLink::takeLegacyInput()
{
    while (receiveRing.count() > 0) {
        std::array<std::uint8_t, 512> chunk{};
        // Moves the bytes in pieces of at most 512; for example, 1300 bytes go over as 512, 512
        // and 276.
        const std::uint32_t n = std::min<std::uint32_t>(receiveRing.count(), chunk.size());
        receiveRing.copyOut(chunk.data(), n);
        receiveRing.drop(n);
        legacyRing.append(chunk.data(), int(n));
    }
    // A handler, when set, replaces the built-in decoding and is left the whole ring.
    if (m_legacyHandler) {
        m_legacyHandler();
        return;
    }
    // Decodes as long as at least 16 bytes wait; any shorter rest waits for more input.
    while (legacyRing.count() > 15)
        decodeLegacyReply();
}

bool RecorderLink::sendLegacyFrameRaw(const QByteArray &frame, quint8 cmd)
{
    // Identify is the one command allowed with the link down, because its reply is what brings the
    // link up.
    if (frame.isEmpty() || (!linkUp && cmd != LegacyCmd::Identify))
        return false;
    legacyOutBuffer = frame;
    m_effects->legacyFrameSent(frame);
    setLegacyInput(true);
    // A stale or partial reply must never count as this frame's answer.
    legacyRing.clear();
    legacyPendingCmd = cmd;
    legacySendTick = steadyTickMs();
    // The answer state is reset before anything goes out, so the waiter in legacyRetry sees only
    // replies to this frame.
    legacyAckReceived = false;
    legacyAckOk = false;
    legacyReplyType = 0;
    legacyReplyData[0] = 0;
    // With the transport down, the frame is still recorded and reported, and the call still
    // returns true.
    if (transportUp())
        m_transport->send(frame);
    log(1, [&] { return QStringLiteral("Frame ") + legacyHex(frame); });
    return true;
}

bool RecorderLink::sendLegacyFrame(quint8 cmd, const QByteArray &data)
{
    return sendLegacyFrameRaw(legacyFrame(cmd, data), cmd);
}

bool RecorderLink::legacyRetry(const LegacyTries &tries, quint8 cmd, const std::function<bool()> &send)
{
    // deviceBusy is restored to its earlier value, so a nested call keeps the outer caller's
    // state.
    const bool wasBusy = deviceBusy;
    deviceBusy = true;
    const std::int64_t start = steadyTickMs();
    int sends = 0;
    bool ok = false;
    const bool needsLink = cmd != LegacyCmd::Identify;
    // A limit of 0 or less means no limit. Example: totalMs 3000 with tryMs 1000 and silent
    // replies gives about three sends.
    while ((tries.totalMs <= 0 || steadyTickMs() - start < tries.totalMs)
           && (tries.maxSends <= 0 || sends < tries.maxSends)) {
        if (needsLink && !linkUp)
            break;
        // Cleared before each send; the send sets it again, and a refused send leaves it at 0.
        legacyPendingCmd = 0;
        if (!send())
            break;
        ++sends;
        if (tries.pauseMs > 0)
            pumpFor(tries.pauseMs);
        // Any answer, good or bad, ends the wait early; a bad answer leads to another send while
        // time and sends remain.
        pumpUntil([&] { return legacyAckReceived || (needsLink && !linkUp); }, tries.tryMs);
        if (legacyAckReceived && legacyAckOk) {
            ok = true;
            break;
        }
    }
    deviceBusy = wasBusy;
    // Its waiter gave up: the command is no longer pending.
    if (!ok && legacyPendingCmd == cmd)
        legacyPendingCmd = 0;
    return ok;
}

bool RecorderLink::sendLegacyCommandWait(int totalMs, int tryMs, quint8 cmd, const QByteArray &data)
{
    // Built once, so every retry sends the same bytes.
    const QByteArray frame = legacyFrame(cmd, data);
    return legacyRetry({totalMs, tryMs, 0, 0}, cmd, [&] { return sendLegacyFrameRaw(frame, cmd); });
}

bool RecorderLink::sendLegacyFrameRetry(int totalMs, int tryMs, const QByteArray &frame, quint8 cmd)
{
    return legacyRetry({totalMs, tryMs, 0, 0}, cmd, [&] { return sendLegacyFrameRaw(frame, cmd); });
}

void RecorderLink::decodeLegacyReply()
{
    if (legacyRing.count() < LegacyReplySize)
        return;
    std::array<quint8, LegacyReplySize> b{};
    legacyRing.take(b.data(), LegacyReplySize);
    const LegacyReply r = unpackLegacyReply(b.data());
    legacyReplyType = r.type;
    legacyReplyData = r.d;
    // Every reply starts out as a failure; only the cases below mark it good.
    legacyAckOk = false;
    log(1, [&] { return QStringLiteral("Reply ") + legacyHex(QByteArray(reinterpret_cast<const char *>(b.data()), 16)); });
    if (r.isData()) {
        // Data answers only the memory read: to any other command (the
        // analysis above all) it is no answer and no reason to resend.
        if (legacyPendingCmd == LegacyCmd::ReadMemory) {
            // Each data reply carries 8 bytes, placed by packet count. Example: with a 64-byte
            // buffer the eighth packet goes at 56, and a ninth at 64 is dropped but still
            // acknowledged.
            const int at = legacyPacketCount * 8;
            if (at + 8 <= int(legacyReadBuffer.size())) {
                std::copy(r.d.begin(), r.d.end(), legacyReadBuffer.begin() + at);
                ++legacyPacketCount;
            }
            legacyAckReceived = legacyAckOk = true;
        }
        return;
    }
    const quint8 d0 = r.d[0], d1 = r.d[1];
    const quint8 pending = legacyPendingCmd;
    if (pending == LegacyCmd::ReadMemory) {
        // The recorder confirms a read with either code.
        if (d0 == LegacyCmd::Select232 || d0 == LegacyCmd::ReadMemory)
            legacyAckReceived = legacyAckOk = true;
        return;
    }
    // For any other command the reply must repeat the pending command in its first byte; otherwise
    // it is ignored and the wait goes on.
    if (pending == 0 || d0 != pending)
        return;
    switch (pending) {
    case LegacyCmd::SelectUser:
    case LegacyCmd::Verify:
    case LegacyCmd::AcceptReference:
        legacyAckReceived = legacyAckOk = true;
        m_effects->legacyStatusChanged();
        break;
    case LegacyCmd::Erase:
        legacyAckReceived = true;
        // A nonzero second byte is a negative answer, and legacyRetry sends again.
        legacyAckOk = d1 == 0;
        m_effects->legacyStatusChanged();
        break;
    case LegacyCmd::Select232:
        legacyAckReceived = legacyAckOk = true;
        break;
    case LegacyCmd::WriteBlock:
    case LegacyCmd::DataFile:
        legacyAckReceived = true;
        legacyAckOk = d1 == 0;
        break;
    case LegacyCmd::Identify:
        legacyAckReceived = legacyAckOk = true;
        // This is what checkOpened waits for. Bytes 3 to 6 carry the two user slots.
        linkUp = true;
        LegacyUserState.known = true;
        LegacyUserState.user1Mode = r.d[3];
        LegacyUserState.user1Count = r.d[4];
        LegacyUserState.user2Mode = r.d[5];
        LegacyUserState.user2Count = r.d[6];
        LegacyUserState.lastReply = QByteArray(reinterpret_cast<const char *>(r.d.data()), 8);
        break;
    case LegacyCmd::StartAnalysis:
        legacyAckReceived = true;
        legacyAckOk = d1 == 0;
        // Nothing stays pending afterwards, so a repeated reply falls through the check above and
        // is ignored.
        legacyPendingCmd = 0;
        m_effects->legacyStatusChanged();
        m_effects->legacyAnalysisEnded(d1);
        break;
    default:
        break;
    }
}

} // namespace sirmon
