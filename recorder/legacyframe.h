// The older recorder family's binary frames and reply packets, and the limits
// of the waits on them. Pure functions: no link, no state.
#pragma once
#include "core/messageid.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>

namespace sirmon {

// Command codes of the older family.
namespace LegacyCmd {
inline constexpr quint8 DataFile = 28;          // own frame form
inline constexpr quint8 SelectUser = 227;       // [2] user 1, [3] user 2
inline constexpr quint8 Erase = 228;
inline constexpr quint8 Verify = 230;           // [sum low, sum high]
inline constexpr quint8 AcceptReference = 231;  // the 32-byte patient header
inline constexpr quint8 Select232 = 232;
inline constexpr quint8 WriteBlock = 233;       // [0, address low, high, 16 bytes]
inline constexpr quint8 Identify = 234;
inline constexpr quint8 ReadMemory = 235;       // [0]
inline constexpr quint8 StartAnalysis = 236;
} // namespace LegacyCmd

inline constexpr int LegacyReplySize = 16;
inline constexpr int LegacyBlockSize = 16;
inline constexpr int LegacyReferenceSize = 8192;
inline constexpr quint32 LegacyReferenceAddress = 0xC000;
inline constexpr quint32 LegacyProgramAddress = 0x6000;
inline constexpr quint8 LegacyResultSuccess = 0x9F;

// AA 55 cmd n data cs, cs = -(cmd + n + sum of data) mod 256. At most 255
// data bytes: longer data gives an empty frame.
QByteArray legacyFrame(quint8 cmd, const QByteArray &data);
// Command 233: one block of at most 16 bytes at `address`. An address above
// $FFFF has no 16-bit form: nothing (never a truncated address).
std::optional<QByteArray> legacyBlockFrame(quint32 address, const QByteArray &block);
// Command 230's data: the 16-bit two's complement of the byte sum, low first.
QByteArray legacyVerifyData(const QByteArray &bytes);

// The data-file transfer's frames: 2A 1C flags idx data cs, cs over the bytes
// from the 1C through the last data byte.
QByteArray legacyDataFileFrame(quint8 flags, quint8 index, const QByteArray &data);
// The opening frame: flags 1, index 0, the size most significant first.
QByteArray legacyDataFileOpening(quint32 size);
// The size flag of a data frame of `lines` 16-byte lines (1, 2, 4 or 8); 0 otherwise.
quint8 legacyDataFileSizeFlag(int lines);

// One reply packet: type = (b0 >> 4) & $C (8: data packet), eight data bytes
// d_k = (b_{2k+1} << 4 | b_{2k} & $F) & $FF.
struct LegacyReply
{
    int type = 0;
    std::array<quint8, 8> d{};
    bool isData() const { return type == 8; }
};
LegacyReply unpackLegacyReply(const quint8 *b16);

// A command 230 or burn result: None for success, else the message to show
// (FlashProgrammingFailed for any code it does not know).
MessageId legacyResultMessage(quint8 code);

// "AA 55 E3 ...": the bytes as upper-case hex pairs.
QString legacyHex(const QByteArray &bytes);

// The reply bytes of the older family, as they arrived (user-interface thread).
class LegacyReplyRing
{
public:
    static constexpr int Size = 4096;
    int count() const { return m_count; }
    int head() const { return m_head; }
    // Takes what fits; the rest is dropped (a reply never outgrows the ring
    // while it is read 16 bytes at a time).
    void append(const quint8 *bytes, int n)
    {
        for (int i = 0; i < n && m_count < Size; ++i, ++m_count)
            m_buf[size_t((m_head + m_count) % Size)] = bytes[i];
    }
    // The next `n` bytes, removed.
    void take(quint8 *dst, int n)
    {
        for (int i = 0; i < n; ++i)
            dst[i] = m_buf[size_t((m_head + i) % Size)];
        m_head = (m_head + n) % Size;
        m_count -= n;
    }
    void clear()
    {
        m_head = 0;
        m_count = 0;
    }

private:
    std::array<quint8, Size> m_buf{};
    int m_head = 0;
    int m_count = 0;
};

// How one of the older family's commands is tried: each try sends and waits
// up to `tryMs` (after `pauseMs`); tries go on until `totalMs` have passed
// (0: no such limit) or `maxSends` were made (0: no such limit).
struct LegacyTries
{
    int totalMs = 0;
    int tryMs = 0;
    int maxSends = 0;
    int pauseMs = 0;
};

// Every wait on the older family, in milliseconds. Tests shrink them.
struct LegacyLimits
{
    int selectUserTotalMs = 1000, selectUserTryMs = 250;  // 227
    int eraseTotalMs = 3500, eraseTryMs = 400;            // 228 before a reference write
    int eraseLongTotalMs = 3500, eraseLongTryMs = 4000;   // 228 of the erase and replace items
    int verifyTotalMs = 2000, verifyTryMs = 300;          // 230
    int acceptTotalMs = 3000, acceptTryMs = 3500;         // 231
    int identifyTotalMs = 1000, identifyTryMs = 250;      // 234 when the users are read
    int blockAckMs = 1000;                                // 233, per try
    int blockResends = 8;                                 // 233: resends after the first send
    int blockAckDelayMs = 20;                             // program file: pause before the wait
    int analysisMs = 30000;                               // 236's answer
    int memoryRoundMs = 30000;                            // one 235 round of 32 packets
    int pendingAckMs = 2000;                              // a pending answer before 235
    int dataFileOpenTotalMs = 1500, dataFileOpenTryMs = 100;  // the opening frame
    int lastFrameRepeats = 10, lastFrameRepeatMs = 70;    // a chunk's last frame
    // Pauses of the operations.
    int beforeVerifyMs = 200;
    int beforeReconnectMs = 300;
    int afterConnectMs = 500;
    int afterAnalysisStartMs = 40;
    int analysisCloseMs = 400;
};

} // namespace sirmon
