/*
 * Writes and reads a compressed dump that may span several volume files. On export, data passes
 * through DeflateDevice into a compressed stream whose length must be known beforehand.
 * writeDumpVolumes writes that length as a 4-byte little-endian header at the start of the first
 * volume, then copies the stream in blocks, opening a numbered follow-on volume whenever the next
 * block would exceed the capacity. On import, DumpFileReader::open reads the header, gathers
 * exactly that many bytes from the volumes into a temporary file, and rewind() sets an
 * InflateDevice over it with output capped by dumpInflateLimit. VolumeHooks supplies the removable
 * check, free space, prompts and progress for both directions.
 */
#include "archive/archivefile.h"

#include "core/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace sirmon {

// Fixed-disk behaviour: no target is removable and ask() declines, so a reader that needs another
// volume fails instead of waiting. Free space is -1 when the storage cannot be determined, and
// progress is left unset.
VolumeHooks VolumeHooks::defaults()
{
    VolumeHooks h;
    h.isRemovableTarget = [](const QString &) { return false; };
    h.freeSpace = [](const QString &path) {
        QFileInfo fi(path);
        QStorageInfo si(fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath());
        return si.isValid() ? si.bytesAvailable() : qint64(-1);
    };
    h.ask = [](MessageId, const QString &) { return false; };
    return h;
}

// Indexes 1 to 3 give fixed byte capacities. Any other index gives 0, which writeDumpVolumes
// treats as no limit.
qint64 volumeCapacity(int sizeIndex)
{
    switch (sizeIndex) {
    case 1: return 1'440'000;
    case 2: return 720'000;
    case 3: return 360'000;
    default: return 0;
    }
}

// Replaces the extension after the last path separator with a three-digit counter: "d:/a/dump.arc"
// with 1 gives "d:/a/dump.001", and "dir.x/dump" gives "dir.x/dump.001" because that dot comes
// before the separator. Fed its own result it keeps one suffix, so "dump.001" with 2 gives
// "dump.002". Counters above 999 get more digits.
QString nextVolumeName(const QString &current, int counter)
{
    const qsizetype slash = std::max(current.lastIndexOf(QLatin1Char('/')), current.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = current.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash ? current.left(dot) : current;
    return base + QLatin1Char('.') + QString::number(counter).rightJustified(3, QLatin1Char('0'));
}

struct DeflateDevice::State
{
    z_stream z{};
    bool ready = false;
    std::vector<char> out = std::vector<char>(size_t(kDumpBlockSize));
};

// A failed deflateInit makes every write and finish() fail. The Unbuffered mode sends each write
// straight to writeData.
DeflateDevice::DeflateDevice(QIODevice &target) : m_z(std::make_unique<State>()), m_target(target)
{
    m_z->ready = deflateInit(&m_z->z, Z_DEFAULT_COMPRESSION) == Z_OK;
    m_failed = !m_z->ready;
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

DeflateDevice::~DeflateDevice()
{
    if (m_z->ready)
        deflateEnd(&m_z->z);
}

// Drains deflate through the fixed out buffer into m_target and counts the bytes in m_outTotal.
// Without Z_FINISH it stops once all input is taken and the buffer was not filled, since a full
// buffer may mean deflate holds more. With Z_FINISH it loops until Z_STREAM_END. A short write to
// the target returns false.
bool DeflateDevice::pump(int flush)
{
    z_stream &z = m_z->z;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(m_z->out.data());
        z.avail_out = uInt(m_z->out.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR)
            return false;
        const qint64 produced = qint64(m_z->out.size()) - z.avail_out;
        if (produced > 0) {
            if (m_target.write(m_z->out.data(), produced) != produced)
                return false;
            m_outTotal += produced;
        }
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            return true;
    }
}

qint64 DeflateDevice::writeData(const char *data, qint64 len)
{
    if (m_failed)
        return -1;
    z_stream &z = m_z->z;
    qint64 done = 0;
    while (done < len) {
        // avail_in is a 32-bit uInt, so input is fed in chunks of at most 1 GiB; 3 GiB goes in as
        // three chunks.
        const uInt chunk = uInt(std::min<qint64>(len - done, 1 << 30));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + done));
        z.avail_in = chunk;
        if (!pump(Z_NO_FLUSH)) {
            // Failure is sticky: every later write and finish() fail as well.
            m_failed = true;
            return -1;
        }
        done += chunk;
    }
    return len;
}

// Must follow the last write: it pushes the remaining compressed bytes and zlib's end mark into
// the target.
bool DeflateDevice::finish()
{
    if (m_failed)
        return false;
    m_z->z.next_in = nullptr;
    m_z->z.avail_in = 0;
    m_failed = !pump(Z_FINISH);
    return !m_failed;
}

// Later volumes carry no header, so count restarts at 0 there, while the first volume starts at 4
// for the size field. Blocks are never split: with capacity 100 and 40-byte blocks, the first
// volume holds 44 and then 84 bytes, and the third block moves to the next volume. On any failure
// or cancel, every committed volume and the one in progress are removed.
VolumeWriteResult writeDumpVolumes(QIODevice &compressed, qint64 n, const QString &target, qint64 capacity,
                                   const VolumeHooks &hooks)
{
    VolumeWriteResult res;
    // Each volume is written under a fresh name and renamed into place when
    // whole: a link planted at a volume's name (the mail's and upload's
    // archives are named after a patient) is replaced, never written through.
    ReplacingFile vol;
    auto removeAll = [&] {
        vol.cancel();
        for (const QString &f : std::as_const(res.files))
            QFile::remove(f);
    };
    auto failed = [&](const QString &why) {
        res.outcome = VolumeWriteResult::TargetFailed;
        res.error = why;
        removeAll();
        return res;
    };
    // A capacity of 0 or less means one unbounded volume.
    if (capacity <= 0)
        capacity = std::numeric_limits<qint64>::max();
    const bool removable = hooks.isRemovableTarget && hooks.isRemovableTarget(target);

    QString why;
    auto writeFailed = [&] { return failed(QStringLiteral("%1: %2").arg(vol.path(), vol.device().errorString())); };
    // Commits the current volume into place. Only committed paths enter res.files, the list that
    // removeAll deletes.
    auto close = [&] {
        if (!vol.commit(&why))
            return false;
        res.files << vol.path();
        return true;
    };
    if (!vol.open(target, &why))
        return failed(why);
    char size[4];
    // The header holds the total compressed length, and the reader copies exactly that many bytes
    // from the volumes.
    qToLittleEndian(qint32(n), size);
    if (vol.device().write(size, 4) != 4)
        return writeFailed();

    std::vector<char> block(static_cast<size_t>(kDumpBlockSize));
    qint64 count = 4;
    qint64 done = 0;
    int counter = 0;
    QString name = target;
    while (done < n) {
        const qint64 want = std::min(kDumpBlockSize, n - done);
        if (compressed.read(block.data(), want) != want)
            return failed(QStringLiteral("compressed data: %1").arg(compressed.errorString()));
        if (count + want > capacity) {
            if (!close())
                return failed(why);
            name = nextVolumeName(name, ++counter);
            if (removable) {
                // The answer to the NextDisk prompt is not checked; only the free-space loop can
                // cancel. A volume needs strictly more free space than capacity, so a freeSpace of
                // -1 repeats the DiskFull prompt until ask declines.
                hooks.ask(MessageId::NextDisk, name);
                while (!(hooks.freeSpace(name) > capacity)) {
                    if (!hooks.ask(MessageId::DiskFull, name)) {
                        res.outcome = VolumeWriteResult::Cancelled;
                        removeAll();
                        return res;
                    }
                }
            }
            if (!vol.open(name, &why))
                return failed(why);
            count = 0;
        }
        if (vol.device().write(block.data(), want) != want)
            return writeFailed();
        count += want;
        done += want;
        if (hooks.progress)
            hooks.progress(done, n);
    }
    if (!close())
        return failed(why);
    return res;
}

struct InflateDevice::State
{
    z_stream z{};
    bool ready = false;
    std::vector<char> in = std::vector<char>(size_t(kDumpBlockSize));
};

// m_inLeft limits reads from source to the compressed size, so bytes beyond it are never fed to
// zlib.
InflateDevice::InflateDevice(QIODevice &source, qint64 compressedSize)
    : m_z(std::make_unique<State>()), m_source(source), m_inLeft(compressedSize)
{
    m_z->ready = inflateInit(&m_z->z) == Z_OK;
    if (!m_z->ready)
        m_error = QStringLiteral("zlib could not start");
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

InflateDevice::~InflateDevice()
{
    if (m_z->ready)
        inflateEnd(&m_z->z);
}

// compressedSize times kDumpMaxInflateRatio, but never below kDumpMinInflateLimit, so small
// archives still get the minimum room.
qint64 dumpInflateLimit(qint64 compressedSize)
{
    return std::max(kDumpMinInflateLimit, compressedSize * kDumpMaxInflateRatio);
}

// A negative m_maxOut means no bound. A request that would cross the bound is cut to the bytes
// left, and filling that cut request without the end mark sets the error. Example: bound 1000, 900
// already out, a read of 200 is cut to 100; if those 100 arrive without Z_STREAM_END, 100 is
// returned and the next read returns -1. An error raised after some output is reported on the
// following call.
qint64 InflateDevice::readData(char *data, qint64 maxSize)
{
    if (!m_error.isEmpty())
        return -1;
    // Output past the bound is refused: a short read with the error set, so
    // that the archive is refused as broken compressed data.
    const bool bounded = m_maxOut >= 0 && m_outTotal + maxSize > m_maxOut;
    if (bounded)
        maxSize = m_maxOut - m_outTotal;
    const auto pastBound = [&] {
        m_pastBound = true;
        m_error = QStringLiteral("inflates past %1 bytes, %2 times the compressed size")
                      .arg(m_maxOut).arg(kDumpMaxInflateRatio);
    };
    if (bounded && maxSize <= 0 && !m_ended) {
        pastBound();
        return -1;
    }
    z_stream &z = m_z->z;
    qint64 done = 0;
    while (done < maxSize && !m_ended) {
        // Input is refilled only after zlib has taken all of the previous block.
        if (z.avail_in == 0) {
            if (m_inLeft <= 0) {
                m_error = QStringLiteral("compressed data end before zlib's end mark");
                break;
            }
            const qint64 got = m_source.read(m_z->in.data(), std::min<qint64>(m_inLeft, qint64(m_z->in.size())));
            if (got <= 0) {
                m_error = QStringLiteral("temporary file: %1").arg(m_source.errorString());
                break;
            }
            m_inLeft -= got;
            z.next_in = reinterpret_cast<Bytef *>(m_z->in.data());
            z.avail_in = uInt(got);
        }
        const qint64 want = std::min<qint64>(maxSize - done, 1 << 30);
        z.next_out = reinterpret_cast<Bytef *>(data + done);
        z.avail_out = uInt(want);
        const int rc = inflate(&z, Z_NO_FLUSH);
        done += want - z.avail_out;
        if (rc == Z_STREAM_END) {
            m_ended = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
            m_error = QStringLiteral("zlib: %1 after %2 inflated bytes")
                          .arg(QLatin1String(z.msg ? z.msg : "error")).arg(m_outTotal + done);
            break;
        }
    }
    m_outTotal += done;
    if (bounded && done == maxSize && !m_ended && m_error.isEmpty())
        pastBound();
    if (done == 0 && !m_error.isEmpty())
        return -1;
    return done;
}

// Reads and discards output past the last record the caller used, looking for zlib's end mark. The
// check allows one more 4096-byte read after maxTrailing is reached. It fails when the inflater
// reported an error or the mark never came.
bool InflateDevice::finish(qint64 maxTrailing, QString &why)
{
    char scratch[4096];
    qint64 trailing = 0;
    while (!m_ended && m_error.isEmpty() && trailing <= maxTrailing) {
        const qint64 got = read(scratch, sizeof scratch);
        if (got <= 0)
            break;
        trailing += got;
    }
    if (!m_error.isEmpty()) {
        why = m_error;
        return false;
    }
    if (!m_ended) {
        why = QStringLiteral("data continue past offset %1, %2 bytes after the last record")
                  .arg(m_outTotal).arg(trailing);
        return false;
    }
    return true;
}

DumpFileReader::DumpFileReader(const QString &tempDir) : m_tempDir(tempDir)
{
}

DumpFileReader::~DumpFileReader() = default;

// Drops both streams so nothing half-read remains after a failure. It returns false so that
// callers can write return fail(...).
bool DumpFileReader::fail(MessageId message, const QString &detail)
{
    m_failure = message;
    m_detail = detail;
    m_inflate.reset();
    m_temp.reset();
    return false;
}

// Valid only after open() or rewind() has succeeded.
InflateDevice &DumpFileReader::stream()
{
    return *m_inflate;
}

// Destroying the QTemporaryFile also removes the copied compressed data.
void DumpFileReader::close()
{
    m_inflate.reset();
    m_temp.reset();
}

bool DumpFileReader::open(const QString &fileName, const VolumeHooks &hooks)
{
    m_failure = MessageId::None;
    m_detail.clear();
    m_inflate.reset();
    // Earlier state is dropped first and a fresh temporary file is made, so open() can be
    // repeated.
    m_temp = std::make_unique<QTemporaryFile>(m_tempDir + QStringLiteral("/sirmon-archive-XXXXXX"));
    if (!m_tempDir.isEmpty() && QFileInfo(m_tempDir).isDir() && m_temp->open()) {
        // open() above made the file 0600; it goes with this object.
    } else {
        return fail(MessageId::TempFileCreateFailed, m_tempDir);
    }

    QFile vol;
    // A FIFO or device named as a volume would be waited on or read forever.
    const auto openVolume = [&vol](const QString &name) {
        if (!isRegularFile(name))
            return false;
        vol.setFileName(name);
        return vol.open(QIODevice::ReadOnly);
    };
    const auto openFailure = [&vol](const QString &name) {
        return QStringLiteral("%1: %2").arg(name, isRegularFile(name) ? vol.errorString()
                                                                      : QStringLiteral("not a regular file"));
    };
    if (!openVolume(fileName))
        return fail(MessageId::ImportFileOpenFailed, openFailure(fileName));
    char size[4];
    if (vol.read(size, 4) != 4)
        return fail(MessageId::DecompressFailed, QStringLiteral("%1: no size field").arg(fileName));
    // Only the first volume has this header, and n is the compressed length summed over all
    // volumes.
    const qint64 n = qFromLittleEndian<qint32>(size);
    if (n <= 0)
        return fail(MessageId::DecompressFailed, QStringLiteral("compressed size %1").arg(n));
    // Only the compressed bytes are kept on disk; they must leave the
    // temporary folder its margin.
    if (hooks.freeSpace) {
        const qint64 free = hooks.freeSpace(m_tempDir);
        // A negative free space means unknown and skips the check; otherwise the copy must leave
        // kDumpMinFreeTemp free.
        if (free >= 0 && free - n < kDumpMinFreeTemp)
            return fail(MessageId::DecompressFailed,
                        QStringLiteral("temporary folder %1 would drop below 256 MiB free").arg(m_tempDir));
    }

    std::vector<char> in(static_cast<size_t>(kDumpBlockSize));
    qint64 consumed = 0;
    int counter = 0;
    QString name = fileName;
    while (consumed < n) {
        const qint64 got = vol.read(in.data(), std::min(kDumpBlockSize, n - consumed));
        if (got < 0)
            return fail(MessageId::ImportFileOpenFailed, QStringLiteral("%1: %2").arg(name, vol.errorString()));
        if (got == 0) {
            // This volume is used up before N bytes: the next one must follow.
            vol.close();
            // Volume names chain as in the writer: dump.arc, then dump.001, then dump.002. Without
            // an ask hook, or when it declines, the missing volume's name is reported.
            name = nextVolumeName(name, ++counter);
            while (!QFileInfo::exists(name)) {
                if (!hooks.ask || !hooks.ask(MessageId::NextDisk, name))
                    return fail(MessageId::NextDisk, name);
            }
            if (!openVolume(name))
                return fail(MessageId::ImportFileOpenFailed, openFailure(name));
            continue;
        }
        if (m_temp->write(in.data(), got) != got)
            return fail(MessageId::DecompressFailed, QStringLiteral("temporary file: %1").arg(m_temp->errorString()));
        consumed += got;
        if (hooks.progress)
            hooks.progress(consumed, n);
    }
    // Flushing surfaces write errors before the inflater starts reading from the start of the same
    // file.
    if (!m_temp->flush())
        return fail(MessageId::DecompressFailed, QStringLiteral("temporary file: %1").arg(m_temp->errorString()));
    m_compressed = n;
    if (!rewind())
        return fail(MessageId::DecompressFailed, m_inflate ? m_inflate->inflateError() : m_temp->errorString());
    return true;
}

// Restarts decompression at the first compressed byte with a fresh, capped inflater. Returns false
// if the seek fails or zlib cannot start.
bool DumpFileReader::rewind()
{
    m_inflate.reset();
    if (!m_temp || !m_temp->seek(0))
        return false;
    m_inflate = std::make_unique<InflateDevice>(*m_temp, m_compressed);
    m_inflate->setMaxOutput(dumpInflateLimit(m_compressed));
    return m_inflate->inflateError().isEmpty();
}

} // namespace sirmon
