// Moving recordings and deciding where a selection opens, without windows.
#include "tests/support/patientfixture.h"

#include "core/patientheader.h"
#include "core/recordercharset.h"
#include "core/texttables.h"
#include "mainwin/recordinglaunch.h"
#include "mainwin/recordingmove.h"

using namespace sirmon;

// Adds nothing to PatientDbTest, so these tests use its database `dm` and its helpers
// `addPatient`, `addEcg` and `value` as they are.
class RecordingMoveTest : public PatientDbTest
{
};

TEST_F(RecordingMoveTest, HeaderBytesAndTheTargetsHeader)
{
    // Forty bytes of 0x55, so every byte that `withPatientHeader` leaves alone can be told apart
    // from the 32 bytes decoded from the 64 hex digits.
    QByteArray block(40, '\x55');
    const QString hex = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    // The three checks below show that only bytes 2 to 31 of the block are replaced, by the same
    // bytes of the decoded header. The first two bytes and everything from byte 32 on stay as they
    // were.
    const QByteArray moved = withPatientHeader(block, hex);
    EXPECT_EQ(moved.left(2), block.left(2));
    EXPECT_EQ(moved.mid(2, 30), QByteArray::fromHex(hex.toLatin1()).mid(2, 30));
    EXPECT_EQ(moved.mid(32), block.mid(32));
    // A 31-byte block cannot take the header up to byte 31, so it comes back unchanged.
    EXPECT_EQ(withPatientHeader(QByteArray(31, '\1'), hex), QByteArray(31, '\1'));

    // A patient without a header gets one, stored; one with a header keeps it,
    // the read-only mark included.
    const qint32 none = addPatient(QStringLiteral("Új"), QStringLiteral("Páciens"));
    // The patient was just added without a header, so a 64-character one is made and written into
    // its row.
    const QString made = ensurePatientHeader(*dm, none);
    EXPECT_EQ(made.size(), 64);
    EXPECT_EQ(value(QStringLiteral("select header from patient where code=?"), {none}), made);
    // A second call returns the header now stored instead of making another.
    EXPECT_EQ(ensurePatientHeader(*dm, none), made);
    const qint32 readOnly = addPatient(QStringLiteral("Zárt"), QStringLiteral("Zoltán"));
    {
        WriteScope w(*dm);
        // The read-only header is written straight into the row, to show that
        // `ensurePatientHeader` returns it rather than replacing it.
        w.execSql(QStringLiteral("update patient set header=? where code=?"), {ReadOnlyPatientHeader, readOnly});
        w.commit();
    }
    EXPECT_EQ(ensurePatientHeader(*dm, readOnly), ReadOnlyPatientHeader);
    // An unknown patient code is an error, not a new header.
    EXPECT_THROW(ensurePatientHeader(*dm, 99999), DbError);
}

TEST_F(RecordingMoveTest, RecordingWithoutItsBlockRefusesTheMove)
{
    // Resets the text tables, so the message built from `MessageTable` below is the one
    // `moveRecordings` reports.
    resetTextTables();
    const qint32 from = addPatient(QStringLiteral("Régi"), QStringLiteral("Gazda"));
    const qint32 to = addPatient(QStringLiteral("Új"), QStringLiteral("Gazda"));
    const qint32 good = addEcg(from, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), {}, 0, 2);
    const qint32 empty = addEcg(from, QDateTime(QDate(2020, 1, 2), QTime(8, 0)), {}, 0, 2);
    const qint32 null = addEcg(from, QDateTime(QDate(2020, 1, 3), QTime(8, 0)), {}, 0, 6);
    {
        WriteScope w(*dm);
        // The empty blob and the null blob are two ways a row can lack its block. The loop below
        // adds a third: a code with no row at all.
        w.execSql(QStringLiteral("update ecg set ekg=? where code=?"), {QByteArray(""), empty});
        w.execSql(QStringLiteral("update ecg set ekg=null where code=?"), {null});
        w.commit();
    }
    // A snapshot of every ecg row, giving its code, owner, blob length (-1 for null) and lastmod.
    // It is compared after each refused move to show that no row changed.
    const QString before = value(QStringLiteral("select list(code || ':' || patientcode || ':' || coalesce(octet_length(ekg), -1) || ':' || coalesce(lastmod, '')) from ecg"), {});
    // Each missing recording is listed after `good`, so the move is refused as a whole and `good`
    // is not moved either.
    for (const qint32 missing : {empty, null, qint32(99999)}) {
        SCOPED_TRACE(missing);
        try {
            moveRecordings(*dm, {good, missing}, to, QDateTime(QDate(2024, 1, 1), QTime(9, 0)));
            ADD_FAILURE() << "the move went ahead";
        } catch (const DbError &e) {
            // The report is the message text followed by the code in parentheses, for example "
            // (99999)" for the code that has no row.
            EXPECT_EQ(e.message(), MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (%1)").arg(missing));
        }
        EXPECT_EQ(value(QStringLiteral("select list(code || ':' || patientcode || ':' || coalesce(octet_length(ekg), -1) || ':' || coalesce(lastmod, '')) from ecg"), {}), before);
    }
    // The target got no header made for a move that did not happen.
    EXPECT_EQ(value(QStringLiteral("select coalesce(header, '') from patient where code=?"), {to}), QString());
}

TEST_F(RecordingMoveTest, LaunchDecisions)
{
    resetTextTables();
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    const qint32 ordinary = addEcg(p, QDateTime(QDate(2024, 1, 1), QTime(10, 0)));
    const qint32 older = addEcg(p, QDateTime(QDate(2023, 1, 1), QTime(10, 0)));
    // One selection given to `decideLaunch`, with the action, message and codes it must produce.
    struct Case
    {
        const char *what;
        QList<ListedRecording> items;
        LaunchDecision::Action action;
        QString message;
        QList<qint32> codes;
    };
    // The last case lists the older row first, yet expects the codes highest first. With codes 5
    // and 6, for example, `d.codes` must be {6, 5}.
    const Case cases[] = {
        {"nothing selected", {{ordinary, "x A", false}}, LaunchDecision::Nothing, {}, {}},
        {"missing long row", {{987654, "2024-01-01 10:00:00 16S", true}}, LaunchDecision::Refuse,
         QStringLiteral("EKG adat nem található! (987654)"), {}},
        {"missing stress row", {{987655, "2024-01-01 10:00:00 ERG", true}}, LaunchDecision::Refuse,
         QStringLiteral("EKG adat nem található! (987655)"), {}},
        {"no kind says BTR", {{older, "2024-01-01 10:00:00 BTR", true}, {ordinary, "x A", true}},
         LaunchDecision::ViewStored, {}, {std::max(ordinary, older), std::min(ordinary, older)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LaunchDecision d = decideLaunch(*dm, c.items);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.codes, c.codes);
    }
    // "5s" and "16s" count as long, "4s" does not, and a trailing letter after the "s" ("4sM")
    // does not either.
    EXPECT_TRUE(isLongRecordingText(QStringLiteral("a 5s")));
    EXPECT_TRUE(isLongRecordingText(QStringLiteral("a 16s")));
    EXPECT_FALSE(isLongRecordingText(QStringLiteral("a 4s")));
    EXPECT_FALSE(isLongRecordingText(QStringLiteral("a 4sM")));
}
