// Reading and replacing files that someone outside the program may have
// placed: an exchange folder, a command-line argument, a chosen module.
#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <memory>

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

// A file written in full under a fresh name beside `path`, created
// exclusively, and renamed over `path` only by commit(): a symlink at `path` is
// replaced, never written through, and a reader never sees half a file. A
// folder, FIFO or device at `path` is left alone and refused. With `within`
// set, the folder the file lands in, as the system resolves it, must be
// `within` or lie beneath it (both through their links): a folder link planted
// on the way cannot lead the file elsewhere. The folder is held open from
// open() to commit(), so it cannot be swapped in between. Dropped without a
// commit, the temporary file is removed and `path` stays as it was.
class ReplacingFile
{
public:
    ReplacingFile();
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open(const QString &path, QString *error, const QString &within = QString());
    // Valid between a successful open() and commit() or cancel(), and after
    // commitKeepingOpen() until the object goes.
    QFileDevice &device();
    bool commit(QString *error);
    // As commit(), but what follows is written on at the file's place: a log
    // that grows for the whole run and is read while it grows.
    bool commitKeepingOpen(QString *error);
    void cancel();
    const QString &path() const { return m_path; }

private:
    bool place(QString *error, bool keepOpen);

    struct State;
    std::unique_ptr<State> m_state;
    QString m_path;
};

// `bytes` written as ReplacingFile writes.
bool replaceFileSafely(const QString &path, const QByteArray &bytes, QString *error,
                       const QString &within = QString());

} // namespace sirmon
