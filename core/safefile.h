// Reading and replacing files that someone outside the program may have
// placed: an exchange folder, a command-line argument, a chosen module.
#pragma once
#include <QByteArray>
#include <QString>

namespace sirmon {

enum class LinkPolicy { Follow, Refuse };

// Reads `path` whole when it is a regular file of at most `maxBytes`. A FIFO,
// device, socket or folder is refused without being waited on; with
// LinkPolicy::Refuse a symlink is refused too. A file growing past the bound
// while it is read is refused as well. On refusal `*error` says why.
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error,
                     LinkPolicy links = LinkPolicy::Follow);

// As readRegularFile, but a longer file is not refused: its first `maxBytes`
// are read.
bool readRegularFileHead(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error,
                         LinkPolicy links = LinkPolicy::Follow);

// Whether `path` names a regular file (not a FIFO, device or folder), following
// a symlink only with LinkPolicy::Follow.
bool isRegularFile(const QString &path, LinkPolicy links = LinkPolicy::Follow);

// Writes `bytes` to a new file created exclusively beside `path` and renames
// it over `path`: a symlink at `path` is replaced, never written through, and
// a reader never sees half a file. A folder, FIFO or device at `path` is left
// alone and refused.
bool replaceFileSafely(const QString &path, const QByteArray &bytes, QString *error);

} // namespace sirmon
