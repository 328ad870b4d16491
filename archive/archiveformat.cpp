#include "archive/archiveformat.h"

#include "core/codepage.h"

#include <QLocale>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace sirmon {
namespace {

constexpr char kTwoPartMark[] = "ERGOV1F";

bool writeAll(QIODevice &dev, const char *data, qint64 n)
{
    return n == 0 || dev.write(data, n) == n;
}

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

bool WriteDumpInt(QIODevice &dev, qint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    return writeAll(dev, b, 4);
}

bool WriteDumpDouble(QIODevice &dev, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return writeAll(dev, b, 8);
}

bool WriteDumpString(QIODevice &dev, const QString &s)
{
    QByteArray bytes = encodeText(s, CodePage::Windows1250);
    if (bytes.size() > kDumpMaxString)
        bytes.truncate(kDumpMaxString);
    return WriteDumpInt(dev, qint32(bytes.size())) && writeAll(dev, bytes.constData(), bytes.size());
}

bool isTwoPartBlobHead(const QByteArray &blob)
{
    return blob.size() >= 8 && uchar(blob[0]) >= 7 && std::memcmp(blob.constData() + 1, kTwoPartMark, 7) == 0;
}

bool WriteDumpBlob(QIODevice &dev, const QByteArray &blob)
{
    if (isTwoPartBlobHead(blob)) {
        return WriteDumpInt(dev, 8) && writeAll(dev, blob.constData(), 8)
               && WriteDumpInt(dev, qint32(blob.size() - 8))
               && writeAll(dev, blob.constData() + 8, blob.size() - 8);
    }
    return WriteDumpInt(dev, qint32(blob.size())) && writeAll(dev, blob.constData(), blob.size());
}

qint64 maxRecordingBytes(qint32 kind)
{
    constexpr qint64 kBlock = 65'536;
    constexpr qint64 kLongRealtime = 4'320'000;
    constexpr qint64 kRaw = 3'240'036;
    // Hours of stages, each with a 78,092-byte snapshot, and the trends.
    constexpr qint64 kStress = 32LL * 1024 * 1024;
    switch (kind) {
    case 1: case 2: case 3: case 4:
        return kBlock;
    case 5: case 23: case 24: case 25: case 26: case 27: case 28: case 29:
        return kLongRealtime;
    case 22:
        return kStress;
    case 30: case 31:
        return kRaw;
    default:
        return kind >= 6 && kind <= 21 ? kBlock : maxAnyRecordingBytes();
    }
}

bool knownRecordingKind(qint32 kind)
{
    // 0: a row stored without a kind.
    return kind >= 0 && kind <= 31;
}

qint64 maxAnyRecordingBytes()
{
    return 32LL * 1024 * 1024;
}

DumpReader::DumpReader(QIODevice &dev)
    : m_dev(dev), m_size(dev.isSequential() ? -1 : dev.size()), m_offset(dev.isSequential() ? 0 : dev.pos())
{
}

void DumpReader::fail(const QString &what, qint64 at)
{
    if (failed())
        return;
    m_error.offset = at >= 0 ? at : m_offset;
    m_error.what = what;
    m_error.context = m_context;
}

bool DumpReader::readBytes(char *dest, qint64 n, const char *field)
{
    if (failed())
        return false;
    if (n < 0 || n > bytesLeft()) {
        fail(QStringLiteral("stream ends inside %1").arg(QLatin1String(field)));
        return false;
    }
    if (n > 0) {
        const qint64 got = m_dev.read(dest, n);
        if (got != n) {
            fail((got >= 0 && m_size < 0 ? QStringLiteral("stream ends inside %1") : QStringLiteral("read error in %1"))
                     .arg(QLatin1String(field)));
            return false;
        }
    }
    m_offset += n;
    return true;
}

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
    QByteArray scratch;
    return readBytes(scratch, n, field);
}

qint32 ReadDumpInt(DumpReader &r, const char *field)
{
    char b[4];
    if (!r.readBytes(b, 4, field))
        return 0;
    return qFromLittleEndian<qint32>(b);
}

double ReadDumpDouble(DumpReader &r, const char *field)
{
    char b[8];
    if (!r.readBytes(b, 8, field))
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(b);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

QString ReadDumpString(DumpReader &r, const char *field)
{
    const qint64 at = r.offset();
    const qint32 n = ReadDumpInt(r, field);
    if (r.failed())
        return {};
    if (n < 0 || n > kDumpMaxString) {
        r.fail(QStringLiteral("%1 length %2").arg(QLatin1String(field)).arg(n), at);
        return {};
    }
    QByteArray bytes;
    if (!r.readBytes(bytes, n, field))
        return {};
    return textOf(bytes);
}

QByteArray ReadDumpBlob(DumpReader &r)
{
    const qint64 at = r.offset();
    const qint32 n = ReadDumpInt(r, "blob");
    if (r.failed())
        return {};
    if (n < 0 || n > r.bytesLeft() || n > maxAnyRecordingBytes()) {
        r.fail(QStringLiteral("blob length %1").arg(n), at);
        return {};
    }
    QByteArray blob;
    if (!r.readBytes(blob, n, "blob") || !isTwoPartBlobHead(blob))
        return blob;
    const qint64 at2 = r.offset();
    const qint32 m = ReadDumpInt(r, "second blob part");
    if (r.failed())
        return {};
    if (m < 0 || m > r.bytesLeft() || 8 + qint64(m) > maxAnyRecordingBytes()) {
        r.fail(QStringLiteral("second blob part length %1").arg(m), at2);
        return {};
    }
    // The second part goes over the first from byte 8 on; a longer first part
    // keeps its remaining bytes behind it.
    if (blob.size() < 8 + qint64(m))
        blob.resize(8 + m);
    if (!r.readBytes(blob.data() + 8, m, "second blob part"))
        return {};
    return blob;
}

int dumpVersionNumber(const QString &text)
{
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
    const int n = int(std::nearbyint(v * 100.0));
    switch (n) {
    case 100: case 110: case 120: case 130: case 131: case 132:
        return n;
    default:
        return 0;
    }
}

bool DumpStreamWriter::writeHeader(qint32 patientCount)
{
    return WriteDumpString(m_dev, QString::fromLatin1(kDumpWriteVersion)) && WriteDumpInt(m_dev, patientCount);
}

bool DumpStreamWriter::writePatient(const ArchivePatient &p, qint32 recordingCount)
{
    QIODevice &d = m_dev;
    bool ok = WriteDumpInt(d, p.code) && WriteDumpString(d, p.name) && WriteDumpString(d, p.mother)
              && WriteDumpString(d, p.taj) && WriteDumpDouble(d, dayNumberFromStamp(p.born))
              && WriteDumpString(d, p.sex) && WriteDumpInt(d, p.height)
              && WriteDumpInt(d, encodeWeight(p.weight)) && WriteDumpString(d, p.doctor)
              && WriteDumpString(d, p.diagnosis) && WriteDumpString(d, p.comment)
              && WriteDumpInt(d, p.recorderPatientId) && WriteDumpInt(d, p.recorderProfile)
              && WriteDumpString(d, p.nickname) && WriteDumpString(d, p.header)
              && WriteDumpString(d, p.nickname2);
    for (qint32 u : p.user)
        ok = ok && WriteDumpInt(d, u);
    for (const QString &a : p.alpha)
        ok = ok && WriteDumpString(d, a);
    return ok && WriteDumpString(d, p.firstName) && WriteDumpString(d, p.gdtId)
           && WriteDumpInt(d, recordingCount);
}

bool DumpStreamWriter::writeRecording(const ArchiveRecording &r)
{
    QIODevice &d = m_dev;
    return WriteDumpInt(d, r.code) && WriteDumpInt(d, r.patientCode)
           && WriteDumpDouble(d, dayNumberFromStamp(r.ekgDate)) && WriteDumpString(d, r.comment)
           && WriteDumpInt(d, r.reference ? 1 : 0) && WriteDumpInt(d, r.pc ? 1 : 0)
           && WriteDumpBlob(d, r.ekg) && WriteDumpInt(d, r.partnerCode.value_or(0))
           && WriteDumpInt(d, r.recorderPatientId.value_or(0))
           && WriteDumpInt(d, r.recorderDate.value_or(0)) && WriteDumpInt(d, r.kind);
}

bool DumpStreamReader::readVersion()
{
    DumpReader &r = m_reader;
    m_reader.setContext(QStringLiteral("version"));
    const qint32 n = ReadDumpInt(r, "version text");
    if (r.failed())
        return false;
    if (n < 0 || n > kDumpMaxString) {
        r.fail(QStringLiteral("version text length %1").arg(n), 0);
        return false;
    }
    QByteArray bytes;
    if (!r.readBytes(bytes, n, "version text"))
        return false;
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
    count = ReadDumpInt(m_reader, "patient count");
    if (!m_reader.failed() && count < 0)
        m_reader.fail(QStringLiteral("patient count %1").arg(count), at);
    return !m_reader.failed();
}

namespace {

std::optional<ArchiveStamp> readStamp(DumpReader &r, const char *field)
{
    const qint64 at = r.offset();
    const double d = ReadDumpDouble(r, field);
    bool ok = true;
    const auto stamp = stampFromDayNumber(d, &ok);
    if (!ok)
        r.fail(QStringLiteral("%1 %2 out of range").arg(QLatin1String(field)).arg(d), at);
    return stamp;
}

} // namespace

void DumpStreamReader::updateContext()
{
    m_reader.setContext(m_recording > 0
                            ? QStringLiteral("patient %1, recording %2").arg(m_patient).arg(m_recording)
                            : QStringLiteral("patient %1").arg(m_patient));
}

bool DumpStreamReader::readPatient(ArchivePatient &p, qint32 &recordingCount)
{
    ++m_patient;
    m_recording = 0;
    updateContext();
    DumpReader &r = m_reader;
    p = ArchivePatient();
    p.code = ReadDumpInt(r, "patient code");
    p.name = ReadDumpString(r, "name");
    p.mother = ReadDumpString(r, "mother's name");
    p.taj = ReadDumpString(r, "TAJ");
    p.born = readStamp(r, "birth date");
    p.sex = ReadDumpString(r, "sex");
    p.height = ReadDumpInt(r, "height");
    p.weight = decodeWeight(ReadDumpInt(r, "weight"));
    p.doctor = ReadDumpString(r, "doctor");
    p.diagnosis = ReadDumpString(r, "diagnosis");
    p.comment = ReadDumpString(r, "comment");
    p.recorderPatientId = ReadDumpInt(r, "recorder patient id");
    p.recorderProfile = ReadDumpInt(r, "recorder profile");
    p.nickname = ReadDumpString(r, "nickname");
    p.header = ReadDumpString(r, "header");
    if (m_version >= 110) {
        p.nickname2 = ReadDumpString(r, "second nickname");
        for (qint32 &u : p.user)
            u = ReadDumpInt(r, "user number");
        for (QString &a : p.alpha)
            a = ReadDumpString(r, "user text");
    }
    if (m_version >= 120) {
        p.firstName = ReadDumpString(r, "first name");
        p.gdtId = ReadDumpString(r, "GDT id");
    }
    if (m_version >= 130)
        for (int i = 0; i < 8; ++i)
            ReadDumpString(r, "screening text");
    const qint64 at = r.offset();
    recordingCount = ReadDumpInt(r, "recording count");
    if (!r.failed() && recordingCount < 0)
        r.fail(QStringLiteral("recording count %1").arg(recordingCount), at);
    return !r.failed();
}

bool DumpStreamReader::readRecording(ArchiveRecording &rec)
{
    ++m_recording;
    updateContext();
    DumpReader &r = m_reader;
    rec = ArchiveRecording();
    rec.code = ReadDumpInt(r, "recording code");
    rec.patientCode = ReadDumpInt(r, "recording's patient code");
    rec.ekgDate = readStamp(r, "recording date");
    rec.comment = ReadDumpString(r, "recording comment");
    rec.reference = ReadDumpInt(r, "reference mark") != 0;
    rec.pc = ReadDumpInt(r, "PC mark") != 0;
    const qint64 blobAt = r.offset();
    rec.ekg = ReadDumpBlob(r);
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
    if (m_version == 100) {
        rec.kind = kindOfVersion100Recording(rec.pc, rec.reference, rec.ekg.size());
        checkKind();
        return !r.failed();
    }
    rec.partnerCode = ReadDumpInt(r, "partner recording");
    rec.recorderPatientId = ReadDumpInt(r, "recorder patient id");
    rec.recorderDate = ReadDumpInt(r, "recorder recording date");
    rec.kind = ReadDumpInt(r, "recording kind");
    checkKind();
    if (m_version >= 130) {
        // The screening block is carried through older databases but not stored.
        for (int i = 0; i < 7; ++i)
            ReadDumpString(r, "screening text");
        ReadDumpInt(r, "screening weight");
        ReadDumpInt(r, "screening number");
        ReadDumpString(r, "screening text");
        for (int i = 0; i < 4; ++i)
            ReadDumpInt(r, "screening number");
        ReadDumpString(r, "screening text");
        ReadDumpInt(r, "screening number");
    }
    if (m_version >= 131)
        rec.lastModified = readStamp(r, "last change");
    if (m_version >= 132) {
        for (int i = 0; i < 6; ++i)
            ReadDumpInt(r, "trailing number");
        ReadDumpString(r, "trailing text");
        ReadDumpString(r, "trailing text");
    }
    return !r.failed();
}

} // namespace sirmon
