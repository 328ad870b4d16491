// The archive file around the stream: a 32-bit size and one zlib stream,
// optionally split into numbered volumes, written and read without windows.
#pragma once
#include "core/messageid.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <functional>
#include <memory>

namespace sirmon {

constexpr qint64 kDumpBlockSize = 65'536;
// The import stops before the temporary folder's free space drops below this.
constexpr qint64 kDumpMinFreeTemp = 256LL * 1024 * 1024;
// Recordings compress by less than 4:1 (real ECG samples by about 1.3:1), so
// an archive inflating past 64 times its compressed size is a crafted one;
// below 48 MiB (one stress record of the largest kind and its patient) any
// ratio is allowed.
constexpr qint64 kDumpMaxInflateRatio = 64;
constexpr qint64 kDumpMinInflateLimit = 48LL * 1024 * 1024;
qint64 dumpInflateLimit(qint64 compressedSize);

// What the volume paths ask of the machine and the user. Tests replace them.
struct VolumeHooks
{
    // Whether the target is a medium that is swapped between volumes (never
    // on this platform: volumes then split without prompts).
    std::function<bool(const QString &path)> isRemovableTarget;
    // Bytes free for a file at `path`.
    std::function<qint64(const QString &path)> freeSpace;
    // Shows message NextDisk or DiskFull (with the file name concerned); true for OK.
    std::function<bool(MessageId message, const QString &fileName)> ask;
    // Bytes done of the compressed data, and its size.
    std::function<void(qint64 done, qint64 total)> progress;

    // The program's defaults: not removable, free space from the file system,
    // every question answered Cancel.
    static VolumeHooks defaults();
};

// Volume capacity of the size list's items: 0 "-" (no split), 1,440,000,
// 720,000, 360,000 bytes.
qint64 volumeCapacity(int sizeIndex);
// "export.dat" -> "export.001": the extension replaced by ".%3.3d".
QString nextVolumeName(const QString &current, int counter);

// Write-only device that deflates everything written to it (default level,
// zlib header and Adler-32) onto `target`.
class DeflateDevice : public QIODevice
{
public:
    explicit DeflateDevice(QIODevice &target);
    ~DeflateDevice() override;

    // Ends the zlib stream; false when zlib or the target failed.
    bool finish();
    qint64 compressedSize() const { return m_outTotal; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    bool pump(int flush);

    struct State;
    std::unique_ptr<State> m_z;
    QIODevice &m_target;
    qint64 m_outTotal = 0;
    bool m_failed = false;
};

struct VolumeWriteResult
{
    enum Outcome { Ok, TargetFailed, Cancelled } outcome = Ok;
    QString error;       // for TargetFailed: which file and why
    QStringList files;   // the volumes written (removed again on failure)
};

// Writes N and `n` compressed bytes from `compressed` into `target` and, with
// a capacity, its numbered followers in whole blocks of 65,536 bytes. A
// failure or Cancel removes the volumes written.
VolumeWriteResult writeDumpVolumes(QIODevice &compressed, qint64 n, const QString &target, qint64 capacity,
                                   const VolumeHooks &hooks);

// Read-only sequential device that inflates one zlib stream from `source`
// only as far as its reader asks: a small archive claiming gigabytes is never
// inflated past what the records read from it need.
class InflateDevice : public QIODevice
{
public:
    InflateDevice(QIODevice &source, qint64 compressedSize);
    ~InflateDevice() override;

    bool isSequential() const override { return true; }
    // Bytes handed out so far.
    qint64 inflated() const { return m_outTotal; }
    // Whether zlib's end mark (with a good Adler-32) has been reached.
    bool ended() const { return m_ended; }
    // Set when the compressed data are broken or end early.
    const QString &inflateError() const { return m_error; }
    // Refuses (with inflateError()) to hand out more than `bytes` in all.
    void setMaxOutput(qint64 bytes) { m_maxOut = bytes; }
    // Whether inflateError() is that bound rather than damaged data.
    bool pastBound() const { return m_pastBound; }
    // Reads on until the end mark, but at most `maxTrailing` further bytes;
    // false with inflateError() or a text saying that data continue.
    bool finish(qint64 maxTrailing, QString &why);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct State;
    std::unique_ptr<State> m_z;
    QIODevice &m_source;
    qint64 m_inLeft;
    qint64 m_outTotal = 0;
    qint64 m_maxOut = -1;
    bool m_pastBound = false;
    bool m_ended = false;
    QString m_error;
};

// Joins an archive's volumes into a private temporary file (0600, unique,
// removed with the reader) and inflates it on demand.
class DumpFileReader
{
public:
    explicit DumpFileReader(const QString &tempDir);
    ~DumpFileReader();

    // False with failureMessage() TempFileCreateFailed, NextDisk (a volume was
    // not supplied), ImportFileOpenFailed or DecompressFailed and a detail text.
    bool open(const QString &fileName, const VolumeHooks &hooks);
    MessageId failureMessage() const { return m_failure; }
    QString failureDetail() const { return m_detail; }
    // The decompressed stream, sequential, from its start; bounded by
    // dumpInflateLimit() of the compressed size.
    InflateDevice &stream();
    // Starts the decompressed stream over; false when the temporary file
    // cannot be read from its start.
    bool rewind();
    void close();

private:
    bool fail(MessageId message, const QString &detail);

    QString m_tempDir;
    std::unique_ptr<QTemporaryFile> m_temp;
    std::unique_ptr<InflateDevice> m_inflate;
    qint64 m_compressed = 0;
    MessageId m_failure = MessageId::None;
    QString m_detail;
};

} // namespace sirmon
