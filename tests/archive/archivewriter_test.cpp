// Which rows the export writes, against rows kept in memory. The whole export
// against the embedded database is tested where the data module is wired in.
#include "archive/archiveformat.h"
#include "archive/archivewriter.h"
#include "tests/archive/archivefixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace sirmon;

namespace {

// An in-memory ArchiveSource. Reads check that they run inside a snapshot. recordingCodes picks a
// patient's recordings in ascending code order and keeps only those inside the period.
class MemorySource : public ArchiveSource
{
public:
    std::map<qint32, ArchivePatient> patients;
    std::map<qint32, ArchiveRecording> recordings;
    bool inSnapshot = false;

    bool beginSnapshot() override { return inSnapshot = true; }
    void endSnapshot() override { inSnapshot = false; }
    QString lastError() const override { return {}; }
    bool readPatient(qint32 code, std::optional<ArchivePatient> &p) override
    {
        EXPECT_TRUE(inSnapshot);
        p.reset();
        if (auto it = patients.find(code); it != patients.end())
            p = it->second;
        return true;
    }
    bool recordingCodes(qint32 patientCode, const std::optional<ArchivePeriod> &period, QList<qint32> &codes) override
    {
        codes.clear();
        for (const auto &[c, r] : recordings) {
            if (r.patientCode != patientCode)
                continue;
            // A recording without a date counts as day 0, so it falls inside any period that has
            // no start.
            const ArchiveStamp d = r.ekgDate.value_or(0);
            // The start is inclusive and the end exclusive: a recording stamped exactly at "to" is
            // dropped.
            if (period && ((period->from && d < *period->from) || (period->to && d >= *period->to)))
                continue;
            codes << c;
        }
        return true;
    }
    bool readRecording(qint32 code, std::optional<ArchiveRecording> &r) override
    {
        EXPECT_TRUE(inSnapshot);
        r.reset();
        if (auto it = recordings.find(code); it != recordings.end())
            r = it->second;
        return true;
    }

    // Creates the patient, named P plus its code, on first use. Each recording is stamped at the
    // last millisecond of its day, so a period ending on that day must cover the whole day to
    // include it.
    void add(qint32 patient, qint32 code, QDate day, qint32 partner = 0)
    {
        if (!patients.count(patient)) {
            patients[patient].code = patient;
            patients[patient].name = QStringLiteral("P%1").arg(patient);
        }
        ArchiveRecording r;
        r.code = code;
        r.patientCode = patient;
        r.ekgDate = stampFromDateTime(QDateTime(day, QTime(23, 59, 59, 999), Qt::UTC));
        r.partnerCode = partner;
        r.kind = 12;
        r.ekg = archivefixture::patternBlob(500, code);
        recordings[code] = r;
    }
};

struct ReadArchive
{
    int patients = 0;
    QList<qint32> patientCodes;
    QList<qint32> recordingCodes;
};

// Opens the export through DumpFileReader using a fresh temp folder. It then reads the version and
// patient count, followed by each patient and its stated number of recordings, collecting their
// codes in stream order.
ReadArchive readArchive(const QString &file)
{
    ReadArchive out;
    DumpFileReader f(testenv::freshDir("tmp"));
    EXPECT_TRUE(f.open(file, VolumeHooks::defaults()));
    DumpStreamReader r(f.stream());
    qint32 n = 0;
    EXPECT_TRUE(r.readVersion() && r.readPatientCount(n));
    out.patients = n;
    for (int i = 0; i < n; ++i) {
        ArchivePatient p;
        qint32 recs = 0;
        EXPECT_TRUE(r.readPatient(p, recs));
        out.patientCodes << p.code;
        for (int j = 0; j < recs; ++j) {
            ArchiveRecording rec;
            EXPECT_TRUE(r.readRecording(rec));
            out.recordingCodes << rec.code;
        }
    }
    return out;
}

} // namespace

TEST(ArchiveExport, PeriodSelectsPatientsAndRecordings)
{
    MemorySource s;
    s.add(1, 10, QDate(2024, 5, 1));
    s.add(1, 11, QDate(2024, 3, 1));
    s.add(2, 20, QDate(2024, 3, 2));
    s.add(3, 30, QDate(2030, 1, 1));
    const QString dir = testenv::freshDir();
    ArchiveExportRequest req;
    req.mode = ArchiveExportRequest::Archive;
    req.patientCodes = {1, 2, 3};
    req.target = dir + "/export.dat";
    req.tempDir = testenv::freshDir("tmp");

    // End date only: from day 0 to the end of that day.
    req.period = ArchivePeriod::fromDates(QDate(), QDate(2024, 5, 1));
    ASSERT_TRUE(exportArchive(s, req, VolumeHooks::defaults()).ok);
    ReadArchive a = readArchive(req.target);
    // Patient 3's only recording is past the end, so that patient is left out entirely. The
    // remaining recordings come out patient by patient, in code order.
    EXPECT_EQ(a.patients, 3 - 1);
    EXPECT_EQ(a.recordingCodes, QList<qint32>({10, 11, 20}));

    req.period = ArchivePeriod::fromDates(QDate(2024, 4, 1), QDate(2024, 5, 1));
    ASSERT_TRUE(exportArchive(s, req, VolumeHooks::defaults()).ok);
    a = readArchive(req.target);
    // From the later start only recording 10 qualifies, so patient 2, with nothing left in the
    // period, is not written.
    EXPECT_EQ(a.patients, 1);
    EXPECT_EQ(a.recordingCodes, QList<qint32>({10}));

    // Without an end date nothing later is dropped.
    req.period = ArchivePeriod::fromDates(QDate(2024, 4, 1), QDate());
    ASSERT_TRUE(exportArchive(s, req, VolumeHooks::defaults()).ok);
    a = readArchive(req.target);
    // Patient 3 returns because nothing limits the period's end; patient 2's only recording is
    // before the start.
    EXPECT_EQ(a.patientCodes, QList<qint32>({1, 3}));

    QFile f(req.target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file starts with a little-endian length that equals the size of everything after it,
    // followed by a fixed pair of bytes.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), bytes.size() - 4);
    EXPECT_EQ(bytes.mid(4, 2), QByteArray::fromHex("789C"));
}

TEST(ArchiveExport, SelectedRecordingsAndVanishedRows)
{
    MemorySource s;
    s.add(1, 10, QDate(2024, 5, 1), 11);
    s.add(1, 11, QDate(2024, 5, 1), 10);
    s.add(1, 12, QDate(2024, 5, 2));
    s.add(1, 13, QDate(2024, 5, 3));
    const QString dir = testenv::freshDir();
    ArchiveExportRequest req;
    req.mode = ArchiveExportRequest::Recordings;
    req.patientCodes = {1};
    // Recordings are written in the order requested, not sorted by code.
    req.recordingCodes = {10, 12, 11};  // the partner added by the selection
    req.target = dir + "/sel.dat";
    req.tempDir = testenv::freshDir("tmp");
    const auto ok = exportArchive(s, req, VolumeHooks::defaults());
    ASSERT_TRUE(ok.ok);
    const ReadArchive a = readArchive(req.target);
    EXPECT_EQ(a.patients, 1);
    EXPECT_EQ(a.recordingCodes, QList<qint32>({10, 12, 11}));

    req.target = dir + "/gone.dat";
    s.recordings.erase(12);
    // When a requested recording has vanished, the export fails while writing the temporary file
    // and leaves no target file behind.
    const auto gone = exportArchive(s, req, VolumeHooks::defaults());
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.message, MessageId::TempFileWriteFailed);
    EXPECT_FALSE(QFile::exists(req.target));

    // A temp folder that does not exist fails when the temporary file is created. No target is
    // made and the regular temp folder stays empty.
    req.tempDir = dir + "/missing-folder";
    req.recordingCodes = {10};
    const auto noTemp = exportArchive(s, req, VolumeHooks::defaults());
    EXPECT_EQ(noTemp.message, MessageId::TempFileCreateFailed);
    EXPECT_FALSE(QFile::exists(req.target));
    EXPECT_TRUE(QDir(testenv::freshDir("tmp")).isEmpty());
}
