/*
 * Writes and reads the uncompressed archive stream as little-endian 32-bit integers, 8-byte
 * doubles, length-prefixed single-byte texts and length-prefixed blobs, and builds the versioned
 * patient and recording records from them. DumpStreamWriter emits only the V1.20 layout, while
 * DumpStreamReader reads versions 100 to 132 and skips the fields it does not keep. Every read
 * goes through one DumpReader, which records the first failure with its offset and record context.
 * After that failure each primitive returns 0, an empty text or an empty blob, so a record's reads
 * can run to the end and be checked once. readVersion must come first, since every later field
 * list depends on the version it sets.
 */
#include "archive/archiveformat.h"

#include "core/codepage.h"

#include <QLocale>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace sirmon {
namespace {

// Seven bytes compared after a first byte; the literal's terminating zero is never compared.
constexpr char kTwoPartMark[] = "ERGOV1F";

// A zero-length write counts as success without touching the device, so empty texts and blobs need
// no special case.
bool writeAll(QIODevice &dev, const char *data, qint64 n)
{
    return n == 0 || dev.write(data, n) == n;
}

// Cuts the text at its first zero byte before decoding, so bytes after it never reach the caller;
// without a zero byte the whole array is decoded.
QString textOf(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return decodeText(zero < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(zero),
                      CodePage::Windows1250);
}

} // namespace

QString DumpError::text() const
{
    QString s = QStringLiteral("%1 at offset %2").arg(what).arg(offset);
    if (!context.isEmpty())
        s += QStringLiteral(", ") + context;
    return s;
}

bool writeDumpInt(QIODevice &dev, qint32 value)
{
    char b[4];
    // Little-endian whatever the host is, e.g. 1 goes out as the bytes 01 00 00 00.
    qToLittleEndian(value, b);
    return writeAll(dev, b, 4);
}

bool writeDumpDouble(QIODevice &dev, double value)
{
    // The double's bit pattern is copied into an integer so it can be byte-ordered as one 64-bit
    // value; readDumpDouble reverses this with the same copy.
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return writeAll(dev, b, 8);
}

bool writeDumpString(QIODevice &dev, const QString &s)
{
    QByteArray bytes = encodeText(s, CodePage::Windows1250);
    // Longer texts are cut to the byte limit readDumpString accepts, so a written text never makes
    // the reader refuse the archive.
    if (bytes.size() > kDumpMaxString)
        bytes.truncate(kDumpMaxString);
    return writeDumpInt(dev, qint32(bytes.size())) && writeAll(dev, bytes.constData(), bytes.size());
}

bool isTwoPartBlobHead(const QByteArray &blob)
{
    // The first byte is compared unsigned, so 128 to 255 also count as at least 7; a blob shorter
    // than 8 bytes is never a head.
    return blob.size() >= 8 && uchar(blob[0]) >= 7 && std::memcmp(blob.constData() + 1, kTwoPartMark, 7) == 0;
}

bool writeDumpBlob(QIODevice &dev, const QByteArray &blob)
{
    // Example: a 20-byte blob with the mark goes out as length 8, its first 8 bytes, length 12 and
    // the other 12 bytes; the reader lays those 12 over byte 8 of the 8-byte first part and gets
    // the 20 bytes back. An 8-byte marked blob gets a second part of length 0.
    if (isTwoPartBlobHead(blob)) {
        return writeDumpInt(dev, 8) && writeAll(dev, blob.constData(), 8)
               && writeDumpInt(dev, qint32(blob.size() - 8))
               && writeAll(dev, blob.constData() + 8, blob.size() - 8);
    }
    return writeDumpInt(dev, qint32(blob.size())) && writeAll(dev, blob.constData(), blob.size());
}

qint64 maxRecordingBytes(qint32 kind)
{
    constexpr qint64 kBlock = 65'536;
    constexpr qint64 kLongRealtime = 4'320'000;
    constexpr qint64 kRaw = 3'240'036;
    // Hours of stages, each with a 78,092-byte snapshot, and the trends.
    constexpr qint64 kStress = 32LL * 1024 * 1024;
    // Kinds 6 to 21 and kinds outside 0 to 31 fall to the default of one block; readRecording
    // refuses the latter as unknown before this bound is consulted.
    switch (kind) {
    // A row without a kind opens in the viewer, one block like the older family's.
    case 0: case 1: case 2: case 3: case 4:
        return kBlock;
    case 5: case 23: case 24: case 25: case 26: case 27: case 28: case 29:
        return kLongRealtime;
    case 22:
        return kStress;
    case 30: case 31:
        return kRaw;
    default:
        return kBlock;
    }
}

bool knownRecordingKind(qint32 kind)
{
    // 0: a row stored without a kind.
    return kind >= 0 && kind <= 31;
}

qint64 maxAnyRecordingBytes()
{
    // Equal to the largest bound maxRecordingBytes returns (the stress record's), so this first
    // check never refuses a blob that some kind allows.
    return 32LL * 1024 * 1024;
}

// A sequential device has no usable size, so m_size is -1 (bytesLeft unlimited) and offsets count
// from 0; otherwise offsets are device positions starting at the current one.
DumpReader::DumpReader(QIODevice &dev)
    : m_dev(dev), m_size(dev.isSequential() ? -1 : dev.size()), m_offset(dev.isSequential() ? 0 : dev.pos())
{
}

void DumpReader::fail(const QString &what, qint64 at)
{
    // Only the first failure is kept; later calls leave its offset, text and context unchanged.
    if (failed())
        return;
    // A negative `at` means the current offset, which is where the failing field starts because
    // offsets advance only on success.
    m_error.offset = at >= 0 ? at : m_offset;
    m_error.what = what;
    m_error.context = m_context;
}

bool DumpReader::readBytes(char *dest, qint64 n, const char *field)
{
    if (failed())
        return false;
    // A negative length or one past the known end fails before the device is touched; on a
    // sequential stream bytesLeft is unlimited, so only the read below can meet the end.
    if (n < 0 || n > bytesLeft()) {
        fail(QStringLiteral("stream ends inside %1").arg(QLatin1String(field)));
        return false;
    }
    if (n > 0) {
        const qint64 got = m_dev.read(dest, n);
        if (got != n) {
            // On a sequential stream a short read means the data ended; on a device of known size
            // the length was already checked, so a short read there is reported as a read error.
            fail((got >= 0 && m_size < 0 ? QStringLiteral("stream ends inside %1") : QStringLiteral("read error in %1"))
                     .arg(QLatin1String(field)));
            return false;
        }
    }
    m_offset += n;
    return true;
}

// On any failure path the char* overload is called with a null pointer only to record the same
// error text; it returns before writing because the failure or length check fails first.
bool DumpReader::readBytes(QByteArray &dest, qint64 n, const char *field)
{
    dest.clear();
    // Checked before the allocation: a length from the file sizes nothing
    // beyond the bytes that are really there.
    if (failed() || n < 0 || n > bytesLeft())
        return readBytes(static_cast<char *>(nullptr), n, field);
    dest.resize(n);
    if (!readBytes(dest.data(), n, field)) {
        dest.clear();
        return false;
    }
    return true;
}

bool DumpReader::skip(qint64 n, const char *field)
{
    // Reads into a scratch buffer so that a skip gets the same length checks and error texts as a
    // read.
    QByteArray scratch;
    return readBytes(scratch, n, field);
}

qint32 readDumpInt(DumpReader &r, const char *field)
{
    char b[4];
    // A failed read yields 0, the neutral value that later fields and checks then work with.
    if (!r.readBytes(b, 4, field))
        return 0;
    return qFromLittleEndian<qint32>(b);
}

double readDumpDouble(DumpReader &r, const char *field)
{
    char b[8];
    if (!r.readBytes(b, 8, field))
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(b);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

QString readDumpString(DumpReader &r, const char *field)
{
    // The prefix's offset is kept so a refused length is reported where the text begins, not after
    // its prefix.
    const qint64 at = r.offset();
    const qint32 n = readDumpInt(r, field);
    if (r.failed())
        return {};
    // Example: a prefix of 70,000 fails here as "name length 70000" at the prefix's offset, before
    // any text byte is read or allocated.
    if (n < 0 || n > kDumpMaxString) {
        r.fail(QStringLiteral("%1 length %2").arg(QLatin1String(field)).arg(n), at);
        return {};
    }
    QByteArray bytes;
    if (!r.readBytes(bytes, n, field))
        return {};
    return textOf(bytes);
}

QByteArray readDumpBlob(DumpReader &r)
{
    const qint64 at = r.offset();
    const qint32 n = readDumpInt(r, "blob");
    if (r.failed())
        return {};
    // Three bounds: negative, past the known end, and above what any kind allows; on an inflating
    // stream only the last limits the allocation.
    if (n < 0 || n > r.bytesLeft() || n > maxAnyRecordingBytes()) {
        r.fail(QStringLiteral("blob length %1").arg(n), at);
        return {};
    }
    QByteArray blob;
    // A blob without the head mark is returned as read; a failed read has left it empty.
    if (!r.readBytes(blob, n, "blob") || !isTwoPartBlobHead(blob))
        return blob;
    const qint64 at2 = r.offset();
    const qint32 m = readDumpInt(r, "second blob part");
    if (r.failed())
        return {};
    // The rebuilt blob, 8 bytes plus the second part, must fit the same bound as a single-part
    // one.
    if (m < 0 || m > r.bytesLeft() || 8 + qint64(m) > maxAnyRecordingBytes()) {
        r.fail(QStringLiteral("second blob part length %1").arg(m), at2);
        return {};
    }
    // The second part goes over the first from byte 8 on; a longer first part
    // keeps its remaining bytes behind it.
    if (blob.size() < 8 + qint64(m))
        blob.resize(8 + m);
    // Example: a 20-byte first part with m = 5 keeps its size, with bytes 8 to 12 replaced and 13
    // to 19 unchanged; an 8-byte first part with m = 100 grows to 108 bytes.
    if (!r.readBytes(blob.data() + 8, m, "second blob part"))
        return {};
    return blob;
}

int dumpVersionNumber(const QString &text)
{
    // Only the four characters after the V are examined: "V1.20" gives "1.20", and "V1.201" is
    // read as "1.20" too.
    if (!text.startsWith(QLatin1Char('V')))
        return 0;
    const QString num = text.mid(1, 4);
    int digits = 0;
    int points = 0;
    for (QChar c : num) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.'))
            ++points;
        else
            return 0;
    }
    if (digits == 0 || points > 1)
        return 0;
    bool ok = false;
    const double v = QLocale::c().toDouble(num, &ok);
    if (!ok)
        return 0;
    // Rounded, not truncated, because 1.31 * 100 need not come out exactly 131 in binary floating
    // point; "1.2" and "1.20" both give 120.
    const int n = int(std::nearbyint(v * 100.0));
    // Any other number, such as 140 from "V1.4", is no known version and yields 0.
    switch (n) {
    case 100: case 110: case 120: case 130: case 131: case 132:
        return n;
    default:
        return 0;
    }
}

bool DumpStreamWriter::writeHeader(qint32 patientCount)
{
    // The version text goes out as an ordinary length-prefixed text, the layout readVersion
    // expects.
    return writeDumpString(m_dev, QString::fromLatin1(kDumpWriteVersion)) && writeDumpInt(m_dev, patientCount);
}

bool DumpStreamWriter::writePatient(const ArchivePatient &p, qint32 recordingCount)
{
    QIODevice &d = m_dev;
    // Fields follow readPatient's version 120 order, the birth date as a day number; the && chain
    // stops writing at the first refused field.
    bool ok = writeDumpInt(d, p.code) && writeDumpString(d, p.name) && writeDumpString(d, p.mother)
              && writeDumpString(d, p.taj) && writeDumpDouble(d, dayNumberFromStamp(p.born))
              && writeDumpString(d, p.sex) && writeDumpInt(d, p.height)
              && writeDumpInt(d, encodeWeight(p.weight)) && writeDumpString(d, p.doctor)
              && writeDumpString(d, p.diagnosis) && writeDumpString(d, p.comment)
              && writeDumpInt(d, p.recorderPatientId) && writeDumpInt(d, p.recorderProfile)
              && writeDumpString(d, p.displayName) && writeDumpString(d, p.header)
              && writeDumpString(d, p.displayName2);
    // Every user number and text slot is written with no count, so the reader's fixed-size arrays
    // line up.
    for (qint32 u : p.user)
        ok = ok && writeDumpInt(d, u);
    for (const QString &a : p.alpha)
        ok = ok && writeDumpString(d, a);
    return ok && writeDumpString(d, p.firstName) && writeDumpString(d, p.gdtId)
           && writeDumpInt(d, recordingCount);
}

bool DumpStreamWriter::writeRecording(const ArchiveRecording &r)
{
    QIODevice &d = m_dev;
    // After the blob come partner, recorder id, recorder date and kind, which readRecording
    // expects for every version but 100; absent optional values go out as 0 and the marks as 1 or
    // 0.
    return writeDumpInt(d, r.code) && writeDumpInt(d, r.patientCode)
           && writeDumpDouble(d, dayNumberFromStamp(r.ekgDate)) && writeDumpString(d, r.comment)
           && writeDumpInt(d, r.reference ? 1 : 0) && writeDumpInt(d, r.pc ? 1 : 0)
           && writeDumpBlob(d, r.ekg) && writeDumpInt(d, r.partnerCode.value_or(0))
           && writeDumpInt(d, r.recorderPatientId.value_or(0))
           && writeDumpInt(d, r.recorderDate.value_or(0)) && writeDumpInt(d, r.kind);
}

bool DumpStreamReader::readVersion()
{
    DumpReader &r = m_reader;
    m_reader.setContext(QStringLiteral("version"));
    const qint32 n = readDumpInt(r, "version text");
    if (r.failed())
        return false;
    // A refused length is placed at offset 0, the stream's start, and an unknown text below at
    // offset 4, just after its length.
    if (n < 0 || n > kDumpMaxString) {
        r.fail(QStringLiteral("version text length %1").arg(n), 0);
        return false;
    }
    QByteArray bytes;
    if (!r.readBytes(bytes, n, "version text"))
        return false;
    // A text that is no known version leaves m_version 0, under which no later field list applies,
    // so the stream is refused here.
    m_version = dumpVersionNumber(textOf(bytes));
    if (m_version == 0) {
        r.fail(QStringLiteral("unknown version text"), 4);
        return false;
    }
    return true;
}

bool DumpStreamReader::readPatientCount(qint32 &count)
{
    m_reader.setContext(QStringLiteral("patient count"));
    const qint64 at = m_reader.offset();
    count = readDumpInt(m_reader, "patient count");
    // A negative count is refused; zero patients is an empty but valid archive.
    if (!m_reader.failed() && count < 0)
        m_reader.fail(QStringLiteral("patient count %1").arg(count), at);
    return !m_reader.failed();
}

namespace {

std::optional<ArchiveStamp> readStamp(DumpReader &r, const char *field)
{
    // The range error is placed at the double's start rather than after it.
    const qint64 at = r.offset();
    const double d = readDumpDouble(r, field);
    bool ok = true;
    const auto stamp = stampFromDayNumber(d, &ok);
    if (!ok)
        r.fail(QStringLiteral("%1 %2 out of range").arg(QLatin1String(field)).arg(d), at);
    return stamp;
}

} // namespace

void DumpStreamReader::updateContext()
{
    // Recording 0 means the patient's own fields are being read, so the context names only the
    // patient.
    m_reader.setContext(m_recording > 0
                            ? QStringLiteral("patient %1, recording %2").arg(m_patient).arg(m_recording)
                            : QStringLiteral("patient %1").arg(m_patient));
}

bool DumpStreamReader::readPatient(ArchivePatient &p, qint32 &recordingCount)
{
    // Counters are 1-based, and each patient restarts the recording count.
    ++m_patient;
    m_recording = 0;
    updateContext();
    DumpReader &r = m_reader;
    // Reset first, so fields an older version lacks keep their defaults instead of the previous
    // patient's values.
    p = ArchivePatient();
    p.code = readDumpInt(r, "patient code");
    p.name = readDumpString(r, "name");
    p.mother = readDumpString(r, "mother's name");
    p.taj = readDumpString(r, "TAJ");
    p.born = readStamp(r, "birth date");
    p.sex = readDumpString(r, "sex");
    p.height = readDumpInt(r, "height");
    p.weight = decodeWeight(readDumpInt(r, "weight"));
    p.doctor = readDumpString(r, "doctor");
    p.diagnosis = readDumpString(r, "diagnosis");
    p.comment = readDumpString(r, "comment");
    p.recorderPatientId = readDumpInt(r, "recorder patient id");
    p.recorderProfile = readDumpInt(r, "recorder profile");
    p.displayName = readDumpString(r, "nickname");
    p.header = readDumpString(r, "header");
    // Each version appends fields to the earlier layout, so each gate reads exactly what its
    // version carries, in the writer's order.
    if (m_version >= 110) {
        p.displayName2 = readDumpString(r, "second nickname");
        for (qint32 &u : p.user)
            u = readDumpInt(r, "user number");
        for (QString &a : p.alpha)
            a = readDumpString(r, "user text");
    }
    if (m_version >= 120) {
        p.firstName = readDumpString(r, "first name");
        p.gdtId = readDumpString(r, "GDT id");
    }
    // Version 130's eight screening texts are read and dropped; a failure among them still fails
    // the record.
    if (m_version >= 130)
        for (int i = 0; i < 8; ++i)
            readDumpString(r, "screening text");
    const qint64 at = r.offset();
    recordingCount = readDumpInt(r, "recording count");
    // After any failed field the later ones read as 0 or empty, so this one check covers the whole
    // record.
    if (!r.failed() && recordingCount < 0)
        r.fail(QStringLiteral("recording count %1").arg(recordingCount), at);
    return !r.failed();
}

bool DumpStreamReader::readRecording(ArchiveRecording &rec)
{
    ++m_recording;
    updateContext();
    DumpReader &r = m_reader;
    // Reset as for patients, so a version 100 recording keeps null partner, recorder fields and
    // change stamp.
    rec = ArchiveRecording();
    rec.code = readDumpInt(r, "recording code");
    rec.patientCode = readDumpInt(r, "recording's patient code");
    rec.ekgDate = readStamp(r, "recording date");
    rec.comment = readDumpString(r, "recording comment");
    rec.reference = readDumpInt(r, "reference mark") != 0;
    rec.pc = readDumpInt(r, "PC mark") != 0;
    // Kept so a kind or size refusal points at the blob, not at the kind field read after it.
    const qint64 blobAt = r.offset();
    rec.ekg = readDumpBlob(r);
    // A recording longer than its kind can hold is no recording of that
    // kind, and a kind the program never made is no recording at all.
    auto checkKind = [&] {
        if (!r.failed() && !knownRecordingKind(rec.kind))
            r.fail(QStringLiteral("unknown recording kind %1").arg(rec.kind), blobAt);
        else if (!r.failed() && rec.ekg.size() > maxRecordingBytes(rec.kind))
            r.fail(QStringLiteral("blob length %1 for a recording of kind %2 (at most %3)")
                       .arg(rec.ekg.size()).arg(rec.kind).arg(maxRecordingBytes(rec.kind)),
                   blobAt);
    };
    // Version 100 stores no kind: it is derived from the two marks and the blob's size, then
    // checked like a stored one.
    if (m_version == 100) {
        rec.kind = kindOfVersion100Recording(rec.pc, rec.reference, rec.ekg.size());
        checkKind();
        return !r.failed();
    }
    rec.partnerCode = readDumpInt(r, "partner recording");
    rec.recorderPatientId = readDumpInt(r, "recorder patient id");
    rec.recorderDate = readDumpInt(r, "recorder recording date");
    rec.kind = readDumpInt(r, "recording kind");
    checkKind();
    // Skipped field by field in stored order: seven texts, two numbers, a text, four numbers, a
    // text and a number.
    if (m_version >= 130) {
        // The screening block is carried through older databases but not stored.
        for (int i = 0; i < 7; ++i)
            readDumpString(r, "screening text");
        readDumpInt(r, "screening weight");
        readDumpInt(r, "screening number");
        readDumpString(r, "screening text");
        for (int i = 0; i < 4; ++i)
            readDumpInt(r, "screening number");
        readDumpString(r, "screening text");
        readDumpInt(r, "screening number");
    }
    // Versions from 131 carry the last-change stamp that the importer compares with a stored
    // recording's.
    if (m_version >= 131)
        rec.lastModified = readStamp(r, "last change");
    // Version 132's six numbers and two texts are read only to reach the next record.
    if (m_version >= 132) {
        for (int i = 0; i < 6; ++i)
            readDumpInt(r, "trailing number");
        readDumpString(r, "trailing text");
        readDumpString(r, "trailing text");
    }
    return !r.failed();
}

} // namespace sirmon
