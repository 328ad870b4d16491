/*
 * Replays a real-time dump into the input ring: openFile reads the file within maxFileBytes, open
 * keeps only whole frames, and each tick decodes up to framesPerTick frames into 32-bit values,
 * appends them and advances m_next.
 */
#include "recorder/dumpreplay.h"

#include "core/safefile.h"

#include <QtEndian>
#include <algorithm>

namespace sirmon {

bool DumpReplay::openFile(const QString &path)
{
    QByteArray bytes;
    QString why;
    if (!readRegularFile(path, maxFileBytes, &bytes, &why))
        return open({});
    return open(bytes);
}

bool DumpReplay::open(const QByteArray &bytes)
{
    // A trailing partial frame is dropped: 100 bytes keep 72, two frames.
    m_bytes = bytes.left(bytes.size() / frameBytes * frameBytes);
    m_next = 0;
    return frameCount() > 0;
}

int DumpReplay::tick(InputRingBuffer &ring)
{
    const int n = std::min(framesPerTick, frameCount() - m_next);
    // Nothing is appended when all frames are sent or the ring lacks room for the whole batch.
    if (n <= 0 || ring.count + n * InputRingBuffer::frameValues > InputRingBuffer::Size)
        return 0;
    for (int k = 0; k < n; ++k) {
        int32_t frame[InputRingBuffer::frameValues];
        const char *p = m_bytes.constData() + qsizetype(m_next + k) * frameBytes;
        for (int i = 0; i < InputRingBuffer::frameValues; ++i)
            frame[i] = qFromLittleEndian<int32_t>(p + 4 * i);
        ring.appendFrame(frame);
    }
    m_next += n;
    return n;
}

} // namespace sirmon
