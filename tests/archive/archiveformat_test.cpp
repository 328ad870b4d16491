/*
 * Tests the archive stream's encoding primitives and the record reader and writer built on them.
 * Single values go through the writeDump functions and come back through readDumpString and
 * readDumpBlob on a DumpReader. That reader keeps the first error's text and byte offset and
 * returns empty values after a failure. DumpStreamWriter writes a header, then each patient
 * followed by its recordings. DumpStreamReader must be called in the same order: readVersion,
 * readPatientCount, then readPatient and as many readRecording calls as that patient reported.
 * Streams for every version also come from a hand-built fixture, so the reader is checked against
 * bytes the writer never produced.
 */
#include "archive/archiveformat.h"
#include "tests/archive/archivefixture.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QByteArray hex(const char *s)
{
    return QByteArray::fromHex(s);
}

// Runs the writer callback on an in-memory device and returns what it wrote.
template <typename F>
QByteArray written(F f)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    f(buf);
    return buf.data();
}

// Members are built in declaration order: the bytes are copied first, then the buffer wraps them.
// The comma expression opens the buffer just before the reader takes it.
struct ReadBack
{
    QByteArray bytes;
    QBuffer buf;
    DumpReader reader;
    explicit ReadBack(const QByteArray &b) : bytes(b), buf(&bytes), reader((buf.open(QIODevice::ReadOnly), buf)) {}
};

// The result is dereferenced without a check, so every test date must be one that
// stampFromDateTime accepts.
ArchiveStamp stampOf(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return *stampFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
}

// The fixed record set of the committed golden stream.
QByteArray goldenStream()
{
    // A patient with code 1 and an all-'0' header reads back as the read-only patient.
    ArchivePatient ro;
    ro.code = 1;
    ro.name = QStringLiteral("Ismeretlen");
    ro.header = QString(64, QLatin1Char('0'));
    ArchivePatient p;
    p.code = 2;
    p.name = QStringLiteral("Árvíztűrő");
    p.firstName = QStringLiteral("Tükörfúró");
    p.mother = QStringLiteral("Kovács Mária");
    p.taj = QStringLiteral("123 456 789");
    p.sex = QStringLiteral("N");
    p.height = 168;
    p.weight = 64.1;
    p.doctor = QStringLiteral("Dr. Ő");
    p.displayName = QStringLiteral("ARVIZ");
    p.displayName2 = QStringLiteral("AT");
    p.header = QStringLiteral("0123456789ABCDEF").repeated(4);
    // Negative and zero user values and empty alpha entries must survive the round trip.
    p.user = {1, -2, 3, 0, 5};
    p.alpha = {QStringLiteral("a"), {}, QStringLiteral("c"), {}, QStringLiteral("é")};
    p.gdtId = QStringLiteral("GDT-9");
    p.recorderPatientId = 3;
    p.recorderProfile = 2;
    ArchiveRecording a;
    a.code = 10;
    a.patientCode = 2;
    a.ekgDate = stampOf(2024, 5, 1, 12, 34, 56, 789);
    a.comment = QStringLiteral("nyugalmi");
    a.pc = true;
    a.ekg = archivefixture::patternBlob(40, 3);
    a.partnerCode = 11;
    a.recorderPatientId = 4;
    a.recorderDate = 0x60A1B2C3;
    a.kind = 12;
    ArchiveRecording b = a;
    b.code = 11;
    b.ekgDate = stampOf(2024, 5, 1, 23, 59, 59, 999);
    b.reference = true;
    b.partnerCode = 10;
    b.kind = 22;
    // This blob begins like a two-part head, and it must be written so that it reads back
    // unchanged.
    b.ekg = QByteArray("\x0C" "ERGOV1F", 8) + QByteArray("\x2A\0\0\0", 4);
    return written([&](QIODevice &d) {
        DumpStreamWriter w(d);
        // The header carries the patient count. Each patient carries its recording count, and
        // exactly that many recordings follow it.
        w.writeHeader(2);
        w.writePatient(ro, 0);
        w.writePatient(p, 2);
        w.writeRecording(a);
        w.writeRecording(b);
    });
}

QString goldenPath()
{
    // The committed file is compared byte for byte. Running with SIRMON_WRITE_GOLDEN set first
    // rewrites it from goldenStream.
    return testenv::sourceDir() + QStringLiteral("/tests/archive/golden/v120.stream");
}

} // namespace

TEST(ArchivePrimitives, EncodingsTable)
{
    // An empty text is just a zero length.
    EXPECT_EQ(written([](QIODevice &d) { writeDumpString(d, QString()); }), hex("00000000"));
    // A half kilo is stored as negative hundredths, here -7250.
    EXPECT_EQ(written([](QIODevice &d) { writeDumpInt(d, encodeWeight(72.5)); }), hex("AEE3FFFF"));
    EXPECT_EQ(written([](QIODevice &d) { writeDumpDouble(d, dayNumberFromStamp(stampOf(2024, 5, 1, 12, 0, 0, 0))); }),
              hex("00000000B02CE640"));
    // Text is stored one byte per character, so Ő takes a single byte.
    EXPECT_EQ(written([](QIODevice &d) { writeDumpString(d, QStringLiteral("Ő")); }), hex("01000000D5"));

    // Text longer than 65,536 bytes is cut to that length, and the length field then holds 65,536.
    const QByteArray longText = written([](QIODevice &d) { writeDumpString(d, QString(70000, QLatin1Char('x'))); });
    EXPECT_EQ(longText.size(), 4 + 65536);
    EXPECT_EQ(longText.left(4), hex("00000100"));

    // A NUL inside a string ends the text without marking the reader as failed.
    ReadBack zero(hex("05000000") + QByteArray("ab\0cd", 5));
    EXPECT_EQ(readDumpString(zero.reader), QStringLiteral("ab"));
    EXPECT_FALSE(zero.reader.failed());
}

TEST(ArchivePrimitives, Weights)
{
    // Whole kilos stay as they are, and 72.004 rounds to 72.00, so it counts as whole. A fraction
    // becomes minus the hundredths, and zero or negative weights give 0.
    const struct { double kg; qint32 v; } cases[] = {
        {72.0, 72}, {72.004, 72}, {72.5, -7250}, {72.25, -7225}, {64.1, -6410}, {0.0, 0}, {-3.0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encodeWeight(c.kg), c.v) << c.kg;
    EXPECT_DOUBLE_EQ(decodeWeight(-7250), 72.5);
    EXPECT_DOUBLE_EQ(decodeWeight(72), 72.0);
    // A negative value is read as hundredths, so the smallest qint32 gives 2,147,483,648 / 100.
    EXPECT_DOUBLE_EQ(decodeWeight(std::numeric_limits<qint32>::min()), 21474836.48);
}

TEST(ArchivePrimitives, DayNumbersRoundToTheMillisecond)
{
    const ArchiveStamp cases[] = {
        stampOf(2024, 5, 1, 12, 34, 56, 789), stampOf(2024, 5, 1, 23, 59, 59, 999),
        stampOf(1899, 12, 29, 6, 0, 0, 0), stampOf(1850, 1, 1, 0, 0, 0, 1), stampOf(2100, 2, 28, 0, 0, 0, 0),
    };
    // Each stamp must survive the trip through a day number at millisecond precision, including
    // dates before day 0.
    for (ArchiveStamp s : cases) {
        const double d = dayNumberFromStamp(s);
        EXPECT_EQ(stampFromDayNumber(d), s) << d;
    }
    // Below zero the integer part is the date and the fraction the time.
    EXPECT_DOUBLE_EQ(dayNumberFromStamp(stampOf(1899, 12, 29, 6, 0, 0, 0)), -1.25);
    EXPECT_EQ(dateTimeFromStamp(stampFromDayNumber(-1.25)),
              QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));
    // Day 0 stands for no date, in both directions.
    EXPECT_EQ(stampFromDayNumber(0.0), std::nullopt);
    EXPECT_EQ(dayNumberFromStamp(std::nullopt), 0.0);
    bool ok = true;
    // A value that is not a usable date clears ok.
    EXPECT_EQ(stampFromDayNumber(std::numeric_limits<double>::quiet_NaN(), &ok), std::nullopt);
    EXPECT_FALSE(ok);
    stampFromDayNumber(1e300, &ok);
    EXPECT_FALSE(ok);
    // Only what a database timestamp holds, 0001-01-01 to 9999-12-31, else
    // the insert would fail after codes were drawn.
    const struct { double day; bool ok; } range[] = {
        {-693'593.0, true}, {-693'593.5, true}, {-693'594.0, false}, {-700'000.0, false},
        {2'958'465.999, true}, {2'958'466.0, false}, {2'958'465.9999999999, false}, {-2'958'466.0, false},
    };
    // -693,593 is 0001-01-01, and its half still falls on that date. 2,958,466 would be
    // 10000-01-01, and 2,958,465.9999999999 rounds up to it at millisecond precision, so both are
    // refused.
    for (const auto &c : range) {
        stampFromDayNumber(c.day, &ok);
        EXPECT_EQ(ok, c.ok) << c.day;
    }
    EXPECT_EQ(dateTimeFromStamp(stampFromDayNumber(-693'593.0)), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(ArchivePrimitives, VersionTexts)
{
    // A one-digit minor counts as tens (V1.2 is 120, V1.1 is 110). Versions outside the known set
    // give 0.
    const struct { const char *text; int v; } cases[] = {
        {"V1.2", 120}, {"V01.2", 120}, {"V1.20", 120}, {"V1.32", 132}, {"V1.00", 100}, {"V1.1", 110},
        {"V1.30", 130}, {"V1.31", 131}, {"V2.00", 0}, {"X1.20", 0}, {"V1.2a", 0}, {"V", 0}, {"", 0},
        {"V1,20", 0}, {"V1.25", 0}, {"V..1", 0},
    };
    // The default locale is saved and restored, since the loop changes it for the rest of the
    // process.
    const QLocale before;
    // The parse must not follow the locale's decimal separator, so V1,20 is refused even where the
    // comma is the separator.
    for (const char *loc : {"C", "hu_HU", "de_DE"}) {
        QLocale::setDefault(QLocale(QLatin1String(loc)));
        for (const auto &c : cases)
            EXPECT_EQ(dumpVersionNumber(QLatin1String(c.text)), c.v) << c.text << " in " << loc;
    }
    QLocale::setDefault(before);
}

TEST(ArchivePrimitives, TwoPartBlobs)
{
    const QByteArray head = QByteArray("\x08" "ERGOV1F", 8) + hex("2A000000");
    ASSERT_EQ(head.size(), 12);
    // 12-byte first part and 100-byte second: header bytes then the second part.
    const QByteArray second = archivefixture::patternBlob(100, 9);
    // A 12-byte first part that starts like the head is followed by a second length and part. The
    // result is the head's 8 bytes with the second part laid over from offset 8, so a 100-byte
    // part replaces bytes 8 to 11.
    ReadBack a(hex("0C000000") + head + hex("64000000") + second);
    const QByteArray joined = readDumpBlob(a.reader);
    EXPECT_EQ(joined, head.left(8) + second);
    // A 2-byte second part leaves the first part's bytes 10 and 11.
    ReadBack b(hex("0C000000") + head + hex("02000000") + "zz");
    EXPECT_EQ(readDumpBlob(b.reader), head.left(8) + "zz" + head.mid(10, 2));
    // Seven bytes are never a two-part head.
    ReadBack c(hex("07000000") + QByteArray("\x08" "ERGOV1", 7) + hex("DEADBEEF"));
    EXPECT_EQ(readDumpBlob(c.reader), QByteArray("\x08" "ERGOV1", 7));
    // The four bytes after the seven-byte blob are left unread.
    EXPECT_EQ(c.reader.bytesLeft(), 4);

    // The writer splits a head-like blob so that it reads back byte for byte.
    for (const QByteArray &blob : {head, head + second, head.left(8), QByteArray("\x07" "ERGOV1Fxyz", 11)}) {
        // The cases are the exact head, a head with data after it, an 8-byte head alone and an
        // 11-byte text with a different first byte.
        const QByteArray out = written([&](QIODevice &d) { writeDumpBlob(d, blob); });
        ReadBack r(out);
        EXPECT_EQ(readDumpBlob(r.reader), blob);
        EXPECT_EQ(r.reader.bytesLeft(), 0);
        EXPECT_FALSE(r.reader.failed());
    }
    // An empty blob is only its zero length.
    EXPECT_EQ(written([](QIODevice &d) { writeDumpBlob(d, QByteArray()); }), hex("00000000"));
}

TEST(ArchivePrimitives, LengthsFromTheFileAreChecked)
{
    // A string longer than 65,536 is refused at its length field, offset 0. A string whose text
    // runs past the end fails at the text, offset 4. A blob longer than what remains is refused at
    // its length, and after an 8-byte head the error moves to the second length, offset 12.
    const struct { QByteArray bytes; bool blob; const char *what; qint64 offset; } cases[] = {
        {hex("FFFFFF7F") + "abc", false, "string length 2147483647", 0},
        {hex("01000100") + "abc", false, "string length 65537", 0},
        {hex("FFFFFFFF"), false, "string length -1", 0},
        {hex("05000000") + "abc", false, "stream ends inside string", 4},
        {hex("FFFFFFFF") + "abcdef", true, "blob length -1", 0},
        {hex("07000000") + "abcdef", true, "blob length 7", 0},
        {hex("0800000008") + "ERGOV1F" + hex("FFFFFFFF"), true, "second blob part length -1", 12},
        {hex("0800000008") + "ERGOV1F" + hex("05000000") + "ab", true, "second blob part length 5", 12},
        {hex("0100"), true, "stream ends inside blob", 0},
    };
    for (const auto &c : cases) {
        ReadBack r(c.bytes);
        // Each failure returns an empty value.
        if (c.blob)
            EXPECT_TRUE(readDumpBlob(r.reader).isEmpty());
        else
            EXPECT_TRUE(readDumpString(r.reader).isEmpty());
        ASSERT_TRUE(r.reader.failed()) << c.what;
        EXPECT_EQ(r.reader.error().what, QLatin1String(c.what));
        EXPECT_EQ(r.reader.error().offset, c.offset) << c.what;
    }
}

TEST(ArchiveStream, MinimalStreamLayout)
{
    ArchivePatient p;
    p.header = QString(64, QLatin1Char('0'));
    ArchiveRecording r;
    r.ekg = "abc";
    const QByteArray s = written([&](QIODevice &d) {
        DumpStreamWriter w(d);
        w.writeHeader(1);
        w.writePatient(p, 1);
        w.writeRecording(r);
    });
    // The stream is 248 bytes in all. The first 13 are the length 5, the five-character version
    // text and the patient count 1.
    EXPECT_EQ(s.size(), 248);
    EXPECT_EQ(s.left(13), hex("0500000056312E323001000000"));
}

TEST(ArchiveStream, GoldenV120IsReproducedAndReadsBack)
{
    QFile f(goldenPath());
    const QByteArray stream = goldenStream();
    if (qEnvironmentVariableIsSet("SIRMON_WRITE_GOLDEN")) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stream);
        f.close();
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << goldenPath().toStdString();
    EXPECT_EQ(f.readAll(), stream);

    QByteArray bytes = stream;
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    DumpStreamReader r(buf);
    ASSERT_TRUE(r.readVersion());
    EXPECT_EQ(r.version(), 120);
    qint32 n = 0, recs = 0;
    ASSERT_TRUE(r.readPatientCount(n));
    EXPECT_EQ(n, 2);
    ArchivePatient p;
    ASSERT_TRUE(r.readPatient(p, recs));
    // The first patient written was ro, with no recordings.
    EXPECT_TRUE(p.isReadOnlyPatient());
    EXPECT_EQ(recs, 0);
    ASSERT_TRUE(r.readPatient(p, recs));
    EXPECT_EQ(p.name, QStringLiteral("Árvíztűrő"));
    EXPECT_EQ(p.firstName, QStringLiteral("Tükörfúró"));
    // The birth date was never set, so it is written as day 0 and reads back as no date.
    EXPECT_EQ(p.born, std::nullopt);
    EXPECT_DOUBLE_EQ(p.weight, 64.1);
    EXPECT_EQ(p.alpha[4], QStringLiteral("é"));
    EXPECT_EQ(p.user[1], -2);
    EXPECT_EQ(p.gdtId, QStringLiteral("GDT-9"));
    ASSERT_EQ(recs, 2);
    ArchiveRecording a, b;
    ASSERT_TRUE(r.readRecording(a));
    ASSERT_TRUE(r.readRecording(b));
    EXPECT_EQ(a.ekgDate, stampOf(2024, 5, 1, 12, 34, 56, 789));
    EXPECT_EQ(b.ekgDate, stampOf(2024, 5, 1, 23, 59, 59, 999));
    EXPECT_EQ(a.partnerCode, 11);
    EXPECT_EQ(b.ekg, QByteArray("\x0C" "ERGOV1F", 8) + QByteArray("\x2A\0\0\0", 4));
    EXPECT_EQ(b.kind, 22);
    EXPECT_TRUE(b.reference);
    // Nothing is left unread after the last recording.
    EXPECT_EQ(r.offset(), bytes.size());
}

TEST(ArchiveStream, EveryVersionReadsExactlyItsFields)
{
    using namespace archivefixture;
    for (int version : {100, 110, 120, 130, 131, 132}) {
        SCOPED_TRACE(version);
        // The fixture writes version-specific fields by hand, so fields this version lacks must
        // stay empty or zero.
        QByteArray bytes = buildStream(version);
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        DumpStreamReader r(buf);
        ASSERT_TRUE(r.readVersion());
        EXPECT_EQ(r.version(), version);
        qint32 n = 0, recs = 0;
        ASSERT_TRUE(r.readPatientCount(n));
        ArchivePatient p;
        ASSERT_TRUE(r.readPatient(p, recs)) << r.error().text().toStdString();
        EXPECT_EQ(p.code, 7);
        EXPECT_EQ(p.name, QStringLiteral("Kovács"));
        EXPECT_EQ(p.mother, QStringLiteral("Nagy Éva"));
        EXPECT_EQ(dateTimeFromStamp(p.born).date(), QDate(2000, 1, 2));
        EXPECT_DOUBLE_EQ(p.weight, 72.5);
        EXPECT_EQ(p.header, QString(64, QLatin1Char('A')));
        EXPECT_EQ(p.displayName2, version >= 110 ? QStringLiteral("K2") : QString());
        EXPECT_EQ(p.user[4], version >= 110 ? 105 : 0);
        EXPECT_EQ(p.alpha[0], version >= 110 ? QStringLiteral("a1") : QString());
        EXPECT_EQ(p.firstName, version >= 120 ? QStringLiteral("Péter") : QString());
        EXPECT_EQ(p.gdtId, version >= 120 ? QStringLiteral("G7") : QString());
        const auto expected = fixtureRecordings(version);
        ASSERT_EQ(recs, expected.size());
        // Version 1.00 stores no kind. The expected kinds follow the fixture's pc and ref flags
        // and blob sizes.
        const qint32 v100Kinds[] = {4, 3, 5, 2, 1};
        for (int i = 0; i < recs; ++i) {
            ArchiveRecording rec;
            ASSERT_TRUE(r.readRecording(rec)) << r.error().text().toStdString();
            EXPECT_EQ(rec.code, expected[i].code);
            EXPECT_EQ(rec.ekg, expected[i].blob);
            EXPECT_EQ(rec.ekgDate, stampFromDayNumber(expected[i].ekgDate));
            if (version == 100) {
                EXPECT_EQ(rec.kind, v100Kinds[i]);
                // Fields absent from 1.00 stay unset rather than zero.
                EXPECT_EQ(rec.partnerCode, std::nullopt);
                EXPECT_EQ(rec.recorderPatientId, std::nullopt);
                EXPECT_EQ(rec.recorderDate, std::nullopt);
            } else {
                EXPECT_EQ(rec.kind, expected[i].kind);
                EXPECT_EQ(rec.partnerCode, expected[i].partner);
                EXPECT_EQ(rec.recorderDate, expected[i].recDate);
            }
            EXPECT_EQ(rec.lastModified, version >= 131 ? stampFromDayNumber(45414.0) : std::nullopt);
            // changeStamp falls back to the recording date when the version has no last-modified
            // field.
            EXPECT_EQ(rec.changeStamp(), version >= 131 ? rec.lastModified : rec.ekgDate);
        }
        EXPECT_EQ(r.offset(), bytes.size());
    }
}

TEST(ArchiveStream, ErrorsNameTheRecordAndOffset)
{
    using namespace archivefixture;
    QByteArray bytes = buildStream(120);
    // The first recording's blob length sits behind its fixed fields.
    Bytes head;
    head.str(versionText(120)).i32(1);
    writePatient(head, 120, 2);
    // After the patient come the code, the fixed 7, the day number, the 4-byte comment with its
    // length, ref and pc. The next 4 bytes are the blob length, 300.
    const qint64 blobAt = head.b.size() + 4 + 4 + 8 + (4 + 4) + 4 + 4;  // "els\xF5" is 4 bytes
    ASSERT_EQ(bytes.mid(blobAt, 4), QByteArray::fromHex("2C010000"));
    bytes.replace(blobAt, 4, QByteArray::fromHex("FFFFFFFF"));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    DumpStreamReader r(buf);
    qint32 n, recs;
    ArchivePatient p;
    ArchiveRecording rec;
    ASSERT_TRUE(r.readVersion() && r.readPatientCount(n) && r.readPatient(p, recs));
    EXPECT_FALSE(r.readRecording(rec));
    // The message gives the absolute offset and, counting from 1, the patient and the recording.
    EXPECT_EQ(r.error().text(), QStringLiteral("blob length -1 at offset %1, patient 1, recording 1").arg(blobAt));

    // Empty input, a wrong first letter, an oversized length and a too-short version text are all
    // refused by readVersion.
    for (const QByteArray &notArchive : {QByteArray(), hex("05000000") + "X1.20", hex("FFFFFF7F") + "V1.20",
                                         hex("05000000") + "V1"}) {
        QByteArray b = notArchive;
        QBuffer nb(&b);
        nb.open(QIODevice::ReadOnly);
        DumpStreamReader nr(nb);
        EXPECT_FALSE(nr.readVersion());
        EXPECT_TRUE(nr.error().isSet());
    }
}

// A recording holds at most what its kind can: one block of 65,536 bytes for
// the analysed kinds, the processed ring for long real-time recordings, 90,001
// frames for raw ones, 32 MiB for a stress record; a row without a kind (0),
// which the viewer opens, one block.
// A longer blob is refused at its length field, before anything is allocated;
// a kind the program never made is refused whatever its size.
TEST(ArchiveStream, RecordingLengthsAreBoundedByTheirKind)
{
    // Kinds 6 and 1 take one 65,536-byte block; kind 5 takes up to 4,320,000 and kind 30 up to
    // 3,240,036. Kind 22 accepts 5,000,000, and kind 0 takes one block. Kinds 99, 32 and -1 are
    // refused whatever the size.
    const struct { qint32 kind; qint64 size; bool ok; } cases[] = {
        {6, 65'536, true},        {6, 65'537, false},       {21, 65'537, false},
        {1, 65'536, true},        {4, 65'537, false},       {5, 4'320'000, true},
        {26, 4'320'001, false},   {30, 3'240'036, true},    {31, 3'240'037, false},
        {22, 5'000'000, true},    {0, 65'536, true},        {0, 65'537, false},
        {0, 15'728'640, false},   {99, 10, false},
        {32, 10, false},          {-1, 10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.size << " bytes");
        archivefixture::Bytes s;
        s.str("V1.20").i32(1);
        archivefixture::writePatient(s, 120, 1);
        // These are the same offsets as a fixture recording with an empty comment: code, the 7,
        // the day number, the comment's length field, ref and pc.
        const qint64 blobAt = s.b.size() + 4 + 4 + 8 + 4 + 4 + 4;
        // The kind comes after the blob in the stream, yet the expected error points at the blob's
        // length field.
        s.i32(1).i32(7).f64(45413.5).str("").i32(0).i32(0).blob(QByteArray(int(c.size), '\x02'))
            .i32(0).i32(0).i32(0).i32(c.kind);
        QBuffer buf(&s.b);
        buf.open(QIODevice::ReadOnly);
        DumpStreamReader r(buf);
        qint32 n = 0, recs = 0;
        ArchivePatient p;
        ArchiveRecording rec;
        ASSERT_TRUE(r.readVersion() && r.readPatientCount(n) && r.readPatient(p, recs));
        EXPECT_EQ(r.readRecording(rec), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error().offset, blobAt);
            // knownRecordingKind decides which of the two messages is expected.
            const QString why = knownRecordingKind(c.kind)
                                    ? QStringLiteral("blob length %1 for a recording of kind %2").arg(c.size).arg(c.kind)
                                    : QStringLiteral("unknown recording kind %1").arg(c.kind);
            EXPECT_TRUE(r.error().what.startsWith(why))
                << r.error().what.toStdString();
        }
    }
    // Past every kind's bound: refused at the length, though the bytes are there.
    archivefixture::Bytes big;
    // 32 MiB plus one byte, with all its bytes present, is refused by readDumpBlob alone, with no
    // kind involved.
    big.i32((32 << 20) + 1).raw(QByteArray((32 << 20) + 1, 'x'));
    ReadBack rb(big.b);
    EXPECT_TRUE(readDumpBlob(rb.reader).isEmpty());
    EXPECT_EQ(rb.reader.error().what, QStringLiteral("blob length 33554433"));
}
