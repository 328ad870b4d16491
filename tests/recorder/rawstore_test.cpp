// Raw recordings stored in and read back from a real embedded database.
#include "core/database.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "recorder/rawrecording.h"
#include "recorder/rawstore.h"
#include "recorder/signalpath.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>
#include <memory>

using namespace sirmon;

namespace {

// Each test gets a database of its own holding patients 7 and 666 and no ecg rows, so rows()
// starts at zero.
class RawStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        dm = std::make_unique<Database>(s);
        dm->open();
        // The patients are committed before any test runs, since a store for a code with no
        // patient row is refused, as NoRowWithoutItsPatient shows.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
        w.execSql(QStringLiteral("insert into patient (code, name) values (666, 'Hibas')"));
        w.commit();
    }
    // A database that refuses rows of patient 666 and comments of "tilos".
    void addFailingTriggers()
    {
        // The exception is committed in a write scope of its own before the triggers that raise it
        // are created in a second one.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("create exception test_refused 'refused by the test'"));
        w.commit();
        WriteScope t(*dm);
        // Patient 666 exists, so the refusal comes from the database during the insert and reaches
        // the caller as a failed store that carries the exception's message.
        t.execSql(QStringLiteral("create trigger test_refuse_ins for ecg before insert as begin "
                                 "if (new.patientcode = 666) then exception test_refused; end"));
        t.execSql(QStringLiteral("create trigger test_refuse_upd for ecg before update as begin "
                                 "if (new.comment = 'tilos') then exception test_refused; end"));
        t.commit();
    }
    int rows() { return dm->queryValue(QStringLiteral("select count(*) from ecg")).toInt(); }

    std::unique_ptr<Database> dm;
    // A fixed timestamp in whole seconds, which the round trip compares with ekgdate exactly.
    const QDateTime when{QDate(2024, 5, 6), QTime(7, 8, 9)};
};

} // namespace

TEST_F(RawStoreTest, FullRecordingRoundTrip)
{
    auto path = std::make_unique<SignalPath>();
    // Frame k gets status word 0x80 | (k & 0x7F), so frame 1's is 0x81, and words 1 to 8 get 1000
    // k + j, so any stored word can be traced to its frame and position.
    std::vector<RawFrame> frames(SignalPath::maxFrames);
    for (int k = 0; k < SignalPath::maxFrames; ++k) {
        frames[size_t(k)].w[0] = 0x80 | (k & 0x7F);
        for (int j = 0; j < 8; ++j)
            frames[size_t(k)].w[j + 1] = 1000 * k + j;
    }
    RawFrame filler{};
    filler.w[1] = 4242;
    path->loadRaw(frames.data(), SignalPath::maxFrames, filler);
    // Flags (true, false, true) give 1 + 4 = 5, the bit values that the checks of 2 and 7 at the
    // end confirm.
    const QByteArray blob = buildRawRecordingBlob(*path, rawFilterFlags(true, false, true));

    const RawStoreResult r = storeRawRecordingRow(*dm, 7, blob, 30, when);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QSqlQuery q = dm->openSql(QStringLiteral("select ekg, pc, ekgtype, ekgdate, patientcode from ecg where code=?"),
                              {r.code});
    ASSERT_TRUE(q.isValid());
    const QByteArray stored = q.value(0).toByteArray();
    EXPECT_EQ(q.value(1).toString().trimmed(), "T");
    EXPECT_EQ(q.value(2).toInt(), 30);
    EXPECT_EQ(q.value(3).toDateTime(), when);
    EXPECT_EQ(q.value(4).toInt(), 7);
    // 3240036 bytes is 90001 times the 36 bytes of a nine-word frame.
    ASSERT_EQ(stored.size(), 3240036);
    // Frame 0's status word carries the flags, 5, and its word 1 is 0, so byte 36 starts frame 1
    // with status 0x81 and bytes 8 to 11 hold frame 0's word 2, which is 1.
    EXPECT_EQ(stored.left(8), QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(std::uint8_t(stored[36]), 0x81);
    EXPECT_EQ(stored.mid(8, 4), QByteArray("\x01\x00\x00\x00", 4));   // frame 0, lead II

    RawRecording read;
    QString error;
    ASSERT_TRUE(parseRawRecording(stored, &read, &error)) << error.toStdString();
    EXPECT_EQ(read.flags, 5);
    ASSERT_EQ(read.frames.size(), size_t(SignalPath::maxFrames));
    // Frames from 1 on must come back byte for byte; frame 0 is checked from word 1 only, because
    // its word 0 held the flags.
    for (int k = 1; k < SignalPath::maxFrames; ++k)
        ASSERT_EQ(std::memcmp(&read.frames[size_t(k)], &frames[size_t(k)], sizeof(RawFrame)), 0) << k;
    for (int j = 1; j < 9; ++j)
        EXPECT_EQ(read.frames[0].w[j], frames[0].w[j]);

    // The flags word and a blob too short for a recording.
    EXPECT_EQ(rawFilterFlags(false, false, false), 0);
    EXPECT_EQ(rawFilterFlags(false, true, false), 2);
    EXPECT_EQ(rawFilterFlags(true, true, true), 7);
    EXPECT_FALSE(parseRawRecording(QByteArray(40, '\0'), &read, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RawStoreTest, FailuresStoreNothingAndLeaveNoTransaction)
{
    addFailingTriggers();
    // Seventy-two bytes of 0x01 make no parseable recording; storing takes the blob as it is.
    const QByteArray blob(72, '\1');
    const RawStoreResult bad = storeRawRecordingRow(*dm, 666, blob, 31, when);
    EXPECT_FALSE(bad.ok);
    // A failed store reports code -1 along with the database's message.
    EXPECT_EQ(bad.code, -1);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("refused by the test"))) << bad.error.toStdString();
    EXPECT_EQ(rows(), 0);

    // The next store goes through: nothing was left open.
    const QString section = QStringLiteral("felvétel, 16 sec 00:03-tól\r\nSzűrők:  50Hz HP");
    const RawStoreResult good = storeRawRecordingRow(*dm, 7, blob, 30, when, &section);
    ASSERT_TRUE(good.ok) << good.error.toStdString();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(readRecordingComment(*dm, good.code), section);

    // Comments: trimmed; a refused update keeps the stored text.
    ASSERT_TRUE(updateRecordingComment(*dm, good.code, QStringLiteral("  x  "), when).ok);
    EXPECT_EQ(readRecordingComment(*dm, good.code), "x");
    // The update trigger refuses this text, and the comment read back is still x, so the failed
    // update changed nothing.
    const RawStoreResult refused = updateRecordingComment(*dm, good.code, QStringLiteral("tilos"), when);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(readRecordingComment(*dm, good.code), "x");
}

// A recording of nobody would be listed under no patient and could be
// neither found nor uploaded: it is refused, the run's and a section's alike.
TEST_F(RawStoreTest, NoRowWithoutItsPatient)
{
    {
        // Patient 8 is created and then deleted, so its code names no patient row.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into patient (code, name) values (8, 'Torolt')"));
        w.execSql(QStringLiteral("delete from patient where code=8"));
        w.commit();
    }
    const QByteArray blob(72, '\1');
    const QString comment = QStringLiteral("16 sec");
    struct Case { const char *what; qint32 patient; const QString *comment; };
    // Codes 0 and -1, a deleted patient's code, and that code with a section comment must each
    // give the NoPatientSelected message, code -1 and no row.
    for (const Case &c : {Case{"no patient in the fields", 0, nullptr}, Case{"none at all", -1, nullptr},
                          Case{"a deleted patient", 8, nullptr}, Case{"a section of a deleted patient", 8, &comment}}) {
        SCOPED_TRACE(c.what);
        const RawStoreResult r = storeRawRecordingRow(*dm, c.patient, blob, 30, when, c.comment);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.error, MessageTable[MessageId::NoPatientSelected]);
        EXPECT_EQ(rows(), 0);
    }
    // Patient 7 still stores after the refusals.
    EXPECT_TRUE(storeRawRecordingRow(*dm, 7, blob, 30, when).ok);
}
