// A compound file (structured storage, version 3) holding one stream under its root.
#pragma once
#include <QByteArray>
#include <QString>

namespace sirmon {

// The whole file: 512-byte sectors; a stream under 4,096 bytes goes into the
// mini stream, a larger one into regular sectors, with DIFAT sectors once the
// FAT outgrows the header's 109 entries. `streamName` has at most 31 characters.
QByteArray compoundFileWithStream(const QString &streamName, const QByteArray &stream);

} // namespace sirmon
