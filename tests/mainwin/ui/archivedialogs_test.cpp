// The archive windows, headless, over real databases: what the user is asked
// and told, and the fields the unattended callers read.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "archive/archivedb.h"
#include "archive/archivefile.h"
#include "archive/archiveformat.h"
#include "mainwin/ui/archivedialogs.h"
#include "stress/stressrecord.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "tools/recgen/recordingwriter.h"

#include <QBuffer>
#include <QtEndian>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace sirmon;

namespace {

// An analysed recording of the kind as the recorder stores it.
QByteArray planned(int kind, int variant = 0)
{
    // Builds the bytes from the sample spec of the kind and variant. A failed write fails the test
    // with its error text, but the bytes are still returned.
    const recgen::WriteResult w = recgen::writePlannedRecording(recgen::sampleSpec(kind, 0, variant));
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// An archive file of one patient and its recordings, as the export writes one.
void writeArchive(const QString &path, const ArchivePatient &p, const QList<ArchiveRecording> &recordings)
{
    // The stream is deflated into memory first because the file must begin with the compressed
    // length: four little-endian bytes, then the deflated data. The inner block ends the writer
    // and the deflater before the buffer's data is read. Each ASSERT returns from this function
    // early, leaving the file unwritten or partial.
    QBuffer compressed;
    ASSERT_TRUE(compressed.open(QIODevice::WriteOnly));
    {
        DeflateDevice deflater(compressed);
        DumpStreamWriter w(deflater);
        ASSERT_TRUE(w.writeHeader(1));
        // The patient record is given the number of recordings the loop below writes.
        ASSERT_TRUE(w.writePatient(p, qint32(recordings.size())));
        for (const ArchiveRecording &r : recordings)
            ASSERT_TRUE(w.writeRecording(r));
        ASSERT_TRUE(deflater.finish());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    char n[4];
    qToLittleEndian(qint32(compressed.data().size()), n);
    f.write(n, 4);
    f.write(compressed.data());
}

std::unique_ptr<Database> openDb(const QString &path)
{
    DbSettings s;
    s.fbdb = path;
    auto dm = std::make_unique<Database>(s);
    dm->open();
    return dm;
}

class ArchiveFormsTest : public ::testing::Test
{
protected:
    // Each test gets a fresh program folder, where the ini file the windows read is placed, and a
    // fresh TMPDIR, so a test can prove every temporary file was removed. It also gets two fresh
    // databases: source holds three patients with one kind-12 recording each, and target starts
    // empty.
    void SetUp() override
    {
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        tmp = testenv::freshDir(QStringLiteral("tmp"));
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.toLocal8Bit());
        dir = testenv::freshDir(QStringLiteral("files"));
        source = openDb(testenv::freshDatabase());
        target = openDb(testenv::freshDatabase());
        // Every dialog text is recorded in shown. The answer is the next one queued in answers, or
        // the first button's result when none is queued, so a test that queues nothing takes each
        // window's first choice.
        oldHandler = setDialogHandler([this](const DialogRequest &r) {
            shown << r.text;
            return answers.isEmpty() ? firstButtonResult(r.buttons) : answers.takeFirst();
        });
        WriteScope w(*source);
        // Variants alternate 0, 1, 0 and dates run from 1 to 3 May, so no two recordings are alike
        // in both.
        for (int i = 0; i < 3; ++i) {
            const qint32 p = w.insertReturningKey(QStringLiteral("insert into patient (name, header) values (?, ?) returning code"),
                                                  {QStringLiteral("Beteg %1").arg(i), QString(64, QLatin1Char('A' + i))});
            patients << p;
            w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg) values (?, ?, 12, ?)"),
                      {p, QDateTime(QDate(2024, 5, 1 + i), QTime(10, 0), Qt::UTC), planned(12, i % 2)});
        }
        w.commit();
    }
    // Restores the dialog handler and TMPDIR saved in SetUp, so later tests see them as before.
    void TearDown() override
    {
        setDialogHandler(oldHandler);
        qputenv("TMPDIR", oldTmp);
    }

    // Fills only the listed patients, all three; every other field keeps its default.
    ArchiveListState listOfAll() const
    {
        ArchiveListState s;
        s.listedPatients = patients;
        return s;
    }

    QString tmp, dir;
    QByteArray oldTmp;
    std::unique_ptr<Database> source, target;
    QList<qint32> patients;
    QStringList shown;
    QList<int> answers;
    DialogHandler oldHandler;
};

} // namespace

TEST_F(ArchiveFormsTest, ArchiveMenuExportThenSilentImport)
{
    // Exports the three patients in archive mode. The one message names the counts and the native
    // path, and the window closes accepted.
    ExportDialog form(*source);
    form.lists = listOfAll();
    form.setArchiveMode(true);
    form.fileNameEdit->setText(dir + QStringLiteral("/export.dat"));
    form.startExport();
    EXPECT_EQ(shown, QStringList(MessageTable[MessageId::Done] + QStringLiteral("\nAz exportba került: 3 páciens, 3 felvétel\n")
                                 + QDir::toNativeSeparators(dir + QStringLiteral("/export.dat"))));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_TRUE(QFileInfo::exists(dir + QStringLiteral("/export.dat")));
    // An empty TMPDIR shows the export removed its temporary file.
    EXPECT_TRUE(QDir(tmp).isEmpty());

    // The import says what it stored, as the export does; imported again,
    // what it found stored already.
    for (const QString &said : {QStringLiteral("Az importból tárolva: 3 páciens, 3 felvétel"),
                                QStringLiteral("Az importból tárolva: 3 páciens, 0 felvétel\n"
                                               "Már tárolva volt, változatlan: 3 felvétel")}) {
        shown.clear();
        ImportDialog import(*target);
        import.fileNameEdit->setText(dir + QStringLiteral("/export.dat"));
        import.startImport();
        EXPECT_EQ(shown, QStringList(MessageTable[MessageId::Done] + QLatin1Char('\n') + said + QLatin1Char('\n')
                                     + QDir::toNativeSeparators(dir + QStringLiteral("/export.dat"))));
    }

    shown.clear();
    // The silent import into a target that already holds everything shows no dialog and calls the
    // reload callback once. It reports the last archived patient, Beteg 2, and a recording of that
    // patient; the count stays 3, so nothing was duplicated.
    int reloads = 0;
    const SilentImportResult r = importArchiveSilently(*target, dir + QStringLiteral("/export.dat"), [&] { ++reloads; });
    EXPECT_TRUE(r.completed) << r.errorText.toStdString();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from ecg")).toInt(), 3);
    EXPECT_EQ(target->queryValue(QStringLiteral("select name from patient where code=?"), {r.importedPatientCode}),
              QStringLiteral("Beteg 2"));
    EXPECT_EQ(target->queryValue(QStringLiteral("select patientcode from ecg where code=?"), {r.latestEcgCode}).toInt(),
              r.importedPatientCode);
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

// A download leaves one recording selected: the patient export then writes
// only that one, and the window says so before it writes; the import window
// then proposes the archive just written.
TEST_F(ArchiveFormsTest, PatientExportSaysWhatItWritesAndImportProposesIt)
{
    // HOME points to a fresh folder so the import's proposal can be checked against it. HomeBack
    // puts the old value back when the test leaves, also after a failed ASSERT.
    const QByteArray oldHome = qgetenv("HOME");
    const QString home = testenv::freshDir(QStringLiteral("home"));
    qputenv("HOME", home.toLocal8Bit());
    struct HomeBack {
        QByteArray old;
        ~HomeBack() { qputenv("HOME", old); }
    } homeBack{oldHome};

    // No archive at home: the import proposes an archive that is there (one
    // an earlier export of this run wrote) or the home folder, never a file
    // that is not there.
    QString proposed;
    // A zero timer queued before the menu runs fires inside the modal window's event loop. It
    // reads the proposed path and rejects the window, so runImportMenu returns.
    const auto readImportProposal = [&proposed] {
        QTimer::singleShot(0, [&proposed] {
            if (auto *w = qobject_cast<ImportDialog *>(QApplication::activeModalWidget())) {
                proposed = w->fileNameEdit->text();
                w->reject();
            }
        });
    };
    readImportProposal();
    runImportMenu(*target, nullptr, {});
    // Whether an earlier export in this run left an archive decides which proposal comes, so
    // either an existing file or the home folder passes.
    EXPECT_TRUE(QFileInfo(proposed).isFile() || QDir(proposed).canonicalPath() == QDir(home).canonicalPath())
        << proposed.toStdString();

    ArchiveListState lists = listOfAll();
    qint32 p = -1;
    {
        WriteScope w(*source);
        // A fourth patient with seven recordings dated 7 June back to 1 June. Their codes enter
        // recordingList in that order, so row 2 is the 5 June one.
        p = w.insertReturningKey(QStringLiteral("insert into patient (name, keresztnev, header) values (?, ?, ?) returning code"),
                                 {QStringLiteral("Kovács"), QStringLiteral("Éva"), QString(64, QLatin1Char('D'))});
        for (int i = 0; i < 7; ++i)
            lists.recordingList << w.insertReturningKey(
                QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg) values (?, ?, 12, ?) returning code"),
                {p, QDateTime(QDate(2024, 6, 7 - i), QTime(9, 0), Qt::UTC), planned(12, i % 2)});
        w.commit();
    }
    lists.listedPatients << p;
    lists.selectedPatients = {p};
    lists.currentPatient = p;

    struct Case {
        const char *what;
        int selectedRow;   // -1: none
        QString content;
        int written;
    };
    const Case cases[] = {
        {"one row left selected", 2, QStringLiteral("Kovács Éva: 7 felvételéből csak a kijelölt 1 kerül az exportba"), 1},
        {"no row selected", -1, QStringLiteral("Kovács Éva: mind a 7 felvétele az exportba kerül"), 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The selection is rebuilt each round, so the first case's selected row does not carry
        // into the second.
        lists.recordingSelected = QList<bool>(lists.recordingList.size(), false);
        if (c.selectedRow >= 0)
            lists.recordingSelected[c.selectedRow] = true;
        QString content, file;
        // Runs inside the export window's loop: takes its content line and proposed file, and
        // removes any file already there so no overwrite question joins shown. It then starts the
        // export and closes the window.
        QTimer::singleShot(0, [&] {
            if (auto *w = qobject_cast<ExportDialog *>(QApplication::activeModalWidget())) {
                content = w->contentLabel->text();
                file = w->fileNameEdit->text();
                QFile::remove(file);
                w->startButton->click();
                w->closeButton->click();
            }
        });
        shown.clear();
        runPatientExportMenu(*source, lists, nullptr);
        EXPECT_EQ(content, c.content);
        ASSERT_TRUE(QFileInfo(file).isFile());
        // The done message confirms the count the content line announced: 1 when a row was left
        // selected, 7 when none was.
        EXPECT_EQ(shown, QStringList(MessageTable[MessageId::Done] + QStringLiteral("\nAz exportba került: 1 páciens, %1 felvétel\n")
                                                              .arg(c.written)
                                     + QDir::toNativeSeparators(file)));

        readImportProposal();
        runImportMenu(*target, nullptr, {});
        // The import window proposes exactly the archive just written.
        EXPECT_EQ(proposed, file);

        // What the archive holds, read back by the import.
        const SilentImportResult r = importArchiveSilently(*target, file, {});
        ASSERT_TRUE(r.completed) << r.errorText.toStdString();
        EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from ecg where patientcode=?"), {r.importedPatientCode})
                      .toInt(),
                  c.written);
        // Empties the target, so the next case's import stores its recordings anew instead of
        // finding them already stored.
        WriteScope w(*target);
        w.execSql(QStringLiteral("delete from ecg"));
        w.execSql(QStringLiteral("delete from patient"));
        w.commit();
    }
}

TEST_F(ArchiveFormsTest, QuestionsAndNothingToExport)
{
    const QString file = dir + QStringLiteral("/export.dat");
    // A 3-byte file stands at the target path, so every export attempt first asks whether to
    // overwrite it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();

    ExportDialog form(*source);
    form.lists = listOfAll();
    form.lists.patientFilterActive = true;
    form.setArchiveMode(true);
    form.fileNameEdit->setText(file);
    // No to the overwrite question stops before anything else is asked.
    answers = {DialogResult::No};
    form.startExport();
    EXPECT_EQ(shown, QStringList(QStringLiteral("Ilyen export file van, felülírja?")));
    // Yes, then No to the warning that the active patient filter may limit the export. The file
    // keeps its 3 bytes, so nothing was written.
    answers = {DialogResult::Yes, DialogResult::No};
    shown.clear();
    form.startExport();
    EXPECT_EQ(shown, QStringList({QStringLiteral("Ilyen export file van, felülírja?"), MessageTable[MessageId::FilterMayLimitExport]}));
    EXPECT_EQ(QFileInfo(file).size(), 3);

    // A period without recordings.
    form.periodFromEdit->setDateOrNull(QDate(2030, 1, 1));
    form.lists.patientFilterActive = false;
    answers = {DialogResult::Yes};
    shown.clear();
    form.startExport();
    EXPECT_EQ(shown, QStringList({QStringLiteral("Ilyen export file van, felülírja?"),
                                  QStringLiteral("Nincs exportálandó felvétel!")}));
    EXPECT_EQ(QFileInfo(file).size(), 3);
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

TEST_F(ArchiveFormsTest, SilentExportLeavesItsErrorText)
{
    // TMPDIR names a folder that does not exist, so the temporary file cannot be made. Silent mode
    // keeps the message in errorText instead of showing it, and no target file appears.
    qputenv("TMPDIR", (dir + QStringLiteral("/no-such-folder")).toLocal8Bit());
    ExportDialog form(*source);
    form.silent = true;
    form.lists.selectedPatients = {patients[0]};
    EXPECT_FALSE(form.exportToFile(dir + QStringLiteral("/mail.vpd"), 1));
    EXPECT_EQ(form.errorText, QStringLiteral("Ideiglenes file létrehozása sikertelen!"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/mail.vpd")));

    // With TMPDIR restored, the same form succeeds and clears the earlier error text.
    qputenv("TMPDIR", tmp.toLocal8Bit());
    EXPECT_TRUE(form.exportToFile(dir + QStringLiteral("/mail.vpd"), 1));
    EXPECT_TRUE(form.errorText.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ArchiveFormsTest, FailedImportsKeepRunningSet)
{
    // Not an archive.
    const QString junk = dir + QStringLiteral("/junk.dat");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A length prefix of 16 followed by 16 bytes the decompressor cannot read.
        f.write(QByteArray("\x10\x00\x00\x00", 4) + QByteArray(16, 'x'));
    }
    ImportDialog form(*target);
    form.fileNameEdit->setText(junk);
    form.startImport();
    // After a failure the form stays running with Start enabled, so another file can be tried from
    // the same window.
    EXPECT_TRUE(form.running);
    EXPECT_EQ(shown, QStringList(MessageTable[MessageId::DecompressFailed]));
    EXPECT_TRUE(form.startButton->isEnabled());

    // A split archive whose second volume is missing: asked for by name, Cancel.
    ExportDialog ex(*source);
    ex.lists = listOfAll();
    ex.setArchiveMode(true);
    ex.volumeSizeCombo->setCurrentIndex(3);
    {
        // Enough data for two volumes of 360,000 bytes.
        WriteScope w(*source);
        // The top byte of a linear congruential generator fills 800,000 bytes. Such noise barely
        // compresses, so the export is split across volumes.
        QByteArray noise(800'000, '\0');
        quint32 x = 1;
        for (char &c : noise) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        w.execSql(QStringLiteral("update ecg set ekg=? where patientcode=?"), {noise, patients[0]});
        w.commit();
    }
    ASSERT_TRUE(ex.exportToFile(dir + QStringLiteral("/set.dat"), 3));
    // With the second volume removed, the import asks for it by name. Cancel ends the import with
    // no patient stored and no temporary file left.
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/set.002")));
    shown.clear();
    answers = {DialogResult::Cancel};
    form.fileNameEdit->setText(dir + QStringLiteral("/set.dat"));
    form.startImport();
    EXPECT_TRUE(form.running);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(MessageTable[MessageId::NextDisk]));
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("set.002")));
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from patient")).toInt(), 0);
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

// The import keeps one write transaction open while its progress lets events
// run. A timer firing then must neither drop that transaction nor write into
// it: a plain write scope is refused, a write handed to runWhenWritable waits
// for the import's end and runs after it.
TEST_F(ArchiveFormsTest, TimerWriteDuringImportWaitsForItsEnd)
{
    ExportDialog ex(*source);
    ex.lists = listOfAll();
    ex.setArchiveMode(true);
    ASSERT_TRUE(ex.exportToFile(dir + QStringLiteral("/export.dat"), 3));

    bool fired = false, heldWhenFired = false, ranDuringImport = false, ran = false;
    QString refused;
    bool importRunning = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Runs from the import's event processing. It notes that writes are held, tries a direct write
    // that must throw, and queues a deferred write that records whether the import was still
    // running when it ran.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        fired = true;
        heldWhenFired = target->writesHeld();
        try {
            WriteScope w(*target);
            w.execSql(QStringLiteral("insert into patient (name) values ('Direkt')"));
            w.commit();
        } catch (const DbError &e) {
            refused = e.message();
        }
        target->runWhenWritable([&] {
            ranDuringImport = importRunning;
            WriteScope w(*target);
            w.execSql(QStringLiteral("insert into patient (name) values ('Idozito')"));
            w.commit();
            ran = true;
        });
    });
    timer.start(0);

    ImportDialog form(*target);
    form.silent = true;
    form.fileNameEdit->setText(dir + QStringLiteral("/export.dat"));
    // importRunning brackets the call, so the deferred write seeing true would mean it ran inside
    // the import.
    importRunning = true;
    form.startImport();
    importRunning = false;
    ASSERT_FALSE(form.running) << form.errorText.toStdString();
    ASSERT_TRUE(fired);   // the import's progress let the timer run
    EXPECT_TRUE(heldWhenFired);
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_FALSE(ran);
    // Every archived patient is there: nothing rolled the import back.
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from patient where name like 'Beteg %'")).toInt(), 3);
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from ecg")).toInt(), 3);
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from patient where name='Direkt'")).toInt(), 0);
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from patient where name='Idozito'")).toInt(), 0);

    // Processing events after the import lets the queued write run. It stores its patient once,
    // outside the import, and the hold is released.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranDuringImport);
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from patient where name='Idozito'")).toInt(), 1);
    EXPECT_FALSE(target->writesHeld());
}

// An archive stores nothing that no window could show, and a refusal, also
// one the database would raise, leaves the database as it was: no rows and no
// patient or recording code drawn.
TEST_F(ArchiveFormsTest, ImportRefusesWhatCannotBeShownOrStoredBeforeAnyWrite)
{
    ArchivePatient patient;
    patient.code = 7;
    patient.name = QStringLiteral("Kovács");
    patient.firstName = QStringLiteral("Péter");
    patient.header = QString(64, QLatin1Char('C'));
    // Each recording gets code 21 and a 1 May 2024 date unless a case changes them.
    const auto recording = [](qint32 kind, const QByteArray &blob) {
        ArchiveRecording r;
        r.code = 21;
        r.ekgDate = stampFromDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        r.kind = kind;
        r.pc = true;
        r.ekg = blob;
        return r;
    };
    ArchiveRecording beforeYearOne = recording(12, planned(12));
    beforeYearOne.ekgDate = -693'594LL * kMsPerDay;
    ArchivePatient longFirstName = patient;
    longFirstName.firstName = QString(51, QChar(0x0150));   // Ő: one character, two UTF-8 bytes
    struct Case
    {
        const char *what;
        ArchivePatient patient;
        ArchiveRecording recording;
        const char *said;
    };
    // Each archive puts a storable recording before the refused one, so an empty database
    // afterwards proves the check runs before any write. The fragment in said must appear in the
    // error text after the common refusal message.
    const Case cases[] = {
        {"a kind-12 blob of 1,000 bytes", patient, recording(12, QByteArray(1000, '\x11')), "cannot be shown"},
        {"15 MiB of zeros without a kind", patient, recording(0, QByteArray(15 << 20, '\0')), "kind 0"},
        {"48 KB of zeros as a stress record", patient, recording(22, QByteArray(48 << 10, '\0')),
         "cannot be shown"},
        {"a recording date before year 1", patient, beforeYearOne, "recording date"},
        {"a first name longer than its column", longFirstName, recording(12, planned(12)), "KERESZTNEV"},
    };
    // gen_id with an increment of 0 reads each generator without advancing it. Equal values before
    // and after show that no patient or recording code was drawn.
    const QString generators = QStringLiteral(
        "select gen_id(gen_patient_code, 0) || '/' || gen_id(gen_ecg_code, 0) from rdb$database");
    const QString before = target->queryValue(generators);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir + QStringLiteral("/refused.dat");
        writeArchive(file, c.patient, {recording(12, planned(12)), c.recording});
        const SilentImportResult r = importArchiveSilently(*target, file, [] {});
        EXPECT_FALSE(r.completed);
        EXPECT_TRUE(r.errorText.startsWith(MessageTable[MessageId::KeyConflictOrCancelled])) << r.errorText.toStdString();
        EXPECT_TRUE(r.errorText.contains(QLatin1String(c.said))) << r.errorText.toStdString();
        EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from patient")).toInt(), 0);
        EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from ecg")).toInt(), 0);
        EXPECT_EQ(target->queryValue(generators), before);
        EXPECT_TRUE(QDir(tmp).isEmpty());
    }

    // What a window shows is stored, at the edges of what the database holds.
    ArchivePatient fits = patient;
    fits.firstName = QString(50, QChar(0x0150));
    ArchiveRecording lastDay = recording(12, planned(12));
    lastDay.ekgDate = stampFromDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    ArchiveRecording firstDay = recording(22, assembleStressBlob({programRecord(ErgoProgram{})}));
    firstDay.code = 22;
    firstDay.ekgDate = stampFromDateTime(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    writeArchive(dir + QStringLiteral("/fits.dat"), fits, {lastDay, firstDay});
    const SilentImportResult r = importArchiveSilently(*target, dir + QStringLiteral("/fits.dat"), [] {});
    EXPECT_TRUE(r.completed) << r.errorText.toStdString();
    EXPECT_EQ(target->queryValue(QStringLiteral("select keresztnev from patient")), fits.firstName);
    EXPECT_EQ(target->queryValue(QStringLiteral("select count(*) from ecg")).toInt(), 2);
}

TEST_F(ArchiveFormsTest, WindowsOpenShowingTheirWholeContentAndTitle)
{
    // A place remembered too small, and none at all.
    for (const QByteArray &ini : {QByteArray("[Import]\r\nWidth=136\r\nHeight=72\r\n[Export]\r\nWidth=136\r\nHeight=72\r\n"),
                                  QByteArray()}) {
        SCOPED_TRACE(ini.toStdString());
        QFile f(ProgramDir + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        ImportDialog import(*target);
        ExportDialog exporter(*source);
        for (QDialog *w : std::initializer_list<QDialog *>{&import, &exporter}) {
            SCOPED_TRACE(w->windowTitle().toStdString());
            // Each window opens at least at its size hint and wide enough for its whole title.
            EXPECT_GE(w->width(), w->sizeHint().width());
            EXPECT_GE(w->height(), w->sizeHint().height());
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(w->windowTitle()));
        }
        // The proposed file's whole path shows, also one proposed after the
        // window was made.
        exporter.fileNameEdit->setText(dir
                                       + QStringLiteral("/a_much_longer_folder_name/abrahamzoltan_202612131200.dat"));
        // Each edit is measured with its window shown, then the window is hidden again. The
        // export's path was set after the window was made.
        for (QLineEdit *e : {import.fileNameEdit, exporter.fileNameEdit}) {
            e->window()->show();
            EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text())) << e->text().toStdString();
            e->window()->hide();
        }
    }
}
