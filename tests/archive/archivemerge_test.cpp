// The merge rules against rows kept in memory. The whole import against the
// embedded database is tested where the data module is wired in.
#include "archive/archiveformat.h"
#include "archive/archivemerge.h"
#include "tests/archive/archivefixture.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <map>

using namespace sirmon;

namespace {

// Pairs a recording with the code of its owning patient; findRecording matches on this code
// together with the recording's date and kind.
struct MemRecording
{
    // Kept beside r so that updateRecording can keep the owner while it replaces every other field
    // of the row.
    qint32 patientCode;
    ArchiveRecording r;
};

// An in-memory ArchiveStore. begin copies both maps and both counters, rollback puts that copy
// back and commit keeps the current maps, so a test can check that a failed import leaves nothing
// behind. Every write checks through inTx that it runs between begin and its end.
class MemoryStore : public ArchiveStore
{
public:
    std::map<qint32, ArchivePatient> patients;
    std::map<qint32, MemRecording> recordings;
    // New codes count up from these values; a test can move them so that imported codes differ
    // from the codes in the archive.
    qint32 nextPatient = 1, nextRecording = 1;
    int failInsertRecordingAt = -1;  // fail the n-th insert (0-based)
    // Incremented on every insertRecording call, including the one that is made to fail.
    int recordingInserts = 0;
    // Counts successful inserts, updates and partner sets, so a test can assert exactly how many
    // rows an import rewrote.
    int writes = 0;

    // The copy taken here is all that rollback restores; commit only clears the flag.
    bool begin() override
    {
        saved = {patients, recordings, nextPatient, nextRecording};
        inTx = true;
        return true;
    }
    bool commit() override
    {
        inTx = false;
        return true;
    }
    void rollback() override
    {
        std::tie(patients, recordings, nextPatient, nextRecording) = saved;
        inTx = false;
    }
    // This fixed text shows up inside the importer's failure detail, which the failure test checks
    // word for word.
    QString lastError() const override { return QStringLiteral("disk on fire"); }

    // Lookups never report a store error: "not found" is an empty optional with true returned. The
    // optional is reset first so a caller's old value cannot pass for a match. The map is walked
    // in code order, so if several rows match, the lowest code wins.
    bool findPatientByHeader(const QString &header, std::optional<qint32> &code) override
    {
        code.reset();
        for (const auto &[c, p] : patients)
            if (p.header == header)
                return code = c, true;
        return true;
    }
    bool readPatientNames(qint32 code, std::optional<StoredPatientNames> &names) override
    {
        names.reset();
        if (auto it = patients.find(code); it != patients.end())
            names = StoredPatientNames{it->second.name, it->second.firstName, it->second.mother};
        return true;
    }
    bool findPatientByTaj(const QString &taj, std::optional<qint32> &code) override
    {
        code.reset();
        for (const auto &[c, p] : patients)
            if (p.taj == taj)
                return code = c, true;
        return true;
    }
    bool findPatientByNames(const QString &n, const QString &f, const QString &m, std::optional<qint32> &code) override
    {
        code.reset();
        for (const auto &[c, p] : patients)
            if (p.name == n && p.firstName == f && p.mother == m)
                return code = c, true;
        return true;
    }
    // The new row is keyed by the next counter value, and its code field is overwritten with that
    // key, so any code carried in from the archive is dropped.
    bool insertPatient(const ArchivePatient &p, qint32 &code) override
    {
        EXPECT_TRUE(inTx);
        code = nextPatient++;
        patients[code] = p;
        patients[code].code = code;
        ++writes;
        return true;
    }
    // operator[] creates the row if the code is absent; the stored code is forced to the key
    // either way.
    bool updatePatient(qint32 code, const ArchivePatient &p) override
    {
        EXPECT_TRUE(inTx);
        patients[code] = p;
        patients[code].code = code;
        ++writes;
        return true;
    }
    // Hands back the stored code and lastModified, which the importer weighs against the archived
    // last change. Two rows without a date match each other, because two empty optionals compare
    // equal.
    bool findRecording(qint32 patientCode, std::optional<ArchiveStamp> date, qint32 kind,
                       std::optional<StoredRecording> &found) override
    {
        found.reset();
        for (const auto &[c, m] : recordings)
            if (m.patientCode == patientCode && m.r.ekgDate == date && m.r.kind == kind)
                return found = StoredRecording{c, m.r.lastModified}, true;
        return true;
    }
    bool insertRecording(qint32 patientCode, const ArchiveRecording &r, qint32 &code) override
    {
        EXPECT_TRUE(inTx);
        // The count before the increment is compared: with failInsertRecordingAt = 2, inserts 0
        // and 1 succeed, and the third fails before any code is used up.
        if (recordingInserts++ == failInsertRecordingAt)
            return false;
        code = nextRecording++;
        recordings[code] = {patientCode, r};
        recordings[code].r.code = code;
        recordings[code].r.patientCode = patientCode;
        ++writes;
        return true;
    }
    bool updateRecording(qint32 code, const ArchiveRecording &r) override
    {
        EXPECT_TRUE(inTx);
        // Takes the owner from the existing row so that replacing the recording cannot move it to
        // another patient.
        const qint32 pc = recordings[code].patientCode;
        recordings[code] = {pc, r};
        recordings[code].r.code = code;
        recordings[code].r.patientCode = pc;
        ++writes;
        return true;
    }
    // Changes only partnerCode and leaves the other fields of the recording as they were.
    bool setPartner(qint32 code, std::optional<qint32> partner) override
    {
        EXPECT_TRUE(inTx);
        recordings[code].r.partnerCode = partner;
        ++writes;
        return true;
    }

private:
    bool inTx = false;
    // Patients, recordings and both counters as they stood at begin.
    std::tuple<std::map<qint32, ArchivePatient>, std::map<qint32, MemRecording>, qint32, qint32> saved;
};

// Builds a UTC stamp in a fixed month from day, hour, minute, second and millisecond; the optional
// is dereferenced without a check.
ArchiveStamp at(int d, int h, int mi, int s, int ms)
{
    return *stampFromDateTime(QDateTime(QDate(2024, 5, d), QTime(h, mi, s, ms), Qt::UTC));
}

// Writes the store's patients (in code order) with all their recordings.
QByteArray exportAll(const MemoryStore &s)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    DumpStreamWriter w(buf);
    // The header gives the patient count. Each patient record then states how many recordings
    // follow it, with those recordings listed in code order.
    w.writeHeader(qint32(s.patients.size()));
    for (const auto &[code, p] : s.patients) {
        QList<ArchiveRecording> recs;
        for (const auto &[c, m] : s.recordings)
            if (m.patientCode == code)
                recs << m.r;
        w.writePatient(p, qint32(recs.size()));
        for (const auto &r : recs)
            w.writeRecording(r);
    }
    return buf.data();
}

// Takes the bytes by value because QBuffer reads through a non-const QByteArray pointer.
bool importBytes(ArchiveImporter &imp, QByteArray bytes)
{
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    return imp.importStream(buf);
}

// A source database: the read-only patient and one patient with linked recordings.
MemoryStore sourceStore()
{
    MemoryStore s;
    // The inserts sit inside begin and commit because every store write expects an open
    // transaction. The read-only patient is inserted first and gets code 1; the other patient gets
    // code 2.
    s.begin();
    ArchivePatient ro;
    ro.name = QStringLiteral("Ismeretlen");
    ro.header = QString(64, QLatin1Char('0'));
    qint32 roCode, pCode;
    s.insertPatient(ro, roCode);
    ArchivePatient p;
    p.name = QStringLiteral("Árvíztűrő");
    p.firstName = QStringLiteral("Tükör");
    p.taj = QStringLiteral("111");
    p.weight = 64.1;
    p.displayName = QStringLiteral("ABCDEF");
    p.header = QString(64, QLatin1Char('B'));
    s.insertPatient(p, pCode);
    // The second stamp is the last millisecond of a day, so the round trip must keep full
    // precision; the third stamp falls on the next day.
    const QList<ArchiveStamp> dates = {at(1, 12, 34, 56, 789), at(1, 23, 59, 59, 999), at(2, 8, 0, 0, 0)};
    QList<qint32> codes;
    for (int i = 0; i < dates.size(); ++i) {
        ArchiveRecording r;
        r.ekgDate = dates[i];
        r.lastModified = dates[i];
        // The third recording has a different kind and a fixed-prefix blob. The first two
        // recordings use pattern blobs and become partners below.
        r.kind = i == 2 ? 22 : 12;
        r.ekg = i == 2 ? QByteArray("\x0C" "ERGOV1F", 8) + QByteArray("\1\0\0\0", 4) : archivefixture::patternBlob(2000, i);
        r.recorderPatientId = 3;
        r.recorderDate = 0;
        qint32 c;
        s.insertRecording(pCode, r, c);
        codes << c;
    }
    // The first two recordings point at each other and the third has no partner; an import must
    // remap both links to the target's codes.
    s.setPartner(codes[0], codes[1]);
    s.setPartner(codes[1], codes[0]);
    s.commit();
    return s;
}

} // namespace

TEST(ArchiveMerge, RoundTripIntoAnEmptyDatabaseAndAgainChangesNothing)
{
    const MemoryStore source = sourceStore();
    const QByteArray archive = exportAll(source);
    MemoryStore target;
    // The target hands out 50, 51 and then 70, 71, 72. The read-only patient gets 50, the second
    // patient 51, and the three recordings keep their order, so the partners must come out as
    // 70↔71.
    target.nextPatient = 50;   // codes differ from the source's
    target.nextRecording = 70;
    ArchiveImporter imp(target);
    ASSERT_TRUE(importBytes(imp, archive)) << imp.failureDetail().toStdString();
    ASSERT_EQ(target.patients.size(), 2u);
    ASSERT_EQ(target.recordings.size(), 3u);
    const ArchivePatient &p = target.patients.at(51);
    EXPECT_EQ(p.name, QStringLiteral("Árvíztűrő"));
    EXPECT_DOUBLE_EQ(p.weight, 64.1);
    EXPECT_EQ(p.displayName, QStringLiteral("ABCDEF"));
    EXPECT_EQ(target.recordings.at(70).r.partnerCode, 71);
    EXPECT_EQ(target.recordings.at(71).r.partnerCode, 70);
    EXPECT_EQ(target.recordings.at(72).r.partnerCode, std::nullopt);
    // Source recording 3 is the kind-22 recording, and its blob must arrive byte for byte.
    EXPECT_EQ(target.recordings.at(72).r.ekg, source.recordings.at(3).r.ekg);
    EXPECT_EQ(target.recordings.at(71).r.ekgDate, at(1, 23, 59, 59, 999));
    EXPECT_EQ(target.recordings.at(70).r.lastModified, at(1, 12, 34, 56, 789));
    // The last imported patient is 51. latestEcgCode is 72, the code of the third recording, which
    // also carries the latest date.
    EXPECT_EQ(imp.importedPatientCode(), 51);
    EXPECT_EQ(imp.latestEcgCode(), 72);

    // Imports the same archive again, both into the filled target and into the source it came
    // from; the const_cast is needed because source was declared const. Every recording is found
    // by owner, date and kind with an equal lastModified, so all three are kept, and only the two
    // patients are rewritten.
    for (MemoryStore *again : {&target, const_cast<MemoryStore *>(&source)}) {
        const auto before = again->recordings.size();
        const int writesBefore = again->writes;
        ArchiveImporter second(*again);
        ASSERT_TRUE(importBytes(second, archive));
        EXPECT_EQ(again->patients.size(), 2u);
        EXPECT_EQ(again->recordings.size(), before);
        EXPECT_EQ(second.stats().recordingsKept, 3);
        EXPECT_EQ(second.stats().patientsUpdated, 2);
        // Only the two patient rewrites; no recording or link is written.
        EXPECT_EQ(again->writes - writesBefore, 2);
        // In the source the same recording keeps its own code, 3.
        EXPECT_EQ(second.latestEcgCode(), again == &target ? 72 : 3);
    }
}

TEST(ArchiveMerge, KeepOrRewriteByLastChange)
{
    // The archive's last change is at(4). A local row with no last change, or an older one, is
    // overwritten by the archived comment; a local row changed at the same moment or later is
    // kept.
    const struct { const char *name; std::optional<ArchiveStamp> local; bool kept; } cases[] = {
        {"local never changed", std::nullopt, false},
        {"local older", at(3, 0, 0, 0, 0), false},
        {"local as new", at(4, 0, 0, 0, 0), true},
        {"local newer", at(5, 0, 0, 0, 0), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore s;
        s.begin();
        ArchivePatient p;
        p.name = QStringLiteral("A");
        qint32 pc, rc;
        s.insertPatient(p, pc);
        ArchiveRecording local;
        local.ekgDate = at(1, 10, 0, 0, 0);
        local.kind = 12;
        local.comment = QStringLiteral("local");
        local.lastModified = c.local;
        s.insertRecording(pc, local, rc);
        s.commit();

        ArchivePatient ap = p;
        ap.code = pc;
        // The archived copy differs only in its comment and has no lastModified of its own; its
        // last change travels in the 1.31 tail built below.
        ArchiveRecording ar = local;
        ar.comment = QStringLiteral("archived");
        ar.lastModified.reset();
        // A 1.31 stream carries the last change: build it field by field.
        archivefixture::Bytes b;
        b.str("V1.31").i32(1);
        QBuffer pb;
        pb.open(QIODevice::WriteOnly);
        DumpStreamWriter(pb).writePatient(ap, 1);
        // The writer's patient record minus its last four bytes, then eight empty strings, then
        // the recording count 1 written again.
        b.raw(pb.data().left(pb.data().size() - 4));
        for (int i = 0; i < 8; ++i)
            b.str("");
        b.i32(1);
        QBuffer rb;
        rb.open(QIODevice::WriteOnly);
        DumpStreamWriter(rb).writeRecording(ar);
        b.raw(rb.data());
        for (int i = 0; i < 7; ++i)
            b.str("");
        b.i32(0).i32(0).str("").i32(0).i32(0).i32(0).i32(0).str("").i32(0);
        // The last change goes into the stream as a day number stored as a double.
        b.f64(dayNumberFromStamp(at(4, 0, 0, 0, 0)));

        ArchiveImporter imp(s);
        ASSERT_TRUE(importBytes(imp, b.b)) << imp.failureDetail().toStdString();
        ASSERT_EQ(s.recordings.size(), 1u);
        EXPECT_EQ(s.recordings.at(rc).r.comment, c.kept ? "local" : "archived");
        // A rewritten row takes the archive's last change as its lastModified; a kept row keeps
        // its own.
        EXPECT_EQ(s.recordings.at(rc).r.lastModified, c.kept ? c.local : at(4, 0, 0, 0, 0));
        // Whether the row is kept or rewritten, the latest recording is the local row.
        EXPECT_EQ(imp.latestEcgCode(), rc);
    }
}

TEST(ArchiveMerge, FindingThePatient)
{
    // The header defaults to 64 'C' characters, which no stored patient has, so in every case but
    // the read-only one the header lookup finds nothing.
    auto patient = [](qint32 code, const char *name, const char *taj, const char *header = "") {
        ArchivePatient p;
        p.code = code;
        p.name = QString::fromUtf8(name);
        p.taj = QString::fromLatin1(taj);
        p.header = header[0] ? QString::fromLatin1(header) : QString(64, QLatin1Char('C'));
        return p;
    };
    // The store holds Anna (code 1, TAJ 111), Béla (2, 222) and the read-only patient (3). An
    // expected value of 0 means no match, so a new patient is inserted with code 4. When the code
    // matches but the names differ, a TAJ match alone does not count. A TAJ holding quotes is
    // compared as plain text.
    const struct { const char *name; ArchivePatient archived; qint32 expected; } cases[] = {
        {"same code, same names", patient(1, "Anna", "999"), 1},
        {"same code, other names, name match", patient(1, "Béla", "999"), 2},
        {"same code, other names, TAJ match only", patient(1, "Cecil", "222"), 0},
        {"code absent, TAJ match", patient(40, "Cecil", "222"), 2},
        {"code absent, no TAJ, names match", patient(40, "Anna", ""), 1},
        {"code absent, literal quote TAJ", patient(40, "Dóra", "x' or ''='"), 0},
        {"read-only header", patient(1, "Anna", "", "0000000000000000000000000000000000000000000000000000000000000000"), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore s;
        s.begin();
        qint32 code;
        s.insertPatient(patient(0, "Anna", "111"), code);
        s.insertPatient(patient(0, "Béla", "222"), code);
        ArchivePatient ro = patient(0, "Ismeretlen", "-", "0000000000000000000000000000000000000000000000000000000000000000");
        s.insertPatient(ro, code);
        s.commit();
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        DumpStreamWriter w(buf);
        w.writeHeader(1);
        w.writePatient(c.archived, 0);
        ArchiveImporter imp(s);
        ASSERT_TRUE(importBytes(imp, buf.data()));
        // Maps the "no match" value 0 to code 4, the code the inserted patient receives.
        const qint32 expected = c.expected ? c.expected : 4;
        EXPECT_EQ(imp.importedPatientCode(), expected);
        EXPECT_EQ(s.patients.size(), c.expected ? 3u : 4u);
        // Whether the patient was matched or inserted, it ends up holding the archived fields,
        // here checked through the TAJ; this includes the read-only patient.
        EXPECT_EQ(s.patients.at(expected).taj, c.archived.taj);
    }
}

TEST(ArchiveMerge, AnyFailureLeavesTheDatabaseAsItWas)
{
    const MemoryStore source = sourceStore();
    const QByteArray archive = exportAll(source);
    // The store fails on the third recording.
    MemoryStore target;
    // Patient 1 has no recordings, so the third insert is patient 2's third recording. The detail
    // names those ordinals from the stream, and rollback leaves both maps empty.
    target.failInsertRecordingAt = 2;
    ArchiveImporter imp(target);
    EXPECT_FALSE(importBytes(imp, archive));
    EXPECT_EQ(imp.failureMessage(), MessageId::KeyConflictOrCancelled);
    EXPECT_EQ(imp.failureDetail(), QStringLiteral("disk on fire (patient 2, recording 3)"));
    EXPECT_TRUE(target.patients.empty());
    EXPECT_TRUE(target.recordings.empty());
    EXPECT_EQ(imp.importedPatientCode(), -1);

    // A stream cut inside the second patient.
    MemoryStore cut;
    ArchiveImporter imp2(cut);
    EXPECT_FALSE(importBytes(imp2, archive.left(260)));
    EXPECT_EQ(imp2.failureMessage(), MessageId::KeyConflictOrCancelled);
    EXPECT_TRUE(imp2.failureDetail().contains(QStringLiteral("patient 2"))) << imp2.failureDetail().toStdString();
    EXPECT_TRUE(cut.patients.empty());

    MemoryStore none;
    ArchiveImporter imp3(none);
    // A short stream whose version text is not one the importer knows, so it is refused as not
    // being an export file.
    EXPECT_FALSE(importBytes(imp3, QByteArray("\x05\0\0\0X1.20\0\0\0\0", 13)));
    EXPECT_EQ(imp3.failureMessage(), MessageId::NotAnExportFile);
}

TEST(ArchiveMerge, OldestVersionLeavesRecorderFieldsNull)
{
    MemoryStore s;
    ArchiveImporter imp(s);
    // In the fixture stream, fields that its format does not carry stay empty after the import.
    // The partner, recorder id and recorder date are null, and the first name is an empty string.
    ASSERT_TRUE(importBytes(imp, archivefixture::buildStream(100))) << imp.failureDetail().toStdString();
    ASSERT_EQ(s.recordings.size(), 5u);
    for (const auto &[c, m] : s.recordings) {
        EXPECT_EQ(m.r.partnerCode, std::nullopt);
        EXPECT_EQ(m.r.recorderPatientId, std::nullopt);
        EXPECT_EQ(m.r.recorderDate, std::nullopt);
        EXPECT_EQ(m.r.lastModified, m.r.ekgDate);  // the recording date stands in
    }
    EXPECT_EQ(s.patients.at(1).firstName, QString());
}
