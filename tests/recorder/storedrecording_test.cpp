// Stored long and raw recordings read back from a real embedded database into
// the rings, and the rows that must be refused without touching them.
#include "core/database.h"
#include "core/writescope.h"
#include "recorder/rawrecording.h"
#include "recorder/rawstore.h"
#include "recorder/signalpath.h"
#include "recorder/storedrecording.h"
#include "tests/support/testdb.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

using namespace sirmon;

namespace {

// Little-endian int32 values laid down by hand.
void put(QByteArray &b, qsizetype at, int32_t v)
{
    qToLittleEndian<int32_t>(v, b.data() + at);
}

// Raw frame k: status `flags` on frame 0 only, lead j (1..8) = 7 (k mod 1000) + 100j, the
// last stored frame being the filler.
QByteArray handRawBlob(int storedFrames, int32_t flags)
{
    QByteArray b(qsizetype(storedFrames) * 36, '\0');
    for (int k = 0; k < storedFrames; ++k)
        for (int j = 1; j < 9; ++j)
            put(b, qsizetype(k) * 36 + 4 * j, 7 * (k % 1000) + 100 * j);
    put(b, 0, flags);
    return b;
}

// Processed frame k, column c = 1000 c + k % 977, word 0 of frame 0 `flags`.
QByteArray handLongBlob(qsizetype bytes, int32_t flags)
{
    QByteArray b(bytes, '\0');
    for (qsizetype k = 0; k < bytes / 48; ++k)
        for (int c = 0; c < 12; ++c)
            put(b, k * 48 + 4 * c, 1000 * c + int32_t(k % 977));
    if (bytes >= 4)
        put(b, 0, flags);
    return b;
}

class StoredRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        dm = std::make_unique<Database>(s);
        dm->open();
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
        w.commit();
        path = std::make_unique<SignalPath>();
    }
    // A row of `kind`; a null blob when `blob` is null.
    qint32 insert(int kind, const QByteArray &blob, const QString &comment = {})
    {
        WriteScope w(*dm);
        QSqlQuery q = w.execSql(QStringLiteral("insert into ecg (patientcode,ekgdate,ekg,ekgtype,comment) "
                                               "values (7,?,?,?,?) returning code"),
                                {when, blob.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(blob),
                                 kind, comment});
        if (!q.isValid())
            q.next();
        const qint32 code = q.value(0).toInt();
        w.commit();
        return code;
    }
    StoredLoad load(qint32 code)
    {
        StoredRecordingRow row;
        EXPECT_TRUE(readStoredRecordingRow(*dm, code, &row));
        return loadStoredRecording(*path, row);
    }

    std::unique_ptr<Database> dm;
    std::unique_ptr<SignalPath> path;
    const QDateTime when{QDate(2024, 5, 6), QTime(7, 8, 9)};
};

} // namespace

TEST_F(StoredRecordingTest, RawRecordingKeepsItsFirst90000FramesWhateverTheRunLength)
{
    path->resetRings(8200);   // a live run's collection length
    const QByteArray blob = handRawBlob(90001, 5);
    ASSERT_EQ(blob.size(), 3240036);
    const qint32 code = insert(30, blob, QStringLiteral("  megjegyzés "));

    StoredRecordingRow row;
    ASSERT_TRUE(readStoredRecordingRow(*dm, code, &row));
    EXPECT_EQ(row.kind, 30);
    EXPECT_EQ(row.date, when);
    EXPECT_EQ(row.comment.trimmed(), QStringLiteral("megjegyzés"));
    const StoredLoad l = loadStoredRecording(*path, row);
    ASSERT_TRUE(l.ok) << l.reason.toStdString();
    EXPECT_EQ(l.flags, 5);
    EXPECT_EQ(l.frames, 90000);
    EXPECT_EQ(path->rawCount(), 90000);
    EXPECT_EQ(path->ringLength(), 90000);
    EXPECT_EQ(path->raw(0).w[0], 5);
    EXPECT_EQ(path->raw(89999).w[2], 7 * 999 + 200);
    EXPECT_EQ(path->raw(90000).w[1], 7 * 0 + 100);   // stored frame 90,000 is the filler

    // Without filters every processed frame is its stored frame less one offset.
    QTemporaryDir noFilterFiles;
    applyRawFilterFlags(*path, 0, noFilterFiles.path());
    ASSERT_EQ(path->processedCount(), 90000);
    for (int k : {0, 1, 8199, 8200, 45678, 89999})
        EXPECT_EQ(path->processed(k).c[0] - path->processed(0).c[0], 7 * (k % 1000)) << k;
}

TEST_F(StoredRecordingTest, RawFlagsSwitchTheirFiltersAndGiveThePathsOwnResult)
{
    const int n = 3000;
    const QByteArray blob = handRawBlob(n + 1, 5);
    const StoredLoad l = load(insert(31, blob));
    ASSERT_TRUE(l.ok);
    QTemporaryDir dir;
    applyRawFilterFlags(*path, l.flags, dir.path());
    EXPECT_TRUE(path->notchOn);
    EXPECT_FALSE(path->lowPassOn);
    EXPECT_TRUE(path->highPassOn);

    // The same frames through a fresh path with band-stop and high-pass.
    RawRecording rec;
    QString error;
    ASSERT_TRUE(parseRawRecording(blob, &rec, &error));
    auto reference = std::make_unique<SignalPath>();
    reference->loadRaw(rec.frames.data(), n, rec.filler);
    reference->notchOn = reference->highPassOn = true;
    reference->reprocessRecording(dir.path());
    reference->normalizeRecording();
    ASSERT_EQ(path->processedCount(), n);
    ASSERT_EQ(reference->processedCount(), n);
    EXPECT_EQ(std::memcmp(&path->processed(0), &reference->processed(0), size_t(n) * 48), 0);
    // Filtering changed something: the comparison is not of two raw copies.
    EXPECT_NE(path->processed(500).c[1] - path->processed(0).c[1], 7 * 500);
}

TEST_F(StoredRecordingTest, LongKindsFillTheProcessedRingAsStored)
{
    struct Case { int kind; qsizetype bytes; int32_t flags; int frames; int expectFlags; };
    const Case cases[] = {
        {24, 100 * 48, 3, 100, 3},
        {5, 2 * 48 + 47, 3, 2, 0},            // no flags in kind 5; a partial frame dropped
        {26, 4500000, 0, 90000, 0},           // cut to the ring's room
        {29, 8002 * 48, 1, 8002, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        path->resetRings(8200);
        const QByteArray blob = handLongBlob(c.bytes, c.flags);
        const StoredLoad l = load(insert(c.kind, blob));
        ASSERT_TRUE(l.ok) << l.reason.toStdString();
        EXPECT_EQ(l.frames, c.frames);
        EXPECT_EQ(l.flags, c.expectFlags);
        EXPECT_EQ(path->processedCount(), c.frames);
        EXPECT_EQ(path->rawCount(), 0);
        EXPECT_TRUE(path->recordingNormalized());
        ASSERT_EQ(std::memcmp(&path->processed(0), blob.constData(), size_t(c.frames) * 48), 0);
        // Normalising again keeps every frame.
        path->normalizeRecording();
        EXPECT_EQ(path->processedCount(), c.frames);
        EXPECT_EQ(path->processed(c.frames - 1).c[11], 11000 + (c.frames - 1) % 977);
    }
}

TEST_F(StoredRecordingTest, UnusableRowsAreRefusedAndTheRingsKeepTheLoadedRecording)
{
    const StoredLoad first = load(insert(30, handRawBlob(401, 6)));
    ASSERT_TRUE(first.ok);

    struct Case { int kind; QByteArray blob; const char *reason; };
    const Case cases[] = {
        {30, QByteArray(), "no recording stored"},
        {30, QByteArray(0, '\0'), "raw recording of 0 bytes holds no frame"},
        {30, QByteArray(40, '\1'), "raw recording of 40 bytes holds no frame"},
        {31, QByteArray(71, '\1'), "raw recording of 71 bytes holds no frame"},
        {26, QByteArray(95, '\1'), "long recording of 95 bytes holds fewer than 2 frames"},
        {11, QByteArray(4800, '\1'), "EKGTYPE 11 is no long or raw recording"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        const StoredLoad l = load(insert(c.kind, c.blob));
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(path->rawCount(), 400);
        EXPECT_EQ(path->ringLength(), 400);
        EXPECT_EQ(path->raw(0).w[0], 6);
        EXPECT_EQ(path->raw(399).w[8], 7 * 399 + 800);
    }

    // The shortest raw recording: one frame and its filler.
    QByteArray one(72, '\0');
    put(one, 4, 123);
    put(one, 36 + 4, 456);
    const StoredLoad l = load(insert(30, one));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(path->rawCount(), 1);
    EXPECT_EQ(path->raw(0).w[1], 123);
    EXPECT_EQ(path->raw(1).w[1], 456);

    // An unknown code has no row.
    StoredRecordingRow row;
    EXPECT_FALSE(readStoredRecordingRow(*dm, 987654, &row));
}
