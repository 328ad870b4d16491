// A main window on a fresh database with the patient part filling its lists,
// a recorder of what the recording list opens, and dialogs answered in order.
#pragma once
#include "core/datefmt.h"
#include "tests/support/programdir.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "mainwin/recordinglaunch.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/patientpanel.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "tools/recgen/recordingwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace reclisttest {

using namespace sirmon;

// The main window with the hooks that other features fill in later.
class ListWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;
    // Runs in place of the window's own patient display; SetUp points it at the panel, so a list
    // click reaches PatientPanel. While it is unset, showing a patient does nothing.
    std::function<void()> patientClick;
    // One entry for each open request the window handles itself, as "long <code> <modal>" or
    // "exercise <code>". Tests compare these texts to see what the window asked for.
    QStringList hooks;
    void showSelectedPatient() override
    {
        if (patientClick)
            patientClick();
    }
    // Records the request and opens nothing, so a test can check which long recording was asked
    // for without a viewer window appearing.
    void openLongRecording(qint32 code, bool modal) override
    {
        hooks << QStringLiteral("long %1 %2").arg(code).arg(modal);
    }
    // Set: the real stress review opens.
    bool realExercise = false;
    // Goes to the real MainWindow code only when realExercise is set. Otherwise the request is
    // logged in hooks like the long recording.
    void openExerciseRecording(qint32 code) override
    {
        if (realExercise)
            MainWindow::openExerciseRecording(code);
        else
            hooks << QStringLiteral("exercise %1").arg(code);
    }
};

// Records what the list opens, with the viewed code at the moment of the call.
class LauncherSpy : public RecordingLauncher
{
public:
    // Holds a reference to the window, so the window must outlive the spy. TearDown clears the
    // launcher and resets the spy before the window.
    explicit LauncherSpy(MainWindow &form) : m_form(form) {}
    // Keeps the last patient and code list, and logs for example codes {12, 15} as "view 12,15".
    // An empty list logs "view " with nothing after it.
    void viewStored(const ViewerPatient &p, const QList<qint32> &c) override
    {
        patient = p;
        codes = c;
        QStringList s;
        for (qint32 code : c)
            s << QString::number(code);
        calls << QStringLiteral("view ") + s.join(QLatin1Char(','));
    }
    void openLongRecording(qint32 code, bool modal) override
    {
        calls << QStringLiteral("long %1 %2").arg(code).arg(modal);
    }
    void openExerciseRecording(qint32 code) override
    {
        // Reads m_viewedEcgCode at the moment of the call. A test can then tell whether the window
        // had set the viewed code before handing off.
        calls << QStringLiteral("exercise %1 viewed %2").arg(code).arg(m_form.m_viewedEcgCode);
    }
    // The calls in order, one text per call, in the formats shown in the methods above.
    QStringList calls;
    ViewerPatient patient;
    QList<qint32> codes;

private:
    // The window whose viewed code is read at each exercise call.
    MainWindow &m_form;
};

// Gives fixed answers, so the panel's behaviour in these tests depends only on the database and
// the window.
struct PanelHost : PatientPanelHost
{
    bool linkUp() const override { return false; }
    bool newProtocol() const override { return false; }
    bool paramFileMode() const override { return false; }
    QString argumentFilePath() const override { return {}; }
    bool mainWindowActive() const override { return true; }
    // Ignores the request, so nothing the panel does can close the window under a running test.
    void closeMainWindow() override {}
};

// Builds the planned recording in memory. A failed write is reported as a test failure, but the
// function still returns the bytes the result holds.
inline QByteArray bytesOf(const recgen::RecordingSpec &plan)
{
    const recgen::WriteResult w = recgen::writePlannedRecording(plan);
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// A stored recording the viewer parses.
inline QByteArray generated(int kind, std::size_t size = 0) { return bytesOf(recgen::sampleSpec(kind, size)); }

// Minutes default to zero and the hour to 10, so giving only a day yields 10:00 on that day.
inline QDateTime at(int y, int mo, int d, int h = 10, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

class RecordingListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own folder. The program folder, the home folder and the database all
        // live under it.
        root = testenv::freshDir(QStringLiteral("reclist"));
        prog = root + QStringLiteral("/prog/");
        home = root + QStringLiteral("/home");
        QDir().mkpath(home);
        oldHome = qgetenv("HOME");
        // HOME is redirected for the test and restored from oldHome in TearDown.
        qputenv("HOME", home.toLocal8Bit());
        testenv::useProgramDir(prog);
        resetDateFormats();
        applyDateFormatCode(QStringLiteral("HU"));
        ReadOnlyMode = false;
        ProgramStarted = false;
        // Records every dialog request and answers with the queued answers in order. Once the
        // queue is empty, it answers with the first button's result.
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return firstButtonResult(r.buttons);
        });
        dbPath = testenv::freshDatabase();
        ASSERT_FALSE(dbPath.isEmpty());
        // The ini points FBDB at the fresh database's folder. It is written before the Database
        // and the window are built.
        QFile f(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFBDB=" + QFileInfo(dbPath).absolutePath().toUtf8() + "\r\n[Weights]\r\nSHOW=1\r\n");
        f.close();
        appDatabase = new Database(DbSettings{FBDB, FBPassword, DoctorName});
        MainWindowSeams seams;
        // Reports 2^40 free bytes for any path, so free-space checks never stop an action.
        seams.freeBytes = [](const QString &) { return qint64(1) << 40; };
        form = std::make_unique<ListWindow>(QStringList{}, seams);
        ASSERT_TRUE(form->databaseOpened());
        RPatInt = 0;
        panel = std::make_unique<PatientPanel>(*form, *appDatabase, host);
        // Connects list clicks to the panel. The panel exists only now, so this cannot be set any
        // earlier.
        form->patientClick = [this] { panel->showSelectedPatient(); };
        spy = std::make_unique<LauncherSpy>(*form);
        form->show();
    }

    void TearDown() override
    {
        // The launcher pointer is cleared before the spy is freed, so the window never holds a
        // pointer to a deleted spy.
        form->setRecordingLauncher(nullptr);
        // Destroys the spy first, then the panel, then the window. Both the spy and the panel hold
        // references to the window.
        spy.reset();
        panel.reset();
        form.reset();
        // The "other" connection is closed and removed before the Database is deleted, so no
        // second connection stays open on the file.
        if (QSqlDatabase::contains(QStringLiteral("other"))) {
            QSqlDatabase::database(QStringLiteral("other"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        delete appDatabase;
        appDatabase = nullptr;
        // Puts back the dialog handler that was active before SetUp.
        setDialogHandler(oldDialogs);
        qputenv("HOME", oldHome);
        qunsetenv("SIRMON_PROGRAM_DIR");
        ReadOnlyMode = false;
    }

    // Without a header, the column gets a null string rather than an empty one. Returns the code
    // the database generated.
    qint32 addPatient(const QString &name, const QString &first, const QVariant &header = QVariant())
    {
        WriteScope w(*appDatabase);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into patient (name, keresztnev, mother, header) values (?,?,?,?) returning CODE"),
            {name, first, QStringLiteral("Anya"),
             header.isValid() ? header : QVariant(QMetaType(QMetaType::QString))});
        w.commit();
        return code;
    }

    // The reference and pc flags are stored as "T" or "F". A kutyuid of 0 is stored as a NULL int,
    // and the comment is stored as UTF-8 bytes.
    void addEcg(qint32 code, qint32 patient, const QDateTime &date, int kind, const QByteArray &blob,
                bool reference = false, bool pc = false, const QString &comment = {}, qint32 kutyuid = 0)
    {
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("insert into ecg (code, patientcode, ekgdate, ekgtype, ekg, referencia, pc, comment, "
                                 "kutyuid) values (?,?,?,?,?,?,?,?,?)"),
                  {code, patient, date, kind, blob, reference ? QStringLiteral("T") : QStringLiteral("F"),
                   pc ? QStringLiteral("T") : QStringLiteral("F"), comment.toUtf8(),
                   kutyuid ? QVariant(kutyuid) : QVariant(QMetaType(QMetaType::Int))});
        w.commit();
    }

    // Shows the patient as a click on its list item does.
    void showPatient(qint32 code)
    {
        // Reloads the list first, so a patient added after the last load has an item. The row is
        // selected with signals blocked, and the panel is then told once, directly.
        panel->loadPatientList(0);
        for (int i = 0; i < form->patientList->count(); ++i)
            if (form->patientList->item(i)->data(Qt::UserRole).toInt() == code) {
                const QSignalBlocker quiet(form->patientList);
                form->patientList->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            }
        panel->showSelectedPatient();
    }

    // Finds the row whose item holds the code in Qt::UserRole. Returns -1 when the code is not
    // listed.
    int rowOf(qint32 code) const
    {
        for (int i = 0; i < form->recordingList->count(); ++i)
            if (form->recordingList->item(i)->data(Qt::UserRole).toInt() == code)
                return i;
        return -1;
    }

    // Clears the old selection first. A code that is not in the list fails the test and is
    // skipped; every other code is added to the selection.
    void select(const QList<qint32> &codes)
    {
        form->recordingList->clearSelection();
        for (qint32 c : codes) {
            const int row = rowOf(c);
            EXPECT_GE(row, 0) << c;
            if (row >= 0)
                form->recordingList->item(row)->setSelected(true);
        }
    }

    // Returns codes in list order, not in the order they were selected.
    QList<qint32> selectedCodes() const
    {
        QList<qint32> out;
        for (int i = 0; i < form->recordingList->count(); ++i)
            if (form->recordingList->item(i)->isSelected())
                out << form->recordingList->item(i)->data(Qt::UserRole).toInt();
        return out;
    }

    // The texts of all dialogs recorded since the last clear, in the order they were asked.
    QStringList dialogTexts() const
    {
        QStringList out;
        for (const DialogRequest &d : dialogs)
            out << d.text;
        return out;
    }

    // Another program on the same database.
    QSqlDatabase other()
    {
        // Reuses the connection once it exists, so every call returns the same connection.
        // TearDown closes and removes it.
        if (QSqlDatabase::contains(QStringLiteral("other")))
            return QSqlDatabase::database(QStringLiteral("other"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("other"));
        db.setDatabaseName(dbPath);
        db.setUserName(QStringLiteral("sysdba"));
        db.setPassword(FBPassword);
        // A connection that fails to open fails the test, but the unopened handle is still
        // returned.
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    QString root, prog, home, dbPath;
    QByteArray oldHome;
    // Every dialog request the handler saw, in order.
    std::vector<DialogRequest> dialogs;
    // Results given to the coming dialogs, front first. A test fills this before the action that
    // asks.
    std::deque<int> answers;
    DialogHandler oldDialogs;
    PanelHost host;
    std::unique_ptr<ListWindow> form;
    std::unique_ptr<PatientPanel> panel;
    std::unique_ptr<LauncherSpy> spy;
};

} // namespace reclisttest
