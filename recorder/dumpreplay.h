// Replay of a real-time dump file (whole 36-byte frames: status and eight
// leads, little-endian) into the input ring, a few frames per timer tick, as
// if the recorder sent them.
#pragma once
#include "recorder/inputring.h"

#include <QByteArray>
#include <QString>

namespace sirmon {

class DumpReplay
{
public:
    static constexpr int framesPerTick = 25;
    static constexpr int frameBytes = 36;
    // About eight hours at the recorder's rate; a FIFO or device is refused.
    static constexpr qint64 maxFileBytes = qint64(512) << 20;

    // Takes the file's whole frames; false (nothing to replay) for a missing,
    // empty, oversized or irregular file or one shorter than a frame.
    bool openFile(const QString &path);
    bool open(const QByteArray &bytes);

    // Appends the next frames (at most framesPerTick) to `ring`. A tick that
    // would overfill the ring appends nothing and waits for the next one.
    // Returns how many frames went in.
    int tick(InputRingBuffer &ring);
    bool finished() const { return m_next >= frameCount(); }
    int frameCount() const { return int(m_bytes.size() / frameBytes); }
    int framesSent() const { return m_next; }

private:
    QByteArray m_bytes;
    int m_next = 0;
};

} // namespace sirmon
