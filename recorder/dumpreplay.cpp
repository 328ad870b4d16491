#include "recorder/dumpreplay.h"

#include "core/safefile.h"

#include <QtEndian>
#include <algorithm>

namespace sirmon {

bool DumpReplay::openFile(const QString &path)
{
    QByteArray bytes;
    QString why;
    if (!readRegularFile(path, MaxFileBytes, &bytes, &why))
        return open({});
    return open(bytes);
}

bool DumpReplay::open(const QByteArray &bytes)
{
    m_bytes = bytes.left(bytes.size() / FrameBytes * FrameBytes);
    m_next = 0;
    return frameCount() > 0;
}

int DumpReplay::tick(InputRingBuffer &ring)
{
    const int n = std::min(FramesPerTick, frameCount() - m_next);
    if (n <= 0 || ring.count + n * InputRingBuffer::FrameValues > InputRingBuffer::Size)
        return 0;
    for (int k = 0; k < n; ++k) {
        int32_t frame[InputRingBuffer::FrameValues];
        const char *p = m_bytes.constData() + qsizetype(m_next + k) * FrameBytes;
        for (int i = 0; i < InputRingBuffer::FrameValues; ++i)
            frame[i] = qFromLittleEndian<int32_t>(p + 4 * i);
        ring.appendFrame(frame);
    }
    m_next += n;
    return n;
}

} // namespace sirmon
