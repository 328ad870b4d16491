// The consuming side of the recorder link: reply lines matched against the
// oldest pending command, and real-time packets decoded into frames.
#include "core/textutil.h"
#include "recorder/commandtable.h"
#include "recorder/productword.h"
#include "recorder/recorderlink.h"
#include "recorder/samplexpansion.h"

#include <QByteArray>
#include <algorithm>
#include <limits>

namespace sirmon {

namespace {
constexpr std::uint32_t MaxLineBytes = 100;   // a line and its CR LF
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t LF = 10;

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}
} // namespace

bool RecorderLink::processBuffer()
{
    // The announced recording's bytes belong to the download.
    if (m_transfer == TransferState::Announced)
        return false;
    // Frame replies carry no sync byte: all of it is theirs.
    if (m_legacyInput) {
        takeLegacyInput();
        return false;
    }
    const std::uint64_t consumed = receiveRing.consumedTotal();
    const std::uint64_t pops = m_pops;
    processStep();
    // Call again whenever something happened: complete data must never wait
    // for a further delivery that may not come.
    return receiveRing.consumedTotal() != consumed || m_pops != pops;
}

void RecorderLink::processStep()
{
    const std::uint32_t held = receiveRing.count();
    if (held < 2)
        return;
    RecorderState &st = recorderStatus;
    const bool streaming = st.streaming || st.exerciseStreaming;
    const std::uint8_t head = receiveRing.peek(0);
    if (streaming && head == 0) {
        if (held < 3)
            return;   // the header's last byte is still on its way
        log(1, [] { return QStringLiteral(" PB header"); });
        receiveRing.drop(3);
        resetRtpDecoder();
        return;
    }
    if (streaming && (head & 0x80)) {
        log(2, [&] {
            return QStringLiteral(" PB RTP: %1 %2").arg(held).arg(pendingCommands.count());
        });
        if (held >= 9)
            decodePacket();
        return;
    }
    if (pendingCommands.count() == 0) {
        // Nobody asked: a late reply or one to an unqueued command.
        const QString line = readLine();
        if (!line.isEmpty())
            log(0, [&] { return QStringLiteral(" PB unsolicited: \"") + line + QLatin1Char('"'); });
        return;
    }
    handleReply(pendingCommands.oldest());
}

void RecorderLink::decodePacket()
{
    RecorderState &st = recorderStatus;
    std::int32_t frame[InputRingBuffer::frameValues];
    const std::uint8_t status = receiveRing.peek(0);
    frame[0] = status;
    for (int k = 0; k < 8; ++k) {
        // A long run of extreme codes would overflow a plain sum: it stops at
        // the 32-bit limits, which no real lead reaches.
        const std::int64_t sum = std::int64_t(rtpLeadValues[k]) + SampleExpansionTable[receiveRing.peek(std::uint32_t(k) + 1)];
        rtpLeadValues[k] = std::int32_t(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
        frame[k + 1] = rtpLeadValues[k];
    }
    receiveRing.drop(9);
    const int mark = newFirmware ? (status & 3) : 0;

    if (st.streaming) {
        if (inputRing.count > InputRingBuffer::dropAbove) {
            log(0, [] { return QStringLiteral(" processbuffer: RTP dropped"); });
            m_effects->showPacketDropped();
        } else {
            inputRing.appendFrame(frame);
            realtimeDataSeen = true;
            lastRealtimeDataTick = steadyTickMs();
        }
        if (inputRing.count > 224 && m_effects->realtimeWindowExists())
            m_effects->postToRealtimeWindow(AppEvent::EcgData);
        switch (mark) {
        case 1:
            st.eventMark = 1;
            break;
        case 2:
            st.streaming = st.exerciseStreaming = 0;
            resetRtpDecoder();
            st.stopMark = 1;
            // The stream ends with this frame: what waits is the whole run.
            m_effects->normalizeRecording();
            break;
        case 3:
            if (m_effects->realtimeWindowExists())
                m_effects->postToRealtimeWindow(AppEvent::AnalysisStart);
            st.streaming = st.exerciseStreaming = 0;
            resetRtpDecoder();
            st.stopMark = 1;
            st.eventMark = 0;
            m_effects->normalizeRecording();
            break;
        }
        return;
    }

    if (++m_exercisePackets % 100 == 0)
        m_effects->advanceStressGauge();
    if (inputRing.count > InputRingBuffer::dropAbove) {
        log(0, [] { return QStringLiteral(" processbuffer: RTP dropped terh"); });
        m_effects->showPacketDropped();
    } else {
        if (m_effects->rawDumpChecked())
            m_effects->appendRawDump(frame);
        inputRing.appendFrame(frame);
        // The stress window's start and its end-of-collection rule read these.
        realtimeDataSeen = true;
        lastRealtimeDataTick = steadyTickMs();
    }
    if (inputRing.count > 4724 && m_effects->stressWindowExists())
        m_effects->postToStressWindow(AppEvent::EcgData);
    switch (mark) {
    case 1:
        st.eventMark = 1;
        break;
    case 2:
        if (st.streaming) {
            m_effects->normalizeRecording();
            st.streaming = 0;
        }
        st.exerciseStreaming = 0;
        resetRtpDecoder();
        st.stopMark = 1;
        break;
    case 3:
        analysisRunning = true;
        m_effects->stressAnalysisStarted();
        st.deviceState = 0;
        st.stopMark = 1;
        st.eventMark = 0;
        break;
    }
}

void RecorderLink::handleReply(PendingEntry &e)
{
    const int index = e.index;
    log(1, [&] {
        return QStringLiteral(" PB lastmsg %1,state: %2,ptr:%3")
            .arg(index & 0x7F)
            .arg(e.phase)
            .arg(pendingCommands.count());
    });
    switch (index) {
    case CmdStatus: case CmdMonitorStart: case CmdMonitorStop: case CmdOff: case CmdUserData:
    case CmdGet: case CmdDir: case CmdStressMonitorStart: case CmdSetUser:
        break;
    default:
        return;   // its sender reads the reply itself
    }
    const QString line = readLine();
    if (line.isEmpty())
        return;
    const QLatin1String OK("OK");
    RecorderState &st = recorderStatus;

    // ERROR ends the command whatever it has seen so far; left pending, it
    // would take every later reply as its own.
    if (line == QLatin1String("ERROR")) {
        if (index == CmdGet)
            m_transfer = TransferState::Refused;
        if (index == CmdUserData)
            userDataTick = 0;
        stepMsgBuf();
        return;
    }
    const std::string_view cmd = CommandTable[std::size_t(index)];
    const QLatin1String echo(cmd.data(), qsizetype(cmd.size()));

    switch (index) {
    case CmdStatus:
        if (e.phase == 0) {
            if (line == echo)
                return;
            if (line.left(7) == QLatin1Char('"') + QLatin1String(ProductWord) + QLatin1Char('"')) {
                e.phase = 1;
                st.versionWord = getCsvInt(line, 2);
                st.firmwareVersion = getCsvInt(line, 3);
                st.serialNumber = getCsvInt(line, 4);
                st.deviceState = getCsvInt(line, 5);
                st.userSlot = getCsvInt(line, 6);
                st.modelCode = getCsvInt(line, 8);
                btSerial = st.serialNumber;
            }
            return;
        }
        if (line == OK) {
            st.connected = 1;
            stepMsgBuf();
        }
        return;

    case CmdMonitorStart:
    case CmdStressMonitorStart:
        e.phase = 1;
        if (line == OK) {
            resetRtpDecoder();
            if (index == CmdMonitorStart)
                st.streaming = 1;
            else
                st.exerciseStreaming = 1;
            st.stopMark = st.eventMark = 0;
            stepMsgBuf();
        }
        return;

    case CmdMonitorStop:
        e.phase = 1;
        if (line == OK) {
            if (st.streaming) {
                m_effects->normalizeRecording();
                st.streaming = 0;
            }
            st.exerciseStreaming = 0;
            resetRtpDecoder();
            stepMsgBuf();
        }
        return;

    case CmdOff:
        if (e.phase == 0) {
            e.phase = 1;
            return;
        }
        if (line == OK) {
            st.streaming = 0;
            st.connected = 0;
            stepMsgBuf();
        }
        return;

    case CmdUserData:
        if (e.phase == 0) {
            if (line.startsWith(echo))
                return;
            st.userData = line;
            e.phase = 1;
            return;
        }
        if (line == OK) {
            userDataTick = steadyTickMs();
            stepMsgBuf();
        }
        return;

    case CmdGet:
        if (e.phase == 0) {
            if (line.startsWith(echo) || line.left(7) != QLatin1String("SENDING"))
                return;
            // Exactly 8 hex digits after "SENDING,0x"; a length the recording
            // buffer cannot hold is refused here rather than overflowing it.
            const QString digits = line.mid(10, 8);
            bool ok = digits.size() == 8 && std::all_of(digits.begin(), digits.end(), isHexDigit);
            const std::uint32_t len = ok ? digits.toUInt(&ok, 16) : 0;
            if (ok && len >= 1 && len <= 65536) {
                st.expectedLength = std::int32_t(len);
                m_transfer = TransferState::Announced;
                m_transferRemaining = std::int32_t(len);
            } else {
                st.expectedLength = -1;
                m_transfer = TransferState::Rejected;
                log(0, [&] { return QStringLiteral("Transfer rejected: \"") + line + QLatin1Char('"'); });
            }
            stepMsgBuf();
            return;
        }
        stepMsgBuf();
        return;

    case CmdDir:
        if (e.phase == 0) {
            if (line == echo)
                return;
            if (line.contains(QLatin1Char(','))) {
                dirMemo.append(line);
                e.phase = 1;
                // No more entries are kept than the count announces, and none
                // for a count out of range (refused by the download).
                const int n = getCsvInt(line, 2);
                m_dirEntriesLeft = n >= 0 && n <= MaxDirectoryCount ? n : 0;
            } else {
                stepMsgBuf();
            }
            return;
        }
        if (line == OK)
            stepMsgBuf();
        else if (getCsvField(line, 5).size() >= 4) {
            if (m_dirEntriesLeft > 0) {
                dirMemo.append(line);
                --m_dirEntriesLeft;
            } else {
                ++dirLinesDropped;
            }
        }
        return;

    case CmdSetUser:
        e.phase = 1;
        if (line == OK)
            stepMsgBuf();
        return;
    }
}

QString RecorderLink::readLine()
{
    ReceiveRingBuffer &r = receiveRing;
    log(0, [&] { return QStringLiteral("Read1line ") + QString::number(r.count() ? r.peek(0) : 0); });
    QString line;
    for (;;) {
        if (m_discardingLine && !discardLongLine())
            break;
        std::uint32_t held = r.count();
        while (held >= 9 && (r.peek(0) & 0x80)) {
            r.drop(9);
            held -= 9;
            log(3, [] { return QStringLiteral("readoneline drop rtp"); });
        }
        if (held >= 3 && r.peek(0) == 0 && r.peek(1) == 0xFF && r.peek(2) == 0xFF) {
            r.drop(3);
            log(3, [] { return QStringLiteral("readoneline drop rtpHeader"); });
            break;
        }
        // A packet not yet whole: its bytes may hold CR LF, so wait for the rest.
        if (held > 0 && (r.peek(0) & 0x80))
            break;
        const std::uint32_t scan = std::min(held, MaxLineBytes);
        std::uint32_t cr = scan;
        for (std::uint32_t i = 0; i + 1 < scan; ++i) {
            if (r.peek(i) == CR && r.peek(i + 1) == LF) {
                cr = i;
                break;
            }
        }
        if (cr < scan) {
            QByteArray bytes(qsizetype(cr), Qt::Uninitialized);
            r.copyOut(reinterpret_cast<std::uint8_t *>(bytes.data()), cr);
            r.drop(cr + 2);
            if (cr == 0)
                continue;   // empty line
            line = QString::fromLatin1(bytes);
            break;
        }
        if (held < MaxLineBytes)
            break;   // the rest of the line is on its way
        // No line end within reach: without this the line would block every
        // later reply. Drop it through its CR LF, however late that comes.
        log(0, [] { return QStringLiteral("Read1line: line over 98 characters, dropping it"); });
        m_discardingLine = true;
        m_discardedBytes = 0;
    }
    log(0, [&] { return QStringLiteral("Read1line:\"") + line + QLatin1Char('"'); });
    return line;
}

// True once the long line's CR LF has gone too.
bool RecorderLink::discardLongLine()
{
    ReceiveRingBuffer &r = receiveRing;
    const std::uint32_t held = r.count();
    for (std::uint32_t i = 0; i + 1 < held; ++i) {
        if (r.peek(i) == CR && r.peek(i + 1) == LF) {
            r.drop(i + 2);
            m_discardedBytes += i + 2;
            m_discardingLine = false;
            log(0, [&] {
                return QStringLiteral("Read1line: dropped %1 bytes of an overlong line").arg(m_discardedBytes);
            });
            return true;
        }
    }
    // Keep a final CR: its LF may come with the next delivery.
    const std::uint32_t keep = (held > 0 && r.peek(held - 1) == CR) ? 1 : 0;
    r.drop(held - keep);
    m_discardedBytes += held - keep;
    return false;
}

} // namespace sirmon
