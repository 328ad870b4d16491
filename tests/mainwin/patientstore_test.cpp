/*
 * Exercises PatientStore against the test database: validation messages for the patient form,
 * inserting and reading back a patient, updating while keeping columns the form does not carry,
 * and the 64-hex-digit header written after a save. Deletion is tested at two scales.
 * deletePatients commits each patient on its own, so a refused recording stops only its patient.
 * deleteRecordings removes all the requested recordings or none, and changes the parameter file
 * only when it succeeds. failDeleteOfEcg makes one chosen recording's delete fail; dropping
 * ECG_BD_TEST lets the retry go through. The recording list is checked for newest-first order and
 * item text.
 */
#include "tests/support/patientfixture.h"

#include "core/datefmt.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/recordercharset.h"
#include "mainwin/patientrecord.h"
#include "mainwin/patientstore.h"
#include "mainwin/recordinglist.h"
#include "core/ekgkinds.h"

#include <QFile>
#include <QRegularExpression>

using namespace sirmon;

namespace {

// An accented name, a 29 February birth date, a height above 999 and a two-line diagnosis test
// text, date and number round trips.
PatientInput newPatient()
{
    PatientInput in;
    in.name = QStringLiteral("Ékezetes-Őű");
    in.firstName = QStringLiteral("Próba");
    in.mother = QStringLiteral("Űrlap Anyja");
    in.born = QDate(1980, 2, 29);
    in.sex = QStringLiteral("N");
    in.taj = QStringLiteral("123456789");
    in.height = 1172;   // shown grouped as "1,172": stored as the number
    in.weight = 61.25;
    in.doctor = QStringLiteral("Dr. Teszt");
    in.diagnosis = QStringLiteral("Anamnézis\nmásodik sor");
    return in;
}

// Reads raw bytes as Latin-1 so the before and after comparison sees every byte. A file that
// cannot be opened reads as an empty string.
QString readIni(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

// A name or mother's name of only spaces counts as missing. The mother's name is demanded only
// when needMother is true; an empty one passes otherwise.
TEST(PatientValidation, Messages)
{
    struct Case { QString name, mother; bool needMother; MessageId message; };
    const QList<Case> cases = {
        {"  ", "Anya", true, MessageId::NameRequired}, {"", "", false, MessageId::NameRequired},
        {"Kiss", " ", true, MessageId::MotherNameRequired},
        {"Kiss", "", false, MessageId::None}, {"Kiss", "Anya", true, MessageId::None}};
    for (const Case &c : cases) {
        PatientInput in;
        in.name = c.name;
        in.mother = c.mother;
        EXPECT_EQ(validatePatientInput(in, c.needMother), c.message) << c.name.toStdString();
    }
}

// The new code is the one the insert itself got, even when the generator has
// moved on by the time anyone could read it.
TEST_F(PatientDbTest, InsertTakesItsOwnCodeAndGetsAFreshHeader)
{
    // This trigger advances GEN_PATIENT_CODE once more after each insert, so the generator's
    // current value differs from the new row's code. insertPatient must therefore return its own
    // row's code, not re-read the generator.
    ddl(QStringLiteral("create trigger PATIENT_AI_TEST for PATIENT after insert as "
                       "declare x integer; begin x = gen_id(GEN_PATIENT_CODE, 1); end"));
    PatientStore store(*dm);
    const PatientInput in = newPatient();
    const qint32 code = store.insertPatient(in);
    EXPECT_NE(value(QStringLiteral("select gen_id(GEN_PATIENT_CODE, 0) from rdb$database")).toInt(), code);
    const auto p = store.readPatient(code);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, in.name);
    EXPECT_EQ(p->firstName, in.firstName);
    EXPECT_EQ(p->mother, in.mother);
    EXPECT_EQ(p->born, in.born);
    EXPECT_EQ(p->sex, "N");
    EXPECT_EQ(p->height, 1172.0);
    EXPECT_EQ(p->weight, 61.25);
    EXPECT_EQ(p->diagnosis, in.diagnosis);
    // The insert leaves comment, GDT id and header empty; the header is filled in only by
    // updateHeaderAfterSave.
    EXPECT_TRUE(p->comment.isEmpty());
    EXPECT_TRUE(p->gdtId.isEmpty());
    EXPECT_TRUE(p->header.isEmpty());

    // The header is 64 upper-case hex digits. With no display name set, its last six bytes are
    // 0x20.
    const QString header = store.updateHeaderAfterSave(code, in);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(header).hasMatch()) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral("202020202020")));
    EXPECT_EQ(value(QStringLiteral("select header from patient where code=?"), {code}), header);
}

TEST_F(PatientDbTest, UpdateKeepsTheStoredLinksAndRefreshesTheDisplayName)
{
    const qint32 code = addPatient(QStringLiteral("Régi"), QStringLiteral("Név"));
    const QString oldHeader = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899414243444546");
    {
        WriteScope w(*dm);
        // Fills columns that an update from PatientInput must leave alone. The comment goes in as
        // UTF-8 bytes and must read back as the same text.
        w.execSql(QStringLiteral("update patient set comment=?, gdt_id=?, header=?, kutyuid=?, kutyuprofile=?, "
                                 "becenev=?, becenev2=? where code=?"),
                  {QStringLiteral("orvosi megjegyzés").toUtf8(), QStringLiteral("GDT-7"), oldHeader, 42, 3,
                   QStringLiteral("Régi"), QStringLiteral("Régi Név"), code});
        w.commit();
    }
    PatientStore store(*dm);
    PatientInput in = newPatient();
    in.displayName = QStringLiteral("Kovácsné");
    in.displayName2 = QStringLiteral("Régi Név");
    store.updatePatient(code, in);
    const QString header = store.updateHeaderAfterSave(code, in);

    const auto p = store.readPatient(code);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, in.name);
    EXPECT_EQ(p->comment, QStringLiteral("orvosi megjegyzés"));
    EXPECT_EQ(p->gdtId, "GDT-7");
    EXPECT_EQ(value(QStringLiteral("select kutyuid from patient where code=?"), {code}), "42");
    EXPECT_EQ(value(QStringLiteral("select kutyuprofile from patient where code=?"), {code}), "3");
    // The display name that is read back is the first six characters of displayName2.
    EXPECT_EQ(p->displayName, "Régi N");
    // The first 52 hex digits of the old header are kept. Only the 12-digit tail, six bytes, is
    // replaced by the new display name in the recorder charset, cut to six characters: Kovácsné
    // becomes Kovács.
    EXPECT_EQ(header.left(52), oldHeader.left(52));
    EXPECT_EQ(header.mid(52), QString::fromLatin1(toRecorderCharset(QStringLiteral("Kovács")).toHex().toUpper()));
    EXPECT_EQ(p->header, header);

    // A patient that is gone is not reported as saved.
    EXPECT_THROW(store.updatePatient(code + 100, in), DbError);
}

// A stored header that is null, empty or not a header is replaced by a fresh 64-digit one. Its
// tail is "Ab" in hex plus four 0x20 bytes. ReadOnlyPatientHeader is returned and kept as it is.
// In every case the returned value is what the column holds afterwards.
TEST_F(PatientDbTest, HeaderRulesAfterSave)
{
    PatientStore store(*dm);
    PatientInput in = newPatient();
    in.displayName = QStringLiteral("Ab");
    struct Case { QVariant stored; bool fresh; };
    for (const Case &c : {Case{QVariant(QMetaType(QMetaType::QString)), true}, Case{QString(), true},
                          Case{QStringLiteral("HEADERHEADERHEADER"), true},
                          Case{ReadOnlyPatientHeader, false}}) {
        const qint32 code = addPatient(QStringLiteral("Fej"), QStringLiteral("Léc"));
        {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("update patient set header=? where code=?"), {c.stored, code});
            w.commit();
        }
        const QString h = store.updateHeaderAfterSave(code, in);
        if (c.fresh) {
            EXPECT_EQ(h.size(), 64);
            EXPECT_TRUE(h.endsWith(QStringLiteral("416220202020")));
        } else {
            EXPECT_EQ(h, ReadOnlyPatientHeader);  // the read-only patient stays read-only
        }
        EXPECT_EQ(value(QStringLiteral("select header from patient where code=?"), {code}), h);
    }
}

// a has two recordings, keep has two, and b has three, with the middle delete refused. a goes with
// its recordings. b stays with all three, so its first delete was rolled back with the rest. done
// counts only a, and error carries the trigger's message.
TEST_F(PatientDbTest, DeletePatientsEachInItsOwnTransaction)
{
    const qint32 a = addPatient(QStringLiteral("Első"), QStringLiteral("A"));
    const qint32 b = addPatient(QStringLiteral("Második"), QStringLiteral("B"));
    const qint32 keep = addPatient(QStringLiteral("Marad"), QStringLiteral("C"));
    for (int i = 0; i < 2; ++i) {
        addEcg(a, QDateTime(QDate(2020, 1, 1 + i), QTime(8, 0)));
        addEcg(keep, QDateTime(QDate(2020, 2, 1 + i), QTime(8, 0)));
    }
    addEcg(b, QDateTime(QDate(2021, 1, 1), QTime(8, 0)));
    const qint32 refused = addEcg(b, QDateTime(QDate(2021, 1, 2), QTime(8, 0)));
    addEcg(b, QDateTime(QDate(2021, 1, 3), QTime(8, 0)));
    failDeleteOfEcg(refused);

    PatientStore store(*dm);
    const DeleteOutcome out = store.deletePatients({a, b});
    EXPECT_EQ(out.done, 1);
    EXPECT_TRUE(out.error.contains(QStringLiteral("refused by the test"))) << out.error.toStdString();
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where code=?"), {a}), "0");
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg where patientcode=?"), {a}), "0");
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where code=?"), {b}), "1");
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg where patientcode=?"), {b}), "3");
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg where patientcode=?"), {keep}), "2");

    // Once the trigger is dropped, b is deleted as well, leaving only keep and its two recordings.
    ddl(QStringLiteral("drop trigger ECG_BD_TEST"));
    EXPECT_TRUE(store.deletePatients({b}).ok());
    EXPECT_EQ(count(QStringLiteral("patient")), 1);
    EXPECT_EQ(count(QStringLiteral("ecg")), 2);
}

TEST_F(PatientDbTest, DeleteRecordingsAllOrNothingAndReportedAfterCommit)
{
    const qint32 p = addPatient(QStringLiteral("Felvétel"), QStringLiteral("Fanni"));
    const qint32 r1 = addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 5)));
    const qint32 r2 = addEcg(p, QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0)));
    const qint32 r3 = addEcg(p, QDateTime(QDate(2024, 5, 3), QTime(23, 59, 59)));
    // partner points at r2 through its kutyuid column, which a delete of r2 must clear.
    const qint32 partner = addEcg(p, QDateTime(QDate(2024, 5, 4), QTime(7, 7, 7)), {}, r2);

    const QString ini = testenv::freshDir(QStringLiteral("param")) + QStringLiteral("/param.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFelvetelDB=3\r\n[Paciens1]\r\nNev=Felvetel Fanni\r\n");
    }
    const QString before = readIni(ini);

    // The refused delete of r3 undoes r1 and r2 as well. done stays 0, all four recordings remain,
    // partner still points at r2, and the parameter file is byte for byte unchanged.
    failDeleteOfEcg(r3);
    PatientStore store(*dm);
    DeleteOutcome out = store.deleteRecordings({r1, r2, r3}, ini);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.done, 0);
    EXPECT_EQ(count(QStringLiteral("ecg")), 4);
    EXPECT_EQ(value(QStringLiteral("select kutyuid from ecg where code=?"), {partner}).toInt(), r2);
    EXPECT_EQ(readIni(ini), before);

    ddl(QStringLiteral("drop trigger ECG_BD_TEST"));
    // On success the partner's link drops to 0. FelvetelDB rises by the two deleted recordings,
    // from 3 to 5. Felvetel4 and Felvetel5 get r1's and r2's date and time in the
    // (yyyy.MM.dd.HH:mm:ss) form, and the existing Nev line stays.
    out = store.deleteRecordings({r1, r2}, ini);
    EXPECT_TRUE(out.ok()) << out.error.toStdString();
    EXPECT_EQ(out.done, 2);
    EXPECT_EQ(count(QStringLiteral("ecg")), 2);
    EXPECT_EQ(value(QStringLiteral("select kutyuid from ecg where code=?"), {partner}), "0");
    IniFile f(ini);
    EXPECT_EQ(f.readInteger(u"Main", u"FelvetelDB", 0), 5);
    EXPECT_EQ(f.readString(u"Paciens1", u"Felvetel4", {}), "(2024.05.01.10:20:05)");
    EXPECT_EQ(f.readString(u"Paciens1", u"Felvetel5", {}), "(2024.05.02.09:00:00)");
    EXPECT_EQ(f.readString(u"Paciens1", u"Nev", {}), "Felvetel Fanni");

    // Without a parameter file nothing is written anywhere.
    EXPECT_TRUE(store.deleteRecordings({r3}).ok());
    EXPECT_EQ(IniFile(ini).readInteger(u"Main", u"FelvetelDB", 0), 5);
}

TEST_F(PatientDbTest, RecordingListNewestFirstWithKindLabels)
{
    // Restores the default date formats, so the item text comes out as 2024-06-07 08:09:10.
    resetDateFormats();
    const qint32 p = addPatient(QStringLiteral("Lista"), QStringLiteral("Lili"));
    const qint32 older = addEcg(p, QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)), {}, 0, 1);
    const qint32 newer = addEcg(p, QDateTime(QDate(2024, 6, 7), QTime(8, 9, 10)), {}, 0, 22);
    // Another patient's later recording must not appear in this patient's list.
    addEcg(addPatient(QStringLiteral("Más"), QStringLiteral("Máté")), QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    const QList<RecordingListRow> rows = loadRecordingList(*dm, p);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].code, newer);
    EXPECT_EQ(rows[1].code, older);
    QString label;
    // Kind 22 has a non-empty label that follows the date in the item text. Kind 1 adds nothing
    // after the date.
    ekgTypeLabel(22, label);
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(recordingItemText(rows[0]), QStringLiteral("2024-06-07 08:09:10") + label);
    EXPECT_EQ(recordingItemText(rows[1]), QStringLiteral("2023-01-02 03:04:05"));
    EXPECT_EQ(rows[0].ekgHead.size(), 16);
}
