// The whole archive path on real databases made from the schema script:
// export through the data module, the file, and the merge back in.
#include "core/database.h"
#include "core/securehash.h"
#include "core/writescope.h"
#include "archive/archivedb.h"
#include "archive/archiveformat.h"
#include "archive/archiveolder.h"
#include "tests/archive/archivefixture.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtEndian>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <memory>

// Readable failures: Qt's strings as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace sirmon;

namespace {

// Every DbSettings field except the file path keeps its default, and the caller owns the opened
// module.
std::unique_ptr<Database> openDb(const QString &path)
{
    DbSettings s;
    s.fbdb = path;
    auto dm = std::make_unique<Database>(s);
    dm->open();
    return dm;
}

// Builds a UTC stamp that includes milliseconds. The dereference expects stampFromDateTime to give
// a value for every date these tests use.
ArchiveStamp at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return *stampFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
}

// The read-only patient's header is 64 '0' characters, while the other two patients get 64 of 'B'
// and 'C'.
QString readOnlyHeader()
{
    return QString(64, QLatin1Char('0'));
}

// Every row of a table as text, blobs as their SHA-1, in code order: what a
// failed import must leave exactly as it was.
QString tableDump(Database &dm, const QString &table)
{
    QString out;
    // openSql hands back a query already on its first row, so the loop tests isValid before
    // reading. An empty table gives an empty string.
    for (QSqlQuery q = dm.openSql(QStringLiteral("select * from %1 order by code").arg(table)); q.isValid(); q.next()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            const QVariant v = q.value(i);
            // A blob is replaced by its SHA-1, so a 2 MiB recording costs 40 hex characters in the
            // dump yet still differs if any byte does. NULL reads as <null>, which keeps it apart
            // from an empty text.
            out += v.isNull() ? QStringLiteral("<null>")
                   : v.typeId() == QMetaType::QByteArray
                       ? QString::fromLatin1(QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Sha1).toHex())
                       : v.toString();
            // Each value ends with '|' and each row with a newline, so dumps can be compared whole
            // or line by line.
            out += QLatin1Char('|');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

QString databaseDump(Database &dm)
{
    // Only the patient and ecg rows are compared here; the code generators are checked on their
    // own where a test needs them.
    return tableDump(dm, QStringLiteral("patient")) + tableDump(dm, QStringLiteral("ecg"));
}

int count(Database &dm, const QString &sql, const SqlArgs &args = {})
{
    // The first column of the first row, read as an int; a null QVariant reads as 0 through toInt.
    return dm.queryValue(sql, args).toInt();
}

// A realistic blob of `size` bytes (a slow wave with a little noise).
QByteArray ecgBlob(int size, int seed)
{
    QByteArray b(size, '\0');
    // x is a linear congruential generator started from `seed`, so each seed gives the same bytes
    // on every run.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; i += 2) {
        x = x * 1103515245u + 12345u;
        // Each 16-bit sample is a sine of amplitude 800 plus 0..31 of noise taken from bits 16..20
        // of x, stored low byte first. For example, seed 1 at i = 0 gives 800·sin(1) ≈ 673 plus
        // the noise.
        const qint16 v = qint16(800.0 * std::sin(i * 0.01 + seed) + ((x >> 16) & 0x1F));
        b[i] = char(v & 0xFF);
        // With an odd size, the last byte holds only the low half of a sample.
        if (i + 1 < size)
            b[i + 1] = char((v >> 8) & 0xFF);
    }
    b[0] = 1;  // never a two-part head
    return b;
}

struct SourceRows
{
    // These are the codes fillSource gave the rows, so the round trip can find each source row's
    // counterpart in the target.
    qint32 readOnly = 0, patient = 0, other = 0;
    QList<qint32> recordings;  // of `patient`: linked pair, stress, big
};

// `values` lists the 16 columns in the insert's order. born goes through stampParam's SQL fragment
// rather than a plain placeholder, so it must be a stampValue.
qint32 insertPatient(WriteScope &w, const SqlArgs &values)
{
    return w.insertReturningKey(
        QStringLiteral("insert into patient (name, keresztnev, mother, taj, born, sex, height, weight, becenev, "
                       "header, comment, user1, alpha3, gdt_id, kutyuid, kutyuprofile) values (?, ?, ?, ?, %1, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?) returning code").arg(stampParam()),
        values);
}

// Every recording gets referencia 'T', pc 'F', kutyupatid 4 and kutyuekgdate 3000000000, which is
// past qint32's 2147483647, so those columns take part in the round trip too. The comment is
// stored as UTF-8 bytes, and lastmod may be null.
qint32 insertRecording(WriteScope &w, qint32 patient, ArchiveStamp date, qint32 kind, const QByteArray &blob,
                       std::optional<ArchiveStamp> lastmod, const QString &comment = {})
{
    return w.insertReturningKey(
        QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg, referencia, pc, comment, kutyupatid, "
                       "kutyuekgdate, lastmod) values (?, %1, ?, ?, 'T', 'F', ?, 4, 3000000000, %1) returning code")
            .arg(stampParam()),
        {patient, stampValue(date), kind, blob, comment.toUtf8(), stampValue(lastmod)});
}

// The round trip's source: the read-only patient, a patient with Hungarian
// texts, no birth date, 64.1 kg, two linked recordings, an external-file
// stress record and a 2 MB recording, and a second patient.
SourceRows fillSource(Database &dm)
{
    SourceRows s;
    // All rows go in through one WriteScope that is committed at the end.
    WriteScope w(dm);
    const QVariant noDate = stampValue(std::nullopt);
    // The read-only patient has a name, "-" as mother and TAJ, zero height and weight, and its
    // header; everything else is NULL.
    s.readOnly = insertPatient(w, {"Ismeretlen", QVariant(), "-", "-", noDate, QVariant(), 0, 0.0, QVariant(),
                                   readOnlyHeader(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                   QVariant()});
    // This patient fills every carried column: non-ASCII texts, a comment given as UTF-8 bytes, a
    // weight of 64.1 that must come back exactly, and no birth date.
    s.patient = insertPatient(w, {"Árvíztűrő", "Tükörfúrógép", QVariant(), "123456788", noDate, "N", 172, 64.1,
                                  "Tükike", QString(64, QLatin1Char('B')), QByteArray("megjegyzés ő"), 7, "alfa",
                                  "G-1", 3, 2});
    s.other = insertPatient(w, {"Kiss", "Anna", "Nagy Éva", "987654321", stampValue(at(1970, 1, 2, 0, 0, 0, 0)), "F",
                                160, 72.5, "Ani", QString(64, QLatin1Char('C')), QVariant(), QVariant(), QVariant(),
                                QVariant(), QVariant(), QVariant()});
    // d1 and d2 carry milliseconds, and d2 is the last millisecond of its day. d3 lies in the
    // daylight-saving gap that TimestampsPassUnchangedInAnyTimeZone reads back as no date.
    const ArchiveStamp d1 = at(2024, 5, 1, 12, 34, 56, 789), d2 = at(2024, 5, 1, 23, 59, 59, 999);
    const ArchiveStamp d3 = at(2024, 3, 31, 2, 30, 0, 5), d4 = at(2024, 5, 2, 8, 0, 0, 0);
    s.recordings << insertRecording(w, s.patient, d1, 12, ecgBlob(5000, 1), d1, QStringLiteral("első"));
    // The last change is given later than the recording date here, so lastmod and ekgdate are
    // carried as two separate values.
    s.recordings << insertRecording(w, s.patient, d2, 13, ecgBlob(4000, 2), d2 + 1000);
    // The stress record is 12 bytes in all, and its size is checked after the round trip.
    QByteArray stress = QByteArray("\x0C" "ERGOV1F", 8);
    stress.append("\x05\x00\x00\x00", 4);
    s.recordings << insertRecording(w, s.patient, d3, 22, stress, d3);
    // A 2 MiB blob, so a large recording also has to pass through the file.
    s.recordings << insertRecording(w, s.patient, d4, 5, ecgBlob(2 * 1024 * 1024, 3), d4);
    // The first two recordings are linked both ways, each kutyuid naming the other's code. Those
    // codes exist only after both inserts, hence the updates.
    w.execSql(QStringLiteral("update ecg set kutyuid=? where code=?"), {s.recordings[1], s.recordings[0]});
    w.execSql(QStringLiteral("update ecg set kutyuid=? where code=?"), {s.recordings[0], s.recordings[1]});
    // The other patient's recording is not kept in `s`; it counts only toward the totals.
    insertRecording(w, s.other, at(2023, 1, 1, 10, 0, 0, 0), 12, ecgBlob(300, 4), at(2023, 1, 1, 10, 0, 0, 0));
    w.commit();
    return s;
}

// The columns the archive carries, with NULL read as the format's 0 or "".
QString patientView(Database &dm, qint32 code)
{
    // Each column is read through coalesce, so a NULL and the format's 0 or "" compare equal
    // between source and target. Only the first 6 characters of becenev are compared.
    QSqlQuery q = dm.openSql(
        QStringLiteral("select coalesce(name,''), coalesce(keresztnev,''), coalesce(mother,''), coalesce(taj,''), "
                       "coalesce(%1,0), coalesce(sex,''), coalesce(height,0), coalesce(weight,0), "
                       "coalesce(doctor,''), coalesce(kutyuid,0), coalesce(kutyuprofile,0), coalesce(substring(becenev from 1 for 6),''), "
                       "coalesce(header,''), coalesce(becenev2,''), coalesce(user1,0), coalesce(alpha3,''), "
                       "coalesce(gdt_id,''), diagnosis, comment from patient where code=?")
            .arg(stampColumn(QStringLiteral("born"))),
        {code});
    QString out;
    // A missing patient reads "<missing>", so a comparison against it still fails with readable
    // text.
    if (!q.isValid())
        return QStringLiteral("<missing>");
    // The 17 coalesced columns come first, then diagnosis and comment through memoText.
    for (int i = 0; i < 17; ++i)
        out += q.value(i).toString() + QLatin1Char('|');
    out += memoText(q.value(17)) + QLatin1Char('|') + memoText(q.value(18));
    return out;
}

// The ecg columns the archive carries, as text; the blob is kept apart for an exact compare, and
// partner holds the linked code, 0 when there is none.
struct RecordingView
{
    QString columns;
    QByteArray blob;
    qint32 partner = 0;
};

RecordingView recordingView(Database &dm, qint32 code)
{
    QSqlQuery q = dm.openSql(
        QStringLiteral("select %1, coalesce(referencia,'F'), coalesce(pc,'F'), coalesce(kutyupatid,0), "
                       "coalesce(kutyuekgdate,0), ekgtype, comment, ekg, coalesce(kutyuid,0) from ecg where code=?")
            .arg(stampColumn(QStringLiteral("ekgdate"))),
        {code});
    RecordingView v;
    // A missing row leaves an empty view with partner 0.
    if (!q.isValid())
        return v;
    // The six plain columns, then the comment. kutyuid stays out of `columns` because codes differ
    // between databases; links are checked through recMap instead.
    for (int i = 0; i < 6; ++i)
        v.columns += q.value(i).toString() + QLatin1Char('|');
    v.columns += memoText(q.value(6));
    v.blob = q.value(7).toByteArray();
    v.partner = q.value(8).toInt();
    return v;
}

QList<qint32> codesOf(Database &dm, const QString &sql, const SqlArgs &args = {})
{
    QList<qint32> out;
    // The first column of every row as an int, in the query's order.
    for (QSqlQuery q = dm.openSql(sql, args); q.isValid(); q.next())
        out << q.value(0).toInt();
    return out;
}

QStringList filesIn(const QString &dir)
{
    // Hidden files count too, so a leftover temporary file of any name fails the emptiness checks.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

class ArchiveDbTest : public ::testing::Test
{
protected:
    // Each test gets two fresh databases built from the schema script, and fresh file and temp
    // directories. The export and import put their temporary files in tmp, which must be empty
    // afterwards.
    void SetUp() override
    {
        sourcePath = testenv::freshDatabase();
        targetPath = testenv::freshDatabase();
        ASSERT_FALSE(sourcePath.isEmpty());
        ASSERT_FALSE(targetPath.isEmpty());
        source = openDb(sourcePath);
        target = openDb(targetPath);
        dir = testenv::freshDir(QStringLiteral("files"));
        tmp = testenv::freshDir(QStringLiteral("tmp"));
    }

    // Exports every patient, in name order, as a whole archive. capacity stays at its default of 0
    // unless a test asks for volumes through volumeCapacity.
    ArchiveExportResult exportAll(Database &dm, const QString &file, qint64 capacity = 0)
    {
        ArchiveExportRequest req;
        req.mode = ArchiveExportRequest::Archive;
        req.patientCodes = codesOf(dm, QStringLiteral("select code from patient order by name"));
        req.target = file;
        req.capacity = capacity;
        req.tempDir = tmp;
        DbArchiveSource src(dm);
        return exportArchive(src, req, VolumeHooks::defaults());
    }

    struct ImportOutcome
    {
        bool ok;
        MessageId message;
        QString detail;
        qint32 patient, latest;
        ArchiveImportStats stats;
    };

    // A fresh importer for each call. Everything the tests check is copied out, whether the import
    // succeeded or not.
    ImportOutcome importFile(Database &dm, const QString &file, VolumeHooks hooks = VolumeHooks::defaults())
    {
        DbArchiveStore store(dm);
        ArchiveImporter imp(store);
        const bool ok = imp.importFile(file, tmp, hooks);
        return {ok, imp.failureMessage(), imp.failureDetail(), imp.importedPatientCode(), imp.latestEcgCode(),
                imp.stats()};
    }

    // Imports from memory with no volume hooks and no temp directory. `stream` is taken by value
    // because QBuffer needs a QByteArray it can point at without const.
    ImportOutcome importStream(Database &dm, QByteArray stream)
    {
        QBuffer buf(&stream);
        buf.open(QIODevice::ReadOnly);
        DbArchiveStore store(dm);
        ArchiveImporter imp(store);
        const bool ok = imp.importStream(buf);
        return {ok, imp.failureMessage(), imp.failureDetail(), imp.importedPatientCode(), imp.latestEcgCode(),
                imp.stats()};
    }

    QString sourcePath, targetPath, dir, tmp;
    std::unique_ptr<Database> source, target;
};

} // namespace

// The driver binds a QDateTime's date and time as they are, whatever the time
// zone; it hands a stored time back as a local QDateTime, which is no date at
// all inside a daylight-saving gap. The archive's millisecond path keeps both.
TEST_F(ArchiveDbTest, TimestampsPassUnchangedInAnyTimeZone)
{
    // A zone with daylight saving, with tzset so the C library takes it at once. The setting stays
    // for the rest of the process.
    qputenv("TZ", "Europe/Budapest");
    tzset();
    const QDateTime gap(QDate(2024, 3, 31), QTime(2, 30, 0, 5), Qt::UTC);
    const QDateTime summer(QDate(2024, 5, 1), QTime(12, 34, 56, 789), Qt::UTC);
    WriteScope w(*target);
    for (const QDateTime &dt : {gap, summer}) {
        const qint32 code = w.insertReturningKey(QStringLiteral("insert into ecg (ekgdate) values (?) returning code"), {dt});
        // The stored text has four fractional digits, so the milliseconds read back with a
        // trailing 0: 12:34:56.789 is stored as 12:34:56.7890.
        EXPECT_EQ(w.queryValue(QStringLiteral("select cast(ekgdate as varchar(30)) from ecg where code=?"), {code}),
                  dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1Char('0'));
        QSqlQuery q = w.execSql(QStringLiteral("select ekgdate, %1 from ecg where code=?").arg(stampColumn("ekgdate")), {code});
        ASSERT_TRUE(q.next());
        // Read back as a QDateTime, only the gap time comes out invalid; read through stampColumn,
        // both times give their stamps back.
        EXPECT_EQ(q.value(0).toDateTime().isValid(), dt != gap);
        EXPECT_EQ(stampFromColumn(q.value(1)), stampFromDateTime(dt));
    }
    const ArchiveStamp s = at(2024, 5, 1, 23, 59, 59, 999);
    // The last millisecond of a day, bound through stampParam, must not round up into the next
    // day.
    EXPECT_EQ(w.queryValue(QStringLiteral("select cast(%1 as varchar(30)) from rdb$database").arg(stampParam()),
                           {stampValue(s)}),
              "2024-05-01 23:59:59.9990");
    EXPECT_EQ(w.queryValue(QStringLiteral("select %1 from rdb$database").arg(stampColumn(stampParam())), {stampValue(s)})
                  .toLongLong(),
              s);
    // Before the day-number origin too.
    const ArchiveStamp old = at(1850, 6, 1, 6, 0, 0, 1);
    // The same holds before the day-number origin, where the day number is negative.
    EXPECT_EQ(w.queryValue(QStringLiteral("select %1 from rdb$database").arg(stampColumn(stampParam())), {stampValue(old)})
                  .toLongLong(),
              old);
}

TEST_F(ArchiveDbTest, RoundTripCarriesEveryColumnAndLinks)
{
    const SourceRows src = fillSource(*source);
    const QString file = dir + QStringLiteral("/export.dat");
    // 3 patients, the read-only one included, and 5 recordings: four of one patient and one of the
    // other.
    const auto ex = exportAll(*source, file);
    ASSERT_TRUE(ex.ok) << int(ex.message) << ex.detail.toStdString();
    EXPECT_EQ(ex.patientsWritten, 3);
    EXPECT_EQ(ex.recordingsWritten, 5);
    // The export removes its temporary files before it returns.
    EXPECT_TRUE(filesIn(tmp).isEmpty());

    const auto im = importFile(*target, file);
    ASSERT_TRUE(im.ok) << int(im.message) << im.detail.toStdString();
    EXPECT_TRUE(filesIn(tmp).isEmpty());
    EXPECT_EQ(count(*target, "select count(*) from patient"), 3);
    EXPECT_EQ(count(*target, "select count(*) from ecg"), 5);

    // Patients by header, recordings by date: every carried column equal.
    QMap<qint32, qint32> recMap;
    // Codes differ between the databases, so each patient is found by its header and each
    // recording by its patient and exact stamp.
    for (qint32 code : {src.readOnly, src.patient, src.other}) {
        const QString header = source->queryValue("select header from patient where code=?", {code});
        const qint32 t = target->queryValue("select code from patient where header=?", {header}).toInt();
        ASSERT_GT(t, 0);
        EXPECT_EQ(patientView(*target, t), patientView(*source, code));
        for (qint32 r : codesOf(*source, "select code from ecg where patientcode=?", {code})) {
            const QString when = source->queryValue(QStringLiteral("select %1 from ecg where code=?")
                                                        .arg(stampColumn("ekgdate")), {r});
            const qint32 match = target->queryValue(
                QStringLiteral("select code from ecg where patientcode=? and ekgdate=%1").arg(stampParam()),
                {t, when.toLongLong()}).toInt();
            ASSERT_GT(match, 0) << "recording " << r;
            recMap[r] = match;
            const RecordingView a = recordingView(*source, r), b = recordingView(*target, match);
            EXPECT_EQ(b.columns, a.columns);
            EXPECT_TRUE(b.blob == a.blob) << "blob of " << r;
        }
    }
    // Links are rewritten to the target's own codes: each recording of the pair names the other's
    // new code.
    EXPECT_EQ(recordingView(*target, recMap[src.recordings[0]]).partner, recMap[src.recordings[1]]);
    EXPECT_EQ(recordingView(*target, recMap[src.recordings[1]]).partner, recMap[src.recordings[0]]);
    // The 12-byte stress record comes back as 12 bytes.
    EXPECT_EQ(recordingView(*target, recMap[src.recordings[2]]).blob.size(), 12);
    // The weight must compare equal to 64.1 as a double, with no rounding on the way.
    EXPECT_EQ(target->queryValue("select weight from patient where header=?", {QString(64, 'B')}).toDouble(), 64.1);
    // The missing birth date stays NULL, which reads as empty, and does not become a zero date.
    EXPECT_TRUE(target->queryValue("select born from patient where header=?", {QString(64, 'B')}).isEmpty());
    // Archive order is by name: "Árvíztűrő" < "Ismeretlen" < "Kiss" in the source's order.
    const QList<qint32> order = codesOf(*source, "select code from patient order by name");
    const QString lastHeader = source->queryValue("select header from patient where code=?", {order.last()});
    const qint32 lastTarget = target->queryValue("select code from patient where header=?", {lastHeader}).toInt();
    // The importer reports the archive's last patient, which is the last by name, and that
    // patient's newest recording by date.
    EXPECT_EQ(im.patient, lastTarget);
    EXPECT_EQ(im.latest, target->queryValue("select first 1 code from ecg where patientcode=? order by ekgdate desc",
                                            {lastTarget}).toInt());
}

TEST_F(ArchiveDbTest, ImportingAgainAddsAndRewritesNothing)
{
    fillSource(*source);
    const QString file = dir + QStringLiteral("/export.dat");
    ASSERT_TRUE(exportAll(*source, file).ok);
    ASSERT_TRUE(importFile(*target, file).ok);

    // Patients are rewritten with equal values (a NULL text may become "");
    // recordings are not touched at all.
    auto patients = [](Database &db) {
        QStringList out;
        for (qint32 code : codesOf(db, "select code from patient order by code"))
            out << patientView(db, code);
        return out;
    };
    // The file is imported again into the target it filled and also back into the source it came
    // from. In both, all 5 recordings are kept and none is added or rewritten.
    for (Database *db : {target.get(), source.get()}) {
        const QString before = tableDump(*db, "ecg");
        const QStringList patientsBefore = patients(*db);
        const auto again = importFile(*db, file);
        ASSERT_TRUE(again.ok) << again.detail.toStdString();
        EXPECT_EQ(again.stats.patientsAdded, 0);
        EXPECT_EQ(again.stats.recordingsAdded, 0);
        EXPECT_EQ(again.stats.recordingsRewritten, 0);
        EXPECT_EQ(again.stats.recordingsKept, 5);
        // tableDump compares blobs through their hashes, so any rewritten byte would show.
        EXPECT_EQ(tableDump(*db, "ecg"), before);
        EXPECT_EQ(patients(*db), patientsBefore);
    }
}

TEST_F(ArchiveDbTest, EveryVersionImportsIntoAFreshDatabase)
{
    // Each archive version the fixture builds goes into its own fresh database.
    for (int version : {100, 110, 120, 130, 131, 132}) {
        SCOPED_TRACE(version);
        auto db = openDb(testenv::freshDatabase());
        const auto im = importStream(*db, archivefixture::buildStream(version));
        ASSERT_TRUE(im.ok) << im.detail.toStdString();
        const qint32 p = db->queryValue("select code from patient").toInt();
        EXPECT_EQ(db->queryValue("select name from patient where code=?", {p}), "Kovács");
        EXPECT_EQ(db->queryValue("select weight from patient where code=?", {p}).toDouble(), 72.5);
        // Fields that later versions added read as empty or 0 from older ones: first name and GDT
        // id from 120 on, user2 from 110 on.
        EXPECT_EQ(db->queryValue("select keresztnev from patient where code=?", {p}), version >= 120 ? "Péter" : "");
        EXPECT_EQ(db->queryValue("select gdt_id from patient where code=?", {p}), version >= 120 ? "G7" : "");
        EXPECT_EQ(db->queryValue("select user2 from patient where code=?", {p}).toInt(), version >= 110 ? 102 : 0);
        // Version 100 carries 5 recordings without link columns, of kinds 4, 3, 5, 2 and 1 in date
        // order. Later versions carry a linked pair.
        if (version == 100) {
            EXPECT_EQ(codesOf(*db, "select ekgtype from ecg order by ekgdate"), QList<qint32>({4, 3, 5, 2, 1}));
            EXPECT_EQ(count(*db, "select count(*) from ecg where kutyuid is null and kutyupatid is null "
                                 "and kutyuekgdate is null"), 5);
        } else {
            const QList<qint32> codes = codesOf(*db, "select code from ecg order by ekgdate");
            ASSERT_EQ(codes.size(), 2);
            EXPECT_EQ(db->queryValue("select kutyuid from ecg where code=?", {codes[0]}).toInt(), codes[1]);
            EXPECT_EQ(db->queryValue("select kutyuekgdate from ecg where code=?", {codes[0]}).toLongLong(), 0x60A1B2C3);
            // The last change written is the archived one (1.31 on), else the recording date.
            const qint64 lastmod = db->queryValue(QStringLiteral("select %1 from ecg where code=?")
                                                      .arg(stampColumn("lastmod")), {codes[0]}).toLongLong();
            // From 131 on, lastmod is the archived day number 45414.0; before that it is the
            // recording date, day number 45413.5.
            EXPECT_EQ(lastmod, *stampFromDayNumber(version >= 131 ? 45414.0 : 45413.5));
        }
        EXPECT_EQ(im.patient, p);
    }
}

// A stored recording whose last change lies between the archived recording
// date and the archived last change: kept for 1.20 (the date stands in),
// rewritten for 1.31 (the archived change is newer).
TEST_F(ArchiveDbTest, LastChangeOfNewerVersionsDecidesTheKeepRule)
{
    // Version 120 and version 131 are each imported twice, into their own fresh database.
    for (int version : {120, 131}) {
        SCOPED_TRACE(version);
        auto db = openDb(testenv::freshDatabase());
        ASSERT_TRUE(importStream(*db, archivefixture::buildStream(version)).ok);
        const qint32 rec = db->queryValue("select first 1 code from ecg order by ekgdate").toInt();
        {
            WriteScope w(*db);
            // The local last change, 45413.75, lies between those two. For 120 the date 45413.5
            // stands in and is older, so the row is kept; for 131 the change 45414.0 is newer, so
            // the row is rewritten.
            w.execSql(QStringLiteral("update ecg set lastmod=%1, comment=? where code=?").arg(stampParam()),
                      {stampValue(*stampFromDayNumber(45413.75)), QByteArray("helyi"), rec});
            w.commit();
        }
        const auto again = importStream(*db, archivefixture::buildStream(version));
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.stats.recordingsRewritten, version == 131 ? 1 : 0);
        // The local comment shows which happened: it survives a kept row and is replaced in a
        // rewritten one.
        EXPECT_EQ(memoText(db->openSql("select comment from ecg where code=?", {rec}).value(0)),
                  version == 131 ? "első" : "helyi");
    }
}

TEST_F(ArchiveDbTest, ArchivedTextNeverBecomesSql)
{
    // The target is filled first, so its existing rows are there to check for any change.
    fillSource(*target);
    const QString before = databaseDump(*target);
    const int patients = count(*target, "select count(*) from patient");
    ArchivePatient p;
    p.code = 999;
    p.name = QStringLiteral("Új");
    // Texts shaped like SQL fragments must be stored exactly as written.
    p.taj = QStringLiteral("x' or ''='");
    p.header = QString(64, QLatin1Char('D'));
    p.mother = QStringLiteral("a' or '1'='1");
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    DumpStreamWriter w(buf);
    // writeHeader gets the patient count, here 1, and writePatient gets the recording count, here
    // 0.
    ASSERT_TRUE(w.writeHeader(1) && w.writePatient(p, 0));
    const auto im = importStream(*target, buf.data());
    ASSERT_TRUE(im.ok) << im.detail.toStdString();
    EXPECT_EQ(count(*target, "select count(*) from patient"), patients + 1);
    EXPECT_EQ(target->queryValue("select taj from patient where code=?", {im.patient}), "x' or ''='");
    EXPECT_EQ(target->queryValue("select mother from patient where code=?", {im.patient}), "a' or '1'='1");
    // The first dumped line, the lowest-coded patient, is unchanged; the loop below checks every
    // other line.
    EXPECT_EQ(databaseDump(*target).section('\n', 0, 0), before.section('\n', 0, 0));
    // Everything that was there is unchanged.
    const QString after = databaseDump(*target);
    // Every line of the earlier dump must still appear in the later one, where the new patient
    // only adds lines.
    for (const QString &line : before.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(after.contains(line)) << line.toStdString();
}

// Matching an archived patient that is not the read-only one, on a database
// whose patient 1 is "Kiss Anna" and patient 2 "Nagy Béla" (no mother's name).
TEST_F(ArchiveDbTest, FindingThePatient)
{
    // expect is the code the archived patient must land on; 0 means a new row is added.
    struct Case { const char *name; qint32 code; QString last, first, mother, taj; int expect; };
    const Case cases[] = {
        {"same code and names", 1, "Kiss", "Anna", "Kovács Mária", "", 1},
        {"same code, other names, names of 2 (null mother)", 1, "Nagy", "Béla", "", "", 2},
        {"same code, other names, TAJ of 2: added", 1, "Tóth", "Béla", "", "222", 0},
        {"unknown code, TAJ of 2", 77, "Más", "Valaki", "", "222", 2},
        {"unknown code, names of 1", 77, "Kiss", "Anna", "Kovács Mária", "", 1},
        {"unknown code, nothing matches: added", 77, "Senki", "", "", "999", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In each fresh database the two inserts below get codes 1 and 2.
        auto db = openDb(testenv::freshDatabase());
        {
            WriteScope w(*db);
            w.execSql("insert into patient (name, keresztnev, mother, taj) values ('Kiss', 'Anna', 'Kovács Mária', '111')");
            w.execSql("insert into patient (name, keresztnev, taj) values ('Nagy', 'Béla', '222')");
            w.commit();
        }
        ArchivePatient p;
        p.code = c.code;
        p.name = c.last;
        p.firstName = c.first;
        p.mother = c.mother;
        p.taj = c.taj;
        p.header = QString(64, QLatin1Char('E'));
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        DumpStreamWriter w(buf);
        ASSERT_TRUE(w.writeHeader(1) && w.writePatient(p, 0));
        const auto im = importStream(*db, buf.data());
        ASSERT_TRUE(im.ok) << im.detail.toStdString();
        // A new patient takes code 3, after the two inserted here.
        if (c.expect == 0) {
            EXPECT_EQ(count(*db, "select count(*) from patient"), 3);
            EXPECT_EQ(im.patient, 3);
        } else {
            EXPECT_EQ(count(*db, "select count(*) from patient"), 2);
            EXPECT_EQ(im.patient, c.expect);
        }
        // Whether matched or added, the row ends up with the archive's header.
        EXPECT_EQ(db->queryValue("select header from patient where code=?", {im.patient}), QString(64, 'E'));
    }
}

// Broken archives made from a good one; every one leaves the database as it
// was and no temporary file behind.
TEST_F(ArchiveDbTest, BrokenArchivesChangeNothing)
{
    fillSource(*source);
    // A two-patient stream whose field offsets are known.
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    DumpStreamWriter w(plain);
    ArchivePatient p1, p2;
    p1.code = 1;
    p1.name = QStringLiteral("Első");
    p1.header = QString(64, 'F');
    p2.code = 2;
    p2.name = QStringLiteral("Második");
    p2.header = QString(64, 'G');
    ArchiveRecording r;
    r.code = 5;
    r.ekgDate = at(2024, 1, 1, 1, 1, 1, 1);
    r.ekg = ecgBlob(1000, 9);
    r.kind = 12;
    ASSERT_TRUE(w.writeHeader(2));
    // The header's last four bytes are the patient count. nameAt skips the first patient's code to
    // reach its name's length field.
    const qint64 countAt = plain.pos() - 4;
    const qint64 nameAt = plain.pos() + 4;
    ASSERT_TRUE(w.writePatient(p1, 1));
    const qint64 recAt = plain.pos();
    ASSERT_TRUE(w.writeRecording(r));
    const qint64 p2At = plain.pos();
    ASSERT_TRUE(w.writePatient(p2, 1));
    ASSERT_TRUE(w.writeRecording(r));
    const QByteArray good = plain.data();
    // Blob length field: code, patient code, date, comment (empty), two flags.
    const qint64 blobLenAt = recAt + 4 + 4 + 8 + 4 + 4 + 4;

    QBuffer big;
    big.open(QIODevice::WriteOnly);
    DumpStreamWriter bw(big);
    ArchiveRecording tooLong = r;
    // 70,000 bytes, more than the 65536 the import allows a kind 12 recording.
    tooLong.ekg = ecgBlob(70'000, 9);
    ASSERT_TRUE(bw.writeHeader(1) && bw.writePatient(p1, 1) && bw.writeRecording(tooLong));
    const QByteArray oversized = big.data();

    // Overwrites one little-endian int32 in a copy of the good stream.
    auto patched = [&](qint64 at, qint32 v) {
        QByteArray b = good;
        qToLittleEndian(v, b.data() + at);
        return b;
    };
    auto deflate = [](const QByteArray &b) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        DeflateDevice d(out);
        d.write(b);
        d.finish();
        return out.data();
    };
    // An archive file is a little-endian int32 N followed by the deflated data. Cases that pass -1
    // get their real length filled in below.
    auto archive = [](const QByteArray &z, qint32 n) {
        char s[4];
        qToLittleEndian(n, s);
        return QByteArray(s, 4) + z;
    };
    const QByteArray z = deflate(good);
    QByteArray flipped = z;
    // One byte in the middle of the deflated data is altered.
    flipped[z.size() / 2] = char(flipped[z.size() / 2] ^ 0x55);

    struct Case { const char *name; QByteArray file; MessageId message; const char *detail; };
    // An N past the file's end makes the importer ask for the next volume, export.001. The hook
    // below answers false, so the import stops.
    const Case cases[] = {
        {"flipped byte in the zlib data", archive(flipped, qint32(z.size())), MessageId::DecompressFailed, ""},
        {"compressed data cut short", archive(z.left(z.size() - 20), qint32(z.size() - 20)), MessageId::DecompressFailed, ""},
        {"N beyond the data", archive(z, qint32(z.size() + 1000)), MessageId::NextDisk, "export.001"},
        {"no archive inside", archive(deflate(QByteArray(5000, 'x')), -1), MessageId::NotAnExportFile, ""},
        {"string length 0x7FFFFFFF", archive(deflate(patched(nameAt, 0x7FFFFFFF)), -1), MessageId::KeyConflictOrCancelled, "patient 1"},
        {"blob length -1", archive(deflate(patched(blobLenAt, -1)), -1), MessageId::KeyConflictOrCancelled, "blob length -1"},
        {"blob past the end", archive(deflate(patched(blobLenAt, good.size())), -1), MessageId::KeyConflictOrCancelled, "patient 1, recording 1"},
        {"kind 12 holding 70,000 bytes", archive(deflate(oversized), -1), MessageId::KeyConflictOrCancelled,
         "blob length 70000 for a recording of kind 12 (at most 65536) at offset"},
        {"1,000,000 patients, data of one", archive(deflate(patched(countAt, 1'000'000).left(p2At)), -1), MessageId::KeyConflictOrCancelled, "patient 2"},
        {"cut inside patient 2", archive(deflate(good.left(p2At + 30)), -1), MessageId::KeyConflictOrCancelled, "patient 2"},
    };
    const QString before = databaseDump(*source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.file;
        // For the -1 cases, the true data length is written once the bytes are known.
        if (qFromLittleEndian<qint32>(bytes.constData()) == -1)
            qToLittleEndian(qint32(bytes.size() - 4), bytes.data());
        const QString file = dir + QStringLiteral("/export.dat");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        QStringList asked;
        VolumeHooks h = VolumeHooks::defaults();
        // Records every volume name asked for and refuses each one.
        h.ask = [&](MessageId, const QString &name) {
            asked << QFileInfo(name).fileName();
            return false;
        };
        const auto im = importFile(*source, file, h);
        EXPECT_FALSE(im.ok);
        EXPECT_EQ(im.message, c.message) << im.detail.toStdString();
        EXPECT_TRUE(im.detail.contains(QString::fromUtf8(c.detail))) << im.detail.toStdString();
        if (c.message == MessageId::NextDisk) {
            EXPECT_EQ(asked, QStringList(QString::fromUtf8(c.detail)));
        }
        // Every failure must roll back: the same dump, no temporary file, and no write transaction
        // left open.
        EXPECT_EQ(databaseDump(*source), before);
        EXPECT_TRUE(filesIn(tmp).isEmpty());
        EXPECT_FALSE(source->inWriteTransaction());
    }

    // A three-volume set without its middle volume.
    ASSERT_TRUE(exportAll(*source, dir + QStringLiteral("/set.dat"), volumeCapacity(3)).ok);
    ASSERT_TRUE(QFileInfo::exists(dir + QStringLiteral("/set.002")));
    QFile::remove(dir + QStringLiteral("/set.002"));
    QStringList asked;
    VolumeHooks h = VolumeHooks::defaults();
    h.ask = [&](MessageId, const QString &name) {
        asked << QFileInfo(name).fileName();
        return false;
    };
    const auto im = importFile(*source, dir + QStringLiteral("/set.dat"), h);
    EXPECT_EQ(im.message, MessageId::NextDisk);
    EXPECT_EQ(asked, QStringList("set.002"));
    EXPECT_EQ(databaseDump(*source), before);
    EXPECT_TRUE(filesIn(tmp).isEmpty());
}

namespace {

// Starts the peak anew, so that earlier tests of the process do not count.
void resetPeakResident()
{
    // Writing 5 to this file resets VmHWM, the peak resident size, on Linux. If the file cannot be
    // opened, the peak keeps counting from the start of the process.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// "VmHWM" (the peak) or "VmRSS" (now) of this process, in bytes.
qint64 residentBytes(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

// Archives of a few megabytes that inflate to gigabytes: refused with 117
// naming the offset and record, inflated no further than the records need,
// while the process stays small and the database as it was.
TEST_F(ArchiveDbTest, ArchivesInflatingToGigabytesAreRefusedEarly)
{
    fillSource(*source);
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    DumpStreamWriter w(plain);
    ArchivePatient p;
    p.code = 1;
    p.name = QStringLiteral("Bomba");
    p.header = QString(64, 'B');
    ArchiveRecording r;
    r.code = 5;
    r.ekgDate = at(2024, 1, 1, 1, 1, 1, 1);
    r.ekg = ecgBlob(8192, 9);
    r.kind = 6;
    ASSERT_TRUE(w.writeHeader(1) && w.writePatient(p, 1));
    const QByteArray upToRecording = plain.data();
    ASSERT_TRUE(w.writeRecording(r));
    const QByteArray whole = plain.data();
    // The recording's blob declared as 512 MiB: code, patient, date, comment, flags.
    QByteArray halfGig = upToRecording;
    archivefixture::Bytes rec;
    // A recording header written by hand whose blob length reads 512 << 20 = 536,870,912, with no
    // blob after it.
    rec.i32(5).i32(1).f64(45292.0).str("").i32(0).i32(0).i32(512 << 20);
    halfGig += rec.b;
    // The offset of that length field, which the error must name.
    const qint64 blobAt = upToRecording.size() + 4 + 4 + 8 + 4 + 4 + 4;

    // 3 GiB of zeros deflate to roughly 3 MB, which is what the size bounds in the loop require.
    const qint64 zeros = 3LL << 30;
    const struct { const char *name; QByteArray z; QString detail; } cases[] = {
        {"blob of 512 MiB", archivefixture::zerosBomb(halfGig, zeros),
         QStringLiteral("blob length 536870912 at offset %1, patient 1, recording 1").arg(blobAt)},
        {"3 GiB behind the last record", archivefixture::zerosBomb(whole, zeros),
         QStringLiteral("data continue past offset")},
    };
    const QString before = databaseDump(*source);
    resetPeakResident();
    const qint64 start = residentBytes("VmRSS:");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.z.size(), 2'900'000);
        ASSERT_LT(c.z.size(), 3'500'000);
        const QString file = dir + QStringLiteral("/bomb.dat");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            char n[4];
            qToLittleEndian(qint32(c.z.size()), n);
            f.write(n, 4);
            f.write(c.z);
        }
        const auto im = importFile(*source, file);
        EXPECT_FALSE(im.ok);
        EXPECT_EQ(im.message, MessageId::KeyConflictOrCancelled);
        EXPECT_TRUE(im.detail.contains(c.detail)) << im.detail.toStdString();
        EXPECT_EQ(databaseDump(*source), before);
        EXPECT_TRUE(filesIn(tmp).isEmpty());
        EXPECT_FALSE(source->inWriteTransaction());
    }
    const qint64 peak = residentBytes("VmHWM:");
    ASSERT_GT(peak, 0);
    // The peak across both imports may rise at most 100 MiB above the resident size before them,
    // so neither case inflated the data it declared.
    EXPECT_LT(peak - start, 100LL * 1024 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // The whole process, as ctest runs it alone (the address sanitizer keeps
    // freed memory of earlier tests resident).
    EXPECT_LT(peak, 200LL * 1024 * 1024);
#endif
}

// A small archive whose records are each within their kind's size but which
// inflates far past what its size allows, or that holds a kind the program
// never made, is refused before anything is stored: no row, and no code
// taken from the generators (which no rollback gives back).
TEST_F(ArchiveDbTest, SmallArchiveCannotBecomeAHugeDatabase)
{
    fillSource(*source);
    ArchivePatient p;
    p.code = 1;
    p.name = QStringLiteral("Bomba");
    p.header = QString(64, 'B');
    // One patient whose recordings have the given kinds and zero-filled sizes, deflated directly
    // and prefixed with N. The inner scope finishes the deflate before z is read.
    const auto archiveOf = [&](const QList<std::pair<qint32, int>> &kindsAndSizes) {
        QBuffer z;
        z.open(QIODevice::WriteOnly);
        {
            DeflateDevice d(z);
            DumpStreamWriter w(d);
            EXPECT_TRUE(w.writeHeader(1) && w.writePatient(p, qint32(kindsAndSizes.size())));
            for (int i = 0; i < kindsAndSizes.size(); ++i) {
                ArchiveRecording r;
                r.code = 10 + i;
                r.ekgDate = at(2024, 1, 1, 1, 1, i, 0);
                r.kind = kindsAndSizes[i].first;
                r.ekg = QByteArray(kindsAndSizes[i].second, '\0');
                r.ekg[0] = 1;
                EXPECT_TRUE(w.writeRecording(r));
            }
            EXPECT_TRUE(d.finish());
        }
        char n[4];
        qToLittleEndian(qint32(z.data().size()), n);
        return QByteArray(n, 4) + z.data();
    };
    // gen_id with step 0 reads both generators without advancing them, so equal values before and
    // after show that no code was drawn.
    const auto generators = [&] {
        return source->queryValue(QStringLiteral("select gen_id(gen_patient_code, 0) || '/' || "
                                                 "gen_id(gen_ecg_code, 0) from rdb$database"));
    };
    // 30 << 20 = 31,457,280 bytes per record; three of them inflate past the bound while each
    // stays within its kind.
    const int stressBytes = 30 << 20;
    struct Case { const char *name; QByteArray file; MessageId message; QString detail; };
    const Case cases[] = {
        {"three stress records of 30 MiB in 100 KB", archiveOf({{22, stressBytes}, {22, stressBytes}, {22, stressBytes}}),
         MessageId::DecompressFailed, QStringLiteral("inflates past %1 bytes").arg(kDumpMinInflateLimit)},
        {"kind 99", archiveOf({{12, 1000}, {99, 1000}}), MessageId::KeyConflictOrCancelled, QStringLiteral("unknown recording kind 99")},
        {"kind -1", archiveOf({{-1, 10}}), MessageId::KeyConflictOrCancelled, QStringLiteral("unknown recording kind -1")},
    };
    const QString before = databaseDump(*source);
    const QString codes = generators();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is under 200,000 bytes on disk.
        EXPECT_LT(c.file.size(), 200'000);
        const QString file = dir + QStringLiteral("/small.dat");
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        const auto im = importFile(*source, file);
        EXPECT_FALSE(im.ok);
        EXPECT_EQ(im.message, c.message) << im.detail.toStdString();
        EXPECT_TRUE(im.detail.contains(c.detail)) << im.detail.toStdString();
        EXPECT_EQ(databaseDump(*source), before);
        EXPECT_EQ(generators(), codes);
        EXPECT_TRUE(filesIn(tmp).isEmpty());
    }
    // Within the bound the same records import.
    const QString file = dir + QStringLiteral("/fits.dat");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A single 8 MiB stress record stays within the bound and must import.
        f.write(archiveOf({{22, 8 << 20}}));
    }
    const auto im = importFile(*source, file);
    EXPECT_TRUE(im.ok) << im.detail.toStdString();
    EXPECT_EQ(im.stats.recordingsAdded, 1);

    // A FIFO named as the archive (a "DUMP=" request) is refused at once.
    const QString fifo = dir + QStringLiteral("/fifo.dat");
    // A FIFO would block a plain read until something writes to it, so importFile must refuse it
    // by its file type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto refused = importFile(*source, fifo);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.detail.contains(QLatin1String("not a regular file"))) << refused.detail.toStdString();
}

TEST_F(ArchiveDbTest, SplitSetImportsBack)
{
    fillSource(*source);
    ASSERT_TRUE(exportAll(*source, dir + QStringLiteral("/set.dat"), volumeCapacity(3)).ok);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/set.001")));
    // The first volume holds its 4-byte N plus 5 × 65536 bytes of data: 327,684 bytes.
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/set.dat")).size(), 4 + 5 * 65536);
    const auto im = importFile(*target, dir + QStringLiteral("/set.dat"));
    ASSERT_TRUE(im.ok) << im.detail.toStdString();
    EXPECT_EQ(count(*target, "select count(*) from ecg"), 5);
}

TEST_F(ArchiveDbTest, ExportChoosesPatientsAndRecordings)
{
    // A has one recording inside May 2024 and one outside, B only outside.
    qint32 a, b;
    QList<qint32> aRecs;
    {
        WriteScope w(*source);
        a = w.insertReturningKey("insert into patient (name) values ('A') returning code");
        b = w.insertReturningKey("insert into patient (name) values ('B') returning code");
        // For A: the last millisecond inside the period, the first millisecond after it, and one
        // recording before it. For B: the last millisecond before the period.
        aRecs << insertRecording(w, a, at(2024, 5, 31, 23, 59, 59, 999), 12, ecgBlob(100, 1), std::nullopt);
        aRecs << insertRecording(w, a, at(2024, 6, 1, 0, 0, 0, 0), 12, ecgBlob(100, 2), std::nullopt);
        aRecs << insertRecording(w, a, at(2024, 4, 1, 0, 0, 0, 0), 12, ecgBlob(100, 3), std::nullopt);
        insertRecording(w, b, at(2024, 4, 30, 23, 59, 59, 999), 12, ecgBlob(100, 4), std::nullopt);
        w.commit();
    }
    auto read = [&](const QString &file) {
        auto db = openDb(testenv::freshDatabase());
        const auto im = importFile(*db, file);
        EXPECT_TRUE(im.ok) << im.detail.toStdString();
        return db;
    };

    ArchiveExportRequest req;
    req.mode = ArchiveExportRequest::Archive;
    req.patientCodes = {a, b};
    req.period = ArchivePeriod::fromDates(QDate(2024, 5, 1), QDate(2024, 5, 31));
    req.target = dir + QStringLiteral("/period.dat");
    req.tempDir = tmp;
    {
        DbArchiveSource src(*source);
        const auto ex = exportArchive(src, req, VolumeHooks::defaults());
        ASSERT_TRUE(ex.ok);
        EXPECT_EQ(ex.patientsWritten, 1);
        EXPECT_EQ(ex.recordingsWritten, 1);
    }
    {
        auto db = read(req.target);
        EXPECT_EQ(db->queryValue("select name from patient"), "A");
        EXPECT_EQ(count(*db, "select count(*) from ecg"), 1);
    }
    // An end date alone: from day 0 to the end + 1 day; no upper bound for a start alone.
    {
        // With only an end date, A's earlier recording and B's one are exported: 2 patients, 2
        // recordings.
        req.period = ArchivePeriod::fromDates(QDate(), QDate(2024, 4, 30));
        DbArchiveSource src(*source);
        const auto ex = exportArchive(src, req, VolumeHooks::defaults());
        EXPECT_EQ(ex.patientsWritten, 2);
        EXPECT_EQ(ex.recordingsWritten, 2);
        // With only a start date, only A's later recording is exported.
        req.period = ArchivePeriod::fromDates(QDate(2024, 6, 1), QDate());
        const auto late = exportArchive(src, req, VolumeHooks::defaults());
        EXPECT_EQ(late.patientsWritten, 1);
        EXPECT_EQ(late.recordingsWritten, 1);
        // The target is removed first, so the check that nothing was written means something.
        QFile::remove(req.target);
        req.period = ArchivePeriod::fromDates(QDate(2030, 1, 1), QDate());
        const auto none = exportArchive(src, req, VolumeHooks::defaults());
        EXPECT_FALSE(none.ok);
        EXPECT_TRUE(none.nothingToExport);
        EXPECT_FALSE(QFileInfo::exists(req.target));
    }

    // Two selected recordings of A, the first linked to the third.
    {
        WriteScope w(*source);
        // The first recording of A is linked to the third; the third gets no link back.
        w.execSql("update ecg set kutyuid=? where code=?", {aRecs[2], aRecs[0]});
        w.commit();
    }
    const QList<qint32> list = codesOf(*source, "select code from ecg where patientcode=? order by ekgdate desc", {a});
    QList<bool> selected(list.size(), false);
    selected[list.indexOf(aRecs[0])] = true;
    selected[list.indexOf(aRecs[1])] = true;
    // selectLinkedRecordings adds the linked third recording to the two chosen, making 3.
    selected = selectLinkedRecordings(*source, list, selected);
    EXPECT_EQ(selected.count(true), 3);
    ArchiveExportRequest sel;
    sel.mode = ArchiveExportRequest::Recordings;
    sel.patientCodes = {a};
    for (int i = 0; i < list.size(); ++i)
        if (selected[i])
            sel.recordingCodes << list[i];
    sel.target = dir + QStringLiteral("/selected.dat");
    sel.tempDir = tmp;
    {
        DbArchiveSource src(*source);
        const auto ex = exportArchive(src, sel, VolumeHooks::defaults());
        ASSERT_TRUE(ex.ok);
        EXPECT_EQ(ex.patientsWritten, 1);
        EXPECT_EQ(ex.recordingsWritten, 3);
        auto db = read(sel.target);
        // Only the first recording keeps a link after import.
        EXPECT_EQ(count(*db, "select count(*) from ecg where kutyuid is not null"), 1);
    }

    // A selected recording deleted by another workstation after the list was filled.
    {
        // A second connection deletes a selected row without the data module knowing.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("other"));
        other.setDatabaseName(sourcePath);
        other.setUserName(QStringLiteral("sysdba"));
        other.setPassword(QStringLiteral("quillbox7"));
        ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
        QSqlQuery del(other);
        ASSERT_TRUE(del.exec(QStringLiteral("delete from ecg where code=%1").arg(aRecs[1])));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QFile::remove(sel.target);
    DbArchiveSource src(*source);
    // The export fails with TempFileWriteFailed and leaves no target file, no temporary file and
    // no open transaction.
    const auto gone = exportArchive(src, sel, VolumeHooks::defaults());
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.message, MessageId::TempFileWriteFailed);
    EXPECT_FALSE(QFileInfo::exists(sel.target));
    EXPECT_TRUE(filesIn(tmp).isEmpty());
    EXPECT_FALSE(source->inWriteTransaction());
}

TEST_F(ArchiveDbTest, OlderLayoutAddsEveryPatientMarked)
{
    using archivefixture::Bytes;
    // One patient in the older layout: code, texts in a single-byte encoding, birth day number,
    // sex, height, weight as an int (-6410 reads back as 64.1), two more ints, then the recording
    // count.
    auto patient = [](Bytes &s, const QByteArray &name, qint32 recordings) {
        s.i32(1).str(name).str("Anna").str("Nagy \xC9va").str("123").f64(36527.0).str("F").i32(170).i32(-6410)
            .str("Dr").str("diag").str("megj").i32(0).i32(2).i32(recordings);
    };
    Bytes s;
    s.i32(2);
    patient(s, "Kiss", 2);
    // Each recording has its code, a 0, its day number, comment, flag and blob. Only the first has
    // flag 1, and it is found below by referencia 'T'.
    s.i32(5).i32(0).f64(45413.5).str("els\xF5").i32(1).blob(QByteArray(300, '\x03'));
    s.i32(6).i32(0).f64(45414.0).str("").i32(0).blob(QByteArray(10, '\x04'));
    patient(s, "T\xF3th", 0);
    const QString file = dir + QStringLiteral("/export.dat");
    auto put = [&](const QByteArray &b) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    put(s.b);
    const OlderImportResult res = importOlderLayout(*target, file);
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.patients, 2);
    EXPECT_EQ(res.recordings, 2);
    // Both imported patients are marked with kutyuid 10 and named with a leading '_'.
    EXPECT_EQ(codesOf(*target, "select count(*) from patient where kutyuid=10"), QList<qint32>{2});
    const qint32 kiss = target->queryValue("select code from patient where name='_Kiss'").toInt();
    EXPECT_GT(kiss, 0);
    EXPECT_EQ(target->queryValue("select mother from patient where code=?", {kiss}), "Nagy Éva");
    EXPECT_EQ(target->queryValue("select weight from patient where code=?", {kiss}).toDouble(), 64.1);
    EXPECT_FALSE(target->queryValue("select code from patient where name='_Tóth'").isEmpty());
    EXPECT_EQ(memoText(target->openSql("select comment from ecg where patientcode=? and referencia='T'", {kiss}).value(0)),
              "első");

    // Cut inside the second recording: an error saying where, nothing stored.
    const QString before = databaseDump(*target);
    // Cutting the last 100 bytes reaches back into the second recording, which the error must
    // name.
    put(s.b.left(s.b.size() - 100));
    const OlderImportResult cut = importOlderLayout(*target, file);
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.error.contains("patient 1, recording 2")) << cut.error.toStdString();
    EXPECT_EQ(databaseDump(*target), before);
    // A file that does not exist fails too.
    EXPECT_FALSE(importOlderLayout(*target, dir + QStringLiteral("/none.dat")).ok);
}
