// The recording a test workstation stores as its `index`-th: its size and bytes
// follow from the writer and the index alone, so the test can rebuild what each
// writer stored without asking the writer.
#pragma once
#include <QByteArray>
#include <QString>

namespace servertest {

inline QByteArray testRecording(int writer, int index)
{
    const int size = 20000 + (index * 7919 + writer * 104729) % 60000;
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(writer) * 2654435761u ^ quint32(index + 1) * 40503u;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// The comment a writer gives its recording, telling which one it is.
inline QString testRecordingComment(int writer, int index)
{
    return QStringLiteral("workstation %1 recording %2").arg(writer).arg(index);
}

} // namespace servertest
