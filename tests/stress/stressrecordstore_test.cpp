// A stress test's records kept, copied and stored in a real embedded database.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/writescope.h"
#include "recorder/inputring.h"
#include "stress/stressrecordstore.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

using namespace sirmon;

namespace {

// Receives the engine's ergometer and snapshot calls and does nothing, so the engine runs with no
// device.
class QuietHost : public StressHost
{
public:
    void sendErgometerLoad(int) override {}
    void storeSnapshot(int, int) override {}
};

// Blood-pressure source whose readings are whatever the test puts in list.
class FixedReadings : public BloodPressure
{
public:
    std::vector<BpReading> list;
    std::vector<BpReading> readings() const override { return list; }
};

// Host with a fixed clock and patient code; it counts recording-list refreshes and keeps each GDT
// answer block for inspection.
class TestStoreHost : public StressStoreHost
{
public:
    explicit TestStoreHost(Database &dm) : m_dm(dm) {}
    Database &database() override { return m_dm; }
    QDateTime now() const override { return when; }
    qint32 patientCode() const override { return patient; }
    void recordingsChanged() override { ++listed; }
    void appendStressGdtAnswer(const QList<GdtLine> &block) override { gdt.append(block); }

    QDateTime when{QDate(2024, 5, 6), QTime(7, 8, 9)};
    qint32 patient = 7;
    int listed = 0;
    QList<QList<GdtLine>> gdt;

private:
    Database &m_dm;
};

class StressStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbSettings s;
        // Each test gets a fresh database, so the row counts and the generator start from the same
        // state.
        s.fbdb = testenv::freshDatabase();
        dm = std::make_unique<Database>(s);
        dm->open();
        {
            WriteScope w(*dm);
            // Patient 7 stores normally; 666 is the code the refusing trigger rejects.
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
            w.execSql(QStringLiteral("insert into patient (code, name) values (666, 'Hibas')"));
            // This exception's text is what the refused-store test looks for in the dialog.
            w.execSql(QStringLiteral("create exception test_refused 'refused by the test'"));
            w.commit();
        }
        // A concurrent writer's insert moves the generator on after ours; a
        // refusing trigger stands for any database failure.
        WriteScope t(*dm);
        // After each insert the generator stands one past the stored row's code, which the first
        // test checks against storedCode.
        t.execSql(QStringLiteral("create trigger test_other_writer for ecg after insert as declare x integer; "
                                 "begin x = gen_id(gen_ecg_code, 1); end"));
        t.execSql(QStringLiteral("create trigger test_refuse for ecg before insert as begin "
                                 "if (new.patientcode = 666) then exception test_refused; end"));
        t.commit();
        // Dialogs are recorded and answered Ok at once, so a failure shows up in dialogs instead
        // of waiting for a user; TearDown puts the previous handler back.
        previous = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r.text);
            return int(DialogResult::Ok);
        });
        // Fills the whole ring frame by frame, with each value equal to its index.
        for (int i = 0; i < InputRingBuffer::Size; i += InputRingBuffer::frameValues) {
            std::int32_t frame[InputRingBuffer::frameValues];
            for (int k = 0; k < InputRingBuffer::frameValues; ++k)
                frame[k] = i + k;
            ring.appendFrame(frame);
        }
        // Read position 20,000: the first snapshot's first raw value then reads 20,000 − 18,000 +
        // 1.
        ring.pos = 20000;
        detector = std::make_unique<BeatDetector>();
        // Row 3, input column 6 of the averaged beats; it reads back as stored lead 2 of row 3.
        detector->averagedBeats[3][6] = 555;
    }
    void TearDown() override { setDialogHandler(previous); }

    // Three snapshots, six trend entries, two readings, four load changes.
    void runTest(StressRecordStore &store)
    {
        // Attaches the ring, the detector, a header-word source fixed at 97 and the blood-pressure
        // readings before any record is made.
        store.attach({&ring, detector.get(), [] { return 97; }, &bp});
        store.beginTest();
        // 0x40 in the first byte marks the 12,288-byte kind, so the analysis fills its record's
        // whole room.
        std::vector<std::uint8_t> analysis(12288, 0x5A);
        analysis[0] = 0x40;   // a twelve-lead recording of 12,288 bytes
        store.storeAnalysisRecord(analysis.data(), int(analysis.size()));
        store.storeSnapshot(0, 0);
        engine.program.name = QStringLiteral("Teszt");
        engine.program.stageInterval = 1000;
        engine.program.targetHr = 146;
        engine.program.recoveryStart = 20;
        const int hr[6] = {80, 150, 140, 100, 88, 85};
        const int load[4] = {25, 75, 25, 0};
        // Load changes at 0, 15, 30 and 45 s of engine time in milliseconds; the stored list reads
        // them back in seconds.
        for (int k = 0; k < 4; ++k) {
            engine.program.currentLoad = load[k];
            engine.setErgometerLoad(k * 15000, load[k]);
        }
        // Six ticks 10 s apart make six trend entries; entry j−1 has rate hr[j−1] and every ST
        // lead at −j, so the last entry's lead 11 reads −6.
        for (int j = 1; j <= 6; ++j) {
            engine.liveHr = hr[j - 1];
            engine.currentSt.fill(std::int16_t(-j));
            engine.tick(j * 10000);
        }
        store.storeSnapshot(30000, 75);
        store.storeSnapshot(61000, 0);
        // The readings are set before writeFinalRecords, which takes them into the blood-pressure
        // record.
        bp.list = {{12, 130, 85}, {45, 0, 0}};
        // Afterwards the store holds nine records: analysis, three snapshots, ST, heart rate,
        // blood pressure, loads and program.
        store.writeFinalRecords(engine);
    }
    int rows() { return dm->queryValue(QStringLiteral("select count(*) from ecg")).toInt(); }

    std::unique_ptr<Database> dm;
    DialogHandler previous;
    std::vector<QString> dialogs;
    InputRingBuffer ring;
    std::unique_ptr<BeatDetector> detector;
    FixedReadings bp;
    QuietHost quiet;
    // engine is built from quiet, and members are built in declaration order, so quiet is declared
    // first.
    StressEngine engine{quiet};
};

} // namespace

TEST_F(StressStoreTest, StoredTestReadsBackWhole)
{
    TestStoreHost host(*dm);
    StressRecordStore store(host);
    runTest(store);
    const QString copy = store.copyPath();
    ASSERT_TRUE(QFileInfo::exists(copy));
    // The copy can't be read by group or others, and its folder can't be entered by them.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(copy).absolutePath()).permissions() & (QFile::ExeGroup | QFile::ExeOther), 0);
    // The copy holds the records as made (a 12,288-byte analysis: the list's size).
    EXPECT_EQ(QFileInfo(copy).size(), 246996 - 8);

    ASSERT_TRUE(store.storeTest(engine, QStringLiteral("00:35:  elfáradás\n01:02:  dyspnoe")));
    // Storing a test removes its copy.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(rows(), 1);
    // The generator moved on after the insert: only the returned code is ours.
    const qint32 code = store.storedCode();
    EXPECT_EQ(dm->queryValue(QStringLiteral("select gen_id(gen_ecg_code, 0) from rdb$database")).toInt(), code + 1);
    QSqlQuery q = dm->openSql(
        QStringLiteral("select ekg, ekgtype, patientcode, comment, ekgdate, lastmod from ecg where code=?"), {code});
    ASSERT_TRUE(q.isValid());
    const QByteArray blob = q.value(0).toByteArray();
    EXPECT_EQ(q.value(1).toInt(), 22);
    EXPECT_EQ(q.value(2).toInt(), 7);
    // Comment lines are stored with CR LF.
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("00:35:  elfáradás\r\n01:02:  dyspnoe"));
    EXPECT_EQ(q.value(4).toDateTime(), host.when);
    EXPECT_EQ(q.value(5).toDateTime(), host.when);
    ASSERT_EQ(blob.size(), 246996);
    // The stored column is exactly the header plus the kept records.
    EXPECT_EQ(blob, assembleStressBlob(store.records()));

    const StressRecordResult r = StressRecord::read(blob);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const StressRecordContent &c = r.content;
    EXPECT_EQ(c.kinds, (std::vector<int>{0, 1, 1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(c.analysis, QByteArray(1, 0x40) + QByteArray(12287, 0x5A));
    ASSERT_EQ(c.snapshots.size(), 3u);
    EXPECT_EQ(c.snapshots[1].timeMs, 30000);
    EXPECT_EQ(c.snapshots[1].load, 75);
    EXPECT_EQ(c.snapshots[2].timeMs, 61000);
    EXPECT_EQ(c.snapshots[0].headerWord, 97);
    EXPECT_EQ(c.snapshots[0].raw[0], 20000 - 18000 + 1);   // ring value = index
    EXPECT_EQ(c.snapshots[0].averages[3 * 8 + 2], 555);    // V1 of row 3
    EXPECT_EQ(c.hrTrend, (std::vector<std::int16_t>{80, 150, 140, 100, 88, 85}));
    ASSERT_EQ(c.stTrend.size(), 6u);
    EXPECT_EQ(c.stTrend[5][11], -6);
    EXPECT_EQ(c.bp, bp.list);
    EXPECT_EQ(c.loads, (std::vector<StressEngine::LoadChange>{{0, 25}, {15, 75}, {30, 25}, {45, 0}}));
    EXPECT_EQ(c.program.name, QStringLiteral("Teszt"));
    EXPECT_EQ(c.program.recoveryStart, 20);

    EXPECT_EQ(host.listed, 1);
    ASSERT_EQ(host.gdt.size(), 1);
    // Eleven fixed result lines plus one per comment line; entry 9 is the recovery rate and entry
    // 12 is the last comment.
    EXPECT_EQ(host.gdt[0].size(), 11 + 2);
    EXPECT_EQ(host.gdt[0][9].content, QStringLiteral("Visszaállási HR 88 (110%)"));
    EXPECT_EQ(host.gdt[0][12].content, QStringLiteral("01:02:  dyspnoe"));
}

TEST_F(StressStoreTest, RefusedStoreLeavesNoRowAndKeepsEverything)
{
    TestStoreHost host(*dm);
    host.patient = 666;
    StressRecordStore store(host);
    runTest(store);
    const QString copy = store.copyPath();
    const qint64 copySize = QFileInfo(copy).size();

    // The trigger refuses patient 666, so the insert fails and its exception text reaches the
    // single dialog.
    EXPECT_FALSE(store.storeTest(engine, QString()));
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].contains(QStringLiteral("refused by the test"))) << dialogs[0].toStdString();
    EXPECT_EQ(QFileInfo(copy).size(), copySize);
    // Nothing is dropped on failure, so the same store can try again.
    EXPECT_EQ(store.records().size(), 9u);
    EXPECT_TRUE(host.gdt.isEmpty());

    // A retry once the database takes it stores the same test.
    host.patient = 7;
    ASSERT_TRUE(store.storeTest(engine, QString()));
    EXPECT_EQ(rows(), 1);
    // The retried store wrote the whole blob in its one row.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select octet_length(ekg) from ecg")).toInt(), 246996);
}

TEST_F(StressStoreTest, PatientDeletedDuringTheTestGetsNoRowAndTheTestIsKept)
{
    TestStoreHost host(*dm);
    StressRecordStore store(host);
    runTest(store);
    const QString copy = store.copyPath();
    const qint64 copySize = QFileInfo(copy).size();
    // Another workstation deletes the patient while the test runs.
    {
        WriteScope w(*dm);
        // Deleted in its own committed transaction while the store still names patient 7.
        w.execSql(QStringLiteral("delete from patient where code=7"));
        w.commit();
    }

    EXPECT_FALSE(store.storeTest(engine, QString()));
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    // A missing patient gives a fixed message, not the database's error.
    EXPECT_EQ(dialogs[0], QStringLiteral("Nincs kijelölt páciens!"));
    EXPECT_EQ(QFileInfo(copy).size(), copySize);
    EXPECT_EQ(store.records().size(), 9u);
    EXPECT_TRUE(host.gdt.isEmpty());
}

TEST_F(StressStoreTest, CopyOfAnUnstoredTestOutlivesTheWindow)
{
    TestStoreHost host(*dm);
    host.patient = 666;
    QString copy;
    {
        StressRecordStore store(host);
        runTest(store);
        copy = store.copyPath();
        EXPECT_FALSE(store.storeTest(engine, QString()));
        // Discarding after a failed store keeps the copy on disk, even once the store is
        // destroyed.
        store.discard();
    }
    EXPECT_TRUE(QFileInfo::exists(copy));
    // The file goes first, because rmdir only removes an empty folder.
    QFile::remove(copy);
    QDir().rmdir(QFileInfo(copy).absolutePath());

    // A test nobody tried to store leaves nothing behind.
    StressRecordStore store(host);
    runTest(store);
    copy = store.copyPath();
    // With no store attempted, discard removes both the copy and its folder.
    store.discard();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
}
