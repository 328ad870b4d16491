// The start's argument, a second start's request and the parameter file,
// through the real main window on a fresh database.
#include "mainwindowfixture.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/dialogs.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/writescope.h"
#include "core/inifile.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/patientfilter.h"
#include "mainwin/patientstore.h"
#include "recorder/deviceoperations.h"
#include "tools/recgen/recordingwriter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

#include <cstdint>

using namespace sirmon;

namespace {

// The places a later feature fills, recorded with what the window showed then.
class StartOrderWindow : public TestMainWindow
{
public:
    using TestMainWindow::TestMainWindow;
    // Each overridden start step appends its name together with ProgramStarted as it stood at that
    // moment. A test can then check both the order of the steps and whether the program already
    // counted as started.
    QStringList log;
    void extendDatabaseFiles() override { log << QStringLiteral("grow started=%1").arg(ProgramStarted); }
    void checkProgramUpdate() override { log << QStringLiteral("update started=%1").arg(ProgramStarted); }
    void showPreferences() override { log << QStringLiteral("preferences"); }
    void closeMainWindow() override
    {
        log << QStringLiteral("close started=%1").arg(ProgramStarted);
        TestMainWindow::closeMainWindow();
    }
};

// A kind-6 block of the current family stamped 2011-04-05 14:30:15.
QByteArray kind6Block()
{
    // An 8192-byte block filled with 0x11. Bytes 0 and 1 are cleared and bytes 2 to 5 carry the
    // date stamp, which UnreadableRecordingFileStoresNothing overwrites to make a bad month.
    QByteArray b(8192, '\x11');
    b[0] = 0;
    b[1] = 0;
    b[2] = char(0x8F);
    b[3] = char(0xE7);
    b[4] = char(0x0A);
    b[5] = char(0x2D);
    b.replace(4001, 95, QByteArray(95, '\0'));     // no questionnaire
    b.replace(8048, 140, QByteArray(140, '\x01'));  // every statement, level 1
    return b;
}

// A block of the kind as the recorder writes it, questionnaire answered.
QByteArray generatedBlock(int kind)
{
    // Builds a recording of the given kind through the recorder's planned-recording writer and
    // copies its bytes into a QByteArray, ready for a file or a row.
    const recgen::WriteResult w = recgen::writePlannedRecording(recgen::sampleSpec(kind, 0, 1));
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// Where the window opens recordings: recorded.
class RecordingViewer : public RecordingLauncher
{
public:
    // Collects the codes passed to viewStored, so a test can see which recordings the window asked
    // to view. The other launch paths do nothing.
    QList<qint32> viewed;
    void viewStored(const ViewerPatient &, const QList<qint32> &codes) override { viewed << codes; }
    void openLongRecording(qint32, bool) override {}
    void openExerciseRecording(qint32) override {}
};

} // namespace

// Each test gets a fresh directory for written files. createWithHooks writes the settings file,
// creates the window and routes recording views, real-time starts and launches into the fixture's
// fields.
class CommandLineTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        // The directory path keeps a trailing slash so file names can be appended directly.
        files = testenv::freshDir(QStringLiteral("files")) + QLatin1Char('/');
        DoctorName = QStringLiteral("Teszt Orvos");
    }

    TestMainWindow &createWithHooks(const QStringList &args = {}, const QByteArray &date = "HU")
    {
        // The Date key of the settings file chooses the date style (HU, EN or DE) in which
        // parameter files are read.
        writeIni("Date=" + date + "\r\n");
        TestMainWindow &f = create(args);
        // Set again after the window is created, so the doctor stored with a new patient is this
        // one even if creating the window changed it.
        DoctorName = QStringLiteral("Teszt Orvos");
        hook(f);
        return f;
    }

    void hook(TestMainWindow &f)
    {
        // Instead of viewing, records the codes stored on the selected rows of the recording list.
        // Tests then see what the parameter file or an import selected.
        f.viewSelectedRecordingsHook = [this] {
            for (int i = 0; i < form->recordingList->count(); ++i)
                if (form->recordingList->item(i)->isSelected())
                    opened << form->recordingList->item(i)->data(Qt::UserRole).toInt();
        };
        f.realtime().startHook = [this] { ++realtimeStarts; };
        // The window hands recordings to the recording viewer above instead of opening them.
        f.setRecordingLauncher(&viewer);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(files + name);
        // EXPECT, not ASSERT, since ASSERT_* cannot be used in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QByteArray paramFile(const QByteArray &taj, const QByteArray &nev, const QByteArray &szul,
                         const QByteArray &recordingField = "2024.05.01.10:20:30", const QByteArray &anyja = "Anya Neve")
    {
        // A parameter file with one patient section, each line ending in CRLF. FelvetelDB starts
        // at 0, and the default Felvetel names a recording date and time to look up.
        return "[Main]\r\nFelvetelDB=0\r\n[Paciens1]\r\nTAJ=" + taj + "\r\nNev=" + nev + "\r\nAnyja=" + anyja +
               "\r\nSzul=" + szul + "\r\nFelvetel=" + recordingField + "\r\n";
    }

    void setTaj(qint32 code, const QString &taj)
    {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("update patient set taj = ? where code = ?"), {taj, code});
        w.commit();
    }

    int count(const QString &table) { return value(QStringLiteral("select count(*) from ") + table).toInt(); }

    QString files;
    QList<qint32> opened;
    RecordingViewer viewer;
    int realtimeStarts = 0;
};

// The TAJ of a parameter file is a value, never a piece of the statement.
TEST_F(CommandLineTest, UnsafeTajIsAValue)
{
    const qint32 p = addPatient(QStringLiteral("Minta"), QStringLiteral("Péter"));
    setTaj(p, QStringLiteral("111111110"));
    // The TAJ carries quote characters, and an empty Felvetel means no recording is looked up.
    const QString path = writeFile("p.ini", paramFile("x' or ''='", "Kis Anna", "1970.05.12.", ""));
    TestMainWindow &f = createWithHooks({path});
    // Yes to the question whether to store the unknown patient.
    answers = {DialogResult::Yes};
    f.processCommandLine();

    ASSERT_FALSE(dialogs.empty());
    // The question quotes the file's fields as read, including the quotes in the TAJ.
    EXPECT_EQ(dialogs.front().text, QString::fromUtf8("Nincs ilyen páciens, rögzíti?\n( Név:Kis Anna,TAJ:x' or ''='"
                                                      ",Szül:1970.05.12.,Anyja:Anya Neve)"));
    // Exactly one patient is added, stored with the TAJ text verbatim, and the existing patient's
    // name and TAJ are unchanged.
    EXPECT_EQ(count("patient"), 2);
    const QString created = value(QStringLiteral("select code from patient where taj = ?"), {QStringLiteral("x' or ''='")});
    ASSERT_FALSE(created.isEmpty());
    EXPECT_NE(created.toInt(), p);
    EXPECT_EQ(f.patientCodeEdit->text(), created);
    EXPECT_EQ(value(QStringLiteral("select name || '|' || taj from patient where code = ?"), {p}),
              QStringLiteral("Minta|111111110"));
    EXPECT_EQ(f.closeRequests, 0);
}

TEST_F(CommandLineTest, NewPatientFromTheParameterFile)
{
    struct Case {
        const char *date, *nev, *nick;
    } cases[] = {{"HU", "Ab Cdefghij", "Cdefgh"}, {"EN", "Abcdefgh Ij", "Abcdef"}, {"DE", "Abcdefgh", "Abcdef"}};
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        // Each case gets its own TAJ, 987654320 to 987654322, so the lookup below finds only that
        // case's patient.
        const QByteArray taj = "98765432" + QByteArray::number(i);
        const QString path = writeFile(QString("p%1.ini").arg(i++), paramFile(taj, c.nev, "1970.05.12.", ""));
        // The previous window is destroyed before the next one is created with another date style.
        form.reset();
        TestMainWindow &f = createWithHooks({path}, c.date);
        answers = {DialogResult::Yes};
        f.processCommandLine();
        QSqlQuery q = dm->openSql(
            QStringLiteral("select code, becenev, born, header, name, mother, doctor from patient where taj = ?"),
            {QString::fromLatin1(taj)});
        ASSERT_TRUE(q.isValid()) << dialogTexts().join('|').toStdString();
        EXPECT_EQ(q.value(1).toString(), QString::fromLatin1(c.nick));
        EXPECT_EQ(q.value(2).toDateTime().date(), QDate(1970, 5, 12));
        // The header column must hold exactly 64 hex digits.
        EXPECT_TRUE(QRegularExpression("^[0-9A-Fa-f]{64}$").match(q.value(3).toString()).hasMatch())
            << q.value(3).toString().toStdString();
        EXPECT_EQ(q.value(4).toString(), QString::fromLatin1(c.nev));
        EXPECT_EQ(q.value(5).toString(), QStringLiteral("Anya Neve"));
        EXPECT_EQ(q.value(6).toString(), QStringLiteral("Teszt Orvos"));
        EXPECT_EQ(f.patientCodeEdit->text(), q.value(0).toString());
        // In parameter-file mode the window keeps the patient fixed: the list is disabled and
        // every listed action that adds, edits, moves or archives patients is off.
        EXPECT_TRUE(f.m_paramFileMode);
        EXPECT_FALSE(f.patientList->isEnabled());
        EXPECT_TRUE(f.editButton->isHidden());
        EXPECT_TRUE(f.newPatientButton->isHidden());
        for (QAction *a : {f.newPatientAction, f.archiveExportAction, f.archiveRestoreAction,
                           f.editPatientAction, f.moveToPatientAction})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        // An empty Felvetel starts a real-time measurement.
        EXPECT_EQ(realtimeStarts, i);
        EXPECT_EQ(f.closeRequests, 0);
    }
}

TEST_F(CommandLineTest, BadParameterFileEndsTheRun)
{
    // The malformed inputs: a 5-digit TAJ, a file that is not there, an empty mother's name, and a
    // birth date written with dashes.
    struct Case {
        const char *what;
        QString path;
        int answer;
    } cases[] = {
        {"short TAJ", writeFile("a.ini", paramFile("12345", "Kis Anna", "1970.05.12.")), DialogResult::Yes},
        {"missing file", files + "none.ini", DialogResult::Yes},
        {"empty Anyja", writeFile("b.ini", paramFile("123456789", "Kis Anna", "1970.05.12.", "", "")), DialogResult::Yes},
        {"birth date", writeFile("c.ini", paramFile("123456789", "Kis Anna", "1970-05-12")), DialogResult::Yes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        dialogs.clear();
        TestMainWindow &f = createWithHooks({c.path});
        // Yes would accept the new-patient question, so each refusal comes from the file itself,
        // not from the answer.
        answers = {c.answer};
        f.processCommandLine();
        ASSERT_FALSE(dialogs.empty());
        // Every case ends with the same error, one close request, no patient and no write
        // transaction left open.
        EXPECT_EQ(dialogs.back().text, MessageTable[MessageId::BadParameter]);
        EXPECT_EQ(dialogs.back().type, DialogType::Error);
        EXPECT_EQ(f.closeRequests, 1);
        EXPECT_EQ(count("patient"), 0);
        EXPECT_FALSE(dm->inWriteTransaction());
    }
    // No to the question: closed, silently, nothing stored.
    form.reset();
    dialogs.clear();
    // A valid file answered No: the question is the only message, the window still closes and
    // nothing is stored.
    TestMainWindow &f = createWithHooks({writeFile("d.ini", paramFile("123456789", "Kis Anna", "1970.05.12."))});
    answers = {DialogResult::No};
    f.processCommandLine();
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(f.closeRequests, 1);
    EXPECT_EQ(count("patient"), 0);
}

TEST_F(CommandLineTest, RecordingFieldSelectsViewsDeletesOrStarts)
{
    const qint32 p = addPatient(QStringLiteral("Minta"), QStringLiteral("Péter"));
    setTaj(p, QStringLiteral("111111110"));
    struct Case {
        const char *date, *recordingField;
        // Two recordings one second apart. A plain date-time selects and views the one at
        // 10:20:30, and the same value in parentheses deletes it. An empty field starts a
        // real-time measurement, while a date in the wrong form or at 10:20:59 matches nothing.
        int viewed, deleted, realtime;   // viewed/deleted: 0 first, 1 second, -1 none
    } cases[] = {
        {"HU", "2024.05.01.10:20:30", 0, -1, 0}, {"DE", "2024.05.01.10:20:30", 0, -1, 0},
        {"HU", "(2024.05.01.10:20:30)", -1, 0, 0}, {"DE", "(2024.05.01.10:20:30)", -1, 0, 0},
        {"HU", "", -1, -1, 1},
        {"HU", "2024-05-01", -1, -1, 0}, {"DE", "2024.05.01.10:20:59", -1, -1, 0},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.recordingField);
        // Rows from the previous case are removed so the two recordings added next are the
        // patient's only ones.
        ddl(QStringLiteral("delete from ecg"));
        const qint32 e[2] = {addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30))),
                             addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 31)))};
        const QString path = writeFile(QString("f%1.ini").arg(i++), paramFile("111111110", "Minta Péter", "1970.05.12.", c.recordingField));
        form.reset();
        opened.clear();
        realtimeStarts = 0;
        dialogs.clear();
        TestMainWindow &f = createWithHooks({path}, c.date);
        f.loadPatientList(0);
        // Two Yes answers are queued for the questions the run may ask.
        answers = {DialogResult::Yes, DialogResult::Yes};
        f.processCommandLine();
        EXPECT_EQ(f.closeRequests, 0) << dialogTexts().join('|').toStdString();
        EXPECT_EQ(f.patientCodeEdit->text().toInt(), p);
        EXPECT_EQ(opened, c.viewed < 0 ? QList<qint32>{} : QList<qint32>{e[c.viewed]});
        EXPECT_EQ(realtimeStarts, c.realtime);
        if (c.deleted >= 0) {
            EXPECT_EQ(count("ecg"), 1);
            // After a delete, the other recording remains and the file's FelvetelDB is rewritten
            // to 1.
            EXPECT_EQ(value(QStringLiteral("select code from ecg")).toInt(), e[1 - c.deleted]);
            IniFile ini(path);
            EXPECT_EQ(ini.readInteger(u"Main", u"FelvetelDB", 0), 1);
        } else {
            EXPECT_EQ(count("ecg"), 2);
            // When nothing matched and no measurement started, no recording is left selected.
            if (c.viewed < 0 && !c.realtime)
                EXPECT_TRUE(f.recordingList->selectedItems().isEmpty());
        }
    }
}

TEST_F(CommandLineTest, ArgumentForms)
{
    // More than one argument.
    TestMainWindow &f = createWithHooks({"a", "b"});
    // Two arguments are refused with an error and one close request.
    f.processCommandLine();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front().text, MessageTable[MessageId::TooManyArguments]);
    EXPECT_EQ(dialogs.front().type, DialogType::Error);
    EXPECT_EQ(f.closeRequests, 1);

    // A lower-case import prefix names a parameter file, which does not exist.
    form.reset();
    dialogs.clear();
    TestMainWindow &g = createWithHooks({"dump=/x"});
    g.processCommandLine();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front().text, MessageTable[MessageId::BadParameter]);
    EXPECT_EQ(g.closeRequests, 1);

    // No argument: nothing.
    form.reset();
    dialogs.clear();
    TestMainWindow &h = createWithHooks();
    h.processCommandLine();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(h.closeRequests, 0);
    EXPECT_FALSE(h.m_gdtMode);

    // "gdt" in any case is the GDT run (here: no request, told and closed).
    form.reset();
    dialogs.clear();
    // GDTTimeOut is 1 so waiting for a request ends quickly. The directory is made fresh again
    // after the window is created, so processing finds it empty.
    GDTDir = testenv::freshDir(QStringLiteral("gdt"));
    GDTTimeOut = 1;
    TestMainWindow &g2 = createWithHooks({"gdt"});
    GDTDir = testenv::freshDir(QStringLiteral("gdt"));
    g2.processCommandLine();
    // GDT mode is on even though no request came, and the run ends with one close request.
    EXPECT_TRUE(g2.m_gdtMode);
    EXPECT_EQ(g2.closeRequests, 1);
}

TEST_F(CommandLineTest, StartStepsInOrder)
{
    writeIni();
    // The two arguments lead finishStartup to a close request, which is logged after the program
    // counts as started.
    auto f = std::make_unique<StartOrderWindow>(QStringList{"a", "b"});
    UpdateEnabled = true;
    ReadOnlyMode = true;   // the recorder connect is seen end to end elsewhere
    f->finishStartup();
    // Growing the database files and the update check both run before ProgramStarted is set; the
    // close comes after.
    EXPECT_EQ(f->log, (QStringList{"grow started=0", "update started=0", "close started=1"}));
    EXPECT_TRUE(ProgramStarted);
    // No override cursor is left behind after startup.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // With updates off, the update step is skipped and the other two steps keep their order.
    UpdateEnabled = false;
    ProgramStarted = false;
    f->log.clear();
    f->finishStartup();
    EXPECT_EQ(f->log, (QStringList{"grow started=0", "close started=1"}));

    // A first run: preferences only; no command line.
    ProgramStarted = false;
    f->log.clear();
    f->startFirstRun();
    EXPECT_EQ(f->log, (QStringList{"preferences"}));
    EXPECT_TRUE(ProgramStarted);
    // The preferences button reaches the same place.
    f->log.clear();
    f->preferencesButton->click();
    EXPECT_EQ(f->log, (QStringList{"preferences"}));
    f.reset();
    ReadOnlyMode = false;
}

TEST_F(CommandLineTest, RecordingFileGoesToTheDaysPatient)
{
    TestMainWindow &f = createWithHooks();
    // The clock is fixed at 2024-05-01 09:00. The new patient is named after this day and the
    // row's lastmod takes this time, while ekgdate comes from the block's own stamp.
    f.clockSeam = [] { return QDateTime(QDate(2024, 5, 1), QTime(9, 0)); };
    // 100 bytes follow the 8192-byte block, yet the stored ekg must equal the block alone.
    const QByteArray block = kind6Block() + QByteArray(100, '\x77');   // extra bytes are not stored
    const QString first = writeFile("a.vsg", block);
    const QString second = writeFile("b.vsg", kind6Block());

    f.importRecordingFile("DGSM=" + first);
    EXPECT_TRUE(dialogs.empty());
    QSqlQuery q = dm->openSql(QStringLiteral(
        "select p.name, e.ekgtype, e.ekgdate, e.ekg, e.referencia, e.pc, e.lastmod, e.code, p.code "
        "from ecg e join patient p on p.code = e.patientcode"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("VS2024-05-01"));
    EXPECT_EQ(q.value(1).toInt(), 6);
    EXPECT_EQ(q.value(2).toDateTime(), QDateTime(QDate(2011, 4, 5), QTime(14, 30, 15)));
    EXPECT_EQ(q.value(3).toByteArray(), kind6Block());
    EXPECT_EQ(q.value(4).toString().trimmed(), QStringLiteral("F"));
    EXPECT_EQ(q.value(5).toString().trimmed(), QStringLiteral("F"));
    EXPECT_EQ(q.value(6).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    // The imported row is handed to the viewer, and its patient is shown in the window.
    EXPECT_EQ(viewer.viewed, QList<qint32>{q.value(7).toInt()});
    EXPECT_EQ(f.patientCodeEdit->text().toInt(), q.value(8).toInt());

    // The same day, under a filter hiding the patient: still one such patient.
    PatientFilterValues onlyNobody;
    onlyNobody.doctor = QStringLiteral("senki");
    // A filter that no patient matches empties the list. The second import must still find the
    // day's patient in the database rather than in the list.
    f.patients().store().setListQuery(buildPatientFilterSql(onlyNobody));
    f.loadPatientList(0);
    ASSERT_EQ(f.patientList->count(), 0);
    viewer.viewed.clear();
    f.importRecordingFile("DGSM=" + second);
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where name = 'VS2024-05-01'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg e join patient p on p.code = e.patientcode "
                                   "where p.name = 'VS2024-05-01'")).toInt(), 2);
    EXPECT_TRUE(viewer.viewed.isEmpty());   // not listed: stored, not selected
}

TEST_F(CommandLineTest, UnreadableRecordingFileStoresNothing)
{
    TestMainWindow &f = createWithHooks();
    QByteArray badMonth = kind6Block();
    // month 13: year 11, month 13, day 5 ...
    const quint32 packed = (11u << 26) | (13u << 22) | (5u << 17) | (14u << 12) | (30u << 6) | 15u;
    // The packed stamp is written low byte first into bytes 2 to 5, where kind6Block keeps its
    // stamp.
    for (int i = 0; i < 4; ++i)
        badMonth[2 + i] = char((packed >> (8 * i)) & 0xFF);
    // What a download left in the recorder buffer must never be stored.
    auto &ops = f.deviceOperations();
    // The recorder buffer is left as if a download had filled 8192 bytes. The checks below show
    // that a failed import never stores it in place of the file.
    std::fill(ops.recordingBuffer.begin(), ops.recordingBuffer.begin() + 8192, std::uint8_t(0));
    ops.recordingLength = 8192;
    // A file of only 100 bytes, a path with no file behind it, and a block whose month is 13.
    QStringList paths = {writeFile("short.vsg", kind6Block().left(100)), files + "missing.vsg",
                         writeFile("month.vsg", badMonth)};
    // A head that reads as a recording over a body the recorder could not
    // have written: one byte of a generated block put out of its range.
    struct Case { const char *file; int kind; int offset; std::uint8_t value; };
    const Case bodies[] = {
        {"marker2.vsg", 6, 4001, 2},                // questionnaire marker
        {"answer255.vsg", 6, 4095, 255},            // last questionnaire answer
        {"rhythm64k.vsg", 9, 65440 + 50, 2},        // answer of a 64 KB rhythm recording
        {"rawstrip.vsg", 19, 4001, 7},              // marker of a raw-strip recording
        {"level4.vsg", 6, 8048, 4},                 // first rhythm statement level
        {"twelvelead.vsg", 21, 8187, 255},          // last repolarisation level
    };
    for (const Case &c : bodies) {
        QByteArray block = generatedBlock(c.kind);
        // The generated block's flag byte must name the intended kind, and the byte to be changed
        // must start below the bad value, so only the change makes the block unreadable.
        ASSERT_EQ(ekgTypeFromFlags(std::uint8_t(block[0])), c.kind) << c.file;
        ASSERT_LT(std::uint8_t(block.at(c.offset)), c.value) << c.file;   // the generator's own byte is valid
        block[c.offset] = char(c.value);
        paths << writeFile(c.file, block);
    }
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        dialogs.clear();
        f.importRecordingFile("DGSM=" + path);
        ASSERT_EQ(dialogs.size(), 1u);
        // Each file gives a single error naming its path, and neither a patient nor a recording is
        // added.
        EXPECT_EQ(dialogs.front().text, MessageTable[MessageId::FileLoadFailed] + " " + path);
        EXPECT_EQ(dialogs.front().type, DialogType::Error);
        EXPECT_EQ(count("patient"), 0);
        EXPECT_EQ(count("ecg"), 0);
    }
    // No failed import reaches the viewer.
    EXPECT_TRUE(viewer.viewed.isEmpty());
}

// Every kind the recorder writes is stored byte for byte under the kind its
// flag byte names (no flag byte names 11 or 15: those blocks count as 20 and 21).
TEST_F(CommandLineTest, RecordingFilesOfEveryKindAreStored)
{
    TestMainWindow &f = createWithHooks();
    int stored = 0;
    for (int kind = 6; kind <= 21; ++kind) {
        SCOPED_TRACE(kind);
        const QByteArray block = generatedBlock(kind);
        dialogs.clear();
        f.importRecordingFile("DGSM=" + writeFile(QString("k%1.vsg").arg(kind), block));
        EXPECT_TRUE(dialogs.empty());
        ASSERT_EQ(count("ecg"), ++stored);
        QSqlQuery q = dm->openSql(QStringLiteral("select ekgtype, ekg from ecg where code = (select max(code) from ecg)"));
        ASSERT_TRUE(q.isValid());
        // Kinds 11 and 15 are stored as 20 and 21, every other kind as itself, and the bytes are
        // stored unchanged.
        EXPECT_EQ(q.value(0).toInt(), kind == 11 ? 20 : kind == 15 ? 21 : kind);
        EXPECT_EQ(q.value(1).toByteArray(), block);
    }
}

// A FIFO named by a "DGSM=" request is refused at once, never waited on.
TEST_F(CommandLineTest, RecordingFileThatIsAFifoIsRefused)
{
    TestMainWindow &f = createWithHooks();
    const QString fifo = files + QStringLiteral("fifo.vsg");
    // A FIFO with no writer: opening it for reading would block, so the import must refuse it
    // before reading.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    f.importRecordingFile("DGSM=" + fifo);   // returns at once: nobody writes the FIFO
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front().text, MessageTable[MessageId::FileLoadFailed] + " " + fifo);
    EXPECT_EQ(count("patient"), 0);
    EXPECT_EQ(count("ecg"), 0);
}

TEST_F(CommandLineTest, SecondStartRequestsWhileBusyAreDropped)
{
    TestMainWindow &f = createWithHooks();
    activate();
    // One kind-6 file is reused by every request below; the request is the encoded DGSM= line
    // ended by a zero byte.
    const QString file = writeFile("a.vsg", kind6Block());
    const QByteArray request = QFile::encodeName("DGSM=" + file) + '\0';

    // Three busy states are tried in turn: GDT mode, a visible save button, and an open write
    // transaction. A request in any of them is dropped with no message.
    f.m_gdtMode = true;
    f.serveSecondStart(request);
    f.m_gdtMode = false;
    f.saveButton->show();
    f.serveSecondStart(request);
    f.saveButton->hide();
    {
        WriteScope open(*dm);
        f.serveSecondStart(request);
    }
    EXPECT_EQ(count("ecg"), 0);
    EXPECT_TRUE(dialogs.empty());

    // Idle: taken; the request text ends at its zero.
    f.serveSecondStart(request + "rubbish");
    EXPECT_EQ(count("ecg"), 1);
    // Any other text does nothing.
    f.serveSecondStart(QFile::encodeName(file) + '\0');
    EXPECT_EQ(count("ecg"), 1);
    // A modal dialog of the program in front.
    QDialog modal(&f);
    modal.setModal(true);
    // Runs inside the modal dialog's own event loop, so the request arrives while the dialog is in
    // front. The dialog is then rejected so exec returns.
    QTimer::singleShot(0, &modal, [&] {
        f.serveSecondStart(request);
        modal.reject();
    });
    modal.exec();
    EXPECT_EQ(count("ecg"), 1);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(CommandLineTest, LongRequestIsCut)
{
    TestMainWindow &f = createWithHooks();
    // 394 letters after "DUMP=/" make a 400-character request. The question quotes the path from
    // character 5, cut to 200 characters.
    const QString request = "DUMP=/" + QString(394, QLatin1Char('a'));
    answers = {DialogResult::No};
    f.serveSecondStart(request.toLatin1() + '\0');
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front().text, MessageTable[MessageId::ConfirmImportFile] + request.mid(5, 200));
    EXPECT_EQ(dialogs.front().buttons, unsigned(DialogButton::Yes | DialogButton::No));
    EXPECT_EQ(count("patient"), 0);
}

TEST_F(CommandLineTest, ArchiveRequestImportsSelectsAndOpens)
{
    const qint32 p = addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    // Two kind-6 recordings on consecutive days; the later one is what the import must open.
    addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(9, 0)), {}, 0, 6, generatedBlock(6));
    addEcg(p, QDateTime(QDate(2024, 5, 2), QTime(9, 0)), {}, 0, 6, generatedBlock(6));
    TestMainWindow &f = createWithHooks();
    f.loadPatientList(0);
    ASSERT_TRUE(f.patients().selectPatient(p));
    const QString file = files + QStringLiteral("export.vpd");
    {
        // The patient is exported silently to a file with the window's archive lists. Every
        // patient and recording is then deleted, so the import has something to restore.
        ExportDialog exporter(*dm);
        exporter.lists = f.archiveLists();
        exporter.silent = true;
        ASSERT_TRUE(exporter.exportToFile(file, 1)) << exporter.errorText.toStdString();
    }
    ddl(QStringLiteral("delete from ecg"));
    ddl(QStringLiteral("delete from patient"));
    f.loadPatientList(0);
    const QByteArray request = QFile::encodeName("DUMP=" + file) + '\0';

    // No: nothing imported.
    answers = {DialogResult::No};
    f.serveSecondStart(request);
    ASSERT_EQ(dialogs.size(), 1u);
    // The question names the archive path and is a confirmation; answering No leaves the tables
    // empty.
    EXPECT_EQ(dialogs.front().text, MessageTable[MessageId::ConfirmImportFile] + file);
    EXPECT_EQ(dialogs.front().type, DialogType::Confirmation);
    EXPECT_EQ(count("patient"), 0);

    // Yes: the patient selected, its latest recording opened.
    dialogs.clear();
    answers = {DialogResult::Yes};
    f.serveSecondStart(request);
    // Yes gives no message beyond the question. The imported patient is selected and its latest
    // recording is handed to the viewer.
    EXPECT_EQ(dialogs.size(), 1u) << dialogTexts().join('|').toStdString();
    const QString imported = value(QStringLiteral("select code from patient"));
    ASSERT_FALSE(imported.isEmpty());
    EXPECT_EQ(f.patientCodeEdit->text(), imported);
    const qint32 latest = value(QStringLiteral("select first 1 code from ecg order by ekgdate desc")).toInt();
    EXPECT_EQ(opened, QList<qint32>{latest});

    // A damaged archive: its error once, nothing selected.
    const QString damaged = writeFile("damaged.vpd", QByteArray(300, '\x5a'));
    dialogs.clear();
    opened.clear();
    f.loadPatientList(0);
    f.patientCodeEdit->clear();
    answers = {DialogResult::Yes};
    f.serveSecondStart(QFile::encodeName("DUMP=" + damaged) + '\0');
    ASSERT_EQ(dialogs.size(), 2u) << dialogTexts().join('|').toStdString();
    EXPECT_EQ(dialogs[1].type, DialogType::Error);
    EXPECT_FALSE(dialogs[1].text.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(count("patient"), 1);
}
