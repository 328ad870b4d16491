// The demo database's recordings in the viewer: every kind the recording
// generator writes (its test variants and the demonstration's block), and
// every row that the patient generator stores, opens through the viewer's
// loading protocol without a refusal.
#include "viewerfixture.h"

#include "core/ekgkinds.h"
#include "tools/patgen/patientfiller.h"
#include "viewer/viewerloading.h"

#include <QSqlQuery>
#include <set>

using namespace sirmon;
using namespace viewertest;

// Each generated kind is stored in three rows (two sample variants and one demo block), each under
// its own code and loaded alone.
TEST_F(ViewerDb, EveryGeneratedKindOpens)
{
    ViewerPatient p;
    p.code = patient;
    p.name = QStringLiteral("Kiss Anna");
    qint32 code = 100;
    for (const recgen::GeneratedKind &k : recgen::generatedKinds())
        for (int variant = 0; variant < 3; ++variant) {
            // The two test variants and the demonstration's block.
            SCOPED_TRACE(testing::Message() << "kind " << k.kind << " size " << k.size << " variant " << variant);
            // Day 1+variant gives each variant its own date: 2016-03-01, 02 and 03 at 09:15:30.
            // The row's date at insert is built from the same fields.
            const std::uint32_t stamp = recgen::packStamp(2016, 3, 1 + variant, 9, 15, 30);
            recgen::RecordingSpec plan = variant < 2 ? recgen::sampleSpec(k.kind, k.size, variant)
                                                     : recgen::demoSpec(k.kind, k.size, true, stamp);
            plan.stamp = stamp;
            ++code;
            insertEcg(code, QDateTime(QDate(2016, 3, 1 + variant), QTime(9, 15, 30)), k.kind, fromSpec(plan));
            // A new model for each load, so the counts checked below see only this recording.
            auto model = std::make_unique<RecordingModel>();
            const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {code});
            EXPECT_TRUE(load.ok());
            EXPECT_TRUE(load.skipped.isEmpty()) << load.skipped.join('\n').toStdString();
            EXPECT_EQ(load.recordCount, 1);
            EXPECT_EQ(load.ecgCodes[1], code);
        }
}

TEST_F(ViewerDb, EveryRowOfAGeneratedDatabaseOpens)
{
    PatientFillOptions o;
    o.patients = 30;
    o.recordingsPerPatient = 4;
    o.seed = 19;
    const PatientFillResult filled = fillDatabaseWithPatients(*dm, o);
    // 30 patients with 4 recordings each make 120 rows.
    ASSERT_EQ(filled.recordings, 120);

    QSqlQuery q = dm->openSql(QStringLiteral("select code, patientcode, ekgdate, ekgtype, ekg from ecg order by code"));
    int rows = 0;
    std::set<int> kinds, years;
    std::set<QDateTime> dates;
    // The loop tests isValid before any next(), so it reads rows only if openSql leaves the query
    // on its first row; the check that rows is 120 below catches an empty walk.
    for (; q.isValid(); q.next()) {
        ++rows;
        const qint32 code = q.value(0).toInt();
        const QDateTime date = q.value(2).toDateTime();
        const int kind = q.value(3).toInt();
        const QByteArray block = q.value(4).toByteArray();
        SCOPED_TRACE(testing::Message() << "code " << code << " kind " << kind);
        kinds.insert(kind);
        years.insert(date.date().year());
        // set::insert reports false for a time already seen.
        EXPECT_TRUE(dates.insert(date).second) << "two recordings share a time";
        if (kind >= 6) {
            // The block's own time stamp is the row's date.
            ASSERT_GE(block.size(), 6);
            // Bytes 2 to 5 are joined little-endian: the bytes 10 20 30 40 (hex) give 0x40302010.
            const std::uint32_t stamp = std::uint8_t(block[2]) | std::uint32_t(std::uint8_t(block[3])) << 8 |
                                        std::uint32_t(std::uint8_t(block[4])) << 16 |
                                        std::uint32_t(std::uint8_t(block[5])) << 24;
            EXPECT_EQ(unpackRecorderDateTime(stamp), std::optional<QDateTime>(date));
            // The flags byte gives the row's kind back, except that kinds 11 and 15 come back as
            // 20 and 21.
            EXPECT_EQ(ekgTypeFromFlags(std::uint8_t(block[0])), kind == 11 ? 20 : kind == 15 ? 21 : kind);
        }
        auto model = std::make_unique<RecordingModel>();
        ViewerPatient p;
        p.code = q.value(1).toInt();
        const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {code});
        EXPECT_TRUE(load.ok());
        EXPECT_TRUE(load.skipped.isEmpty()) << load.skipped.join('\n').toStdString();
    }
    EXPECT_EQ(rows, 120);
    // The fill must spread its 120 recordings over at least ten kinds and five years.
    EXPECT_GE(kinds.size(), 10u);
    EXPECT_GE(years.size(), 5u);
}
