/*
 * Google Test cases that build a MainWindow subclass with recording hooks inside a throwaway
 * program folder, home folder and database. They check what creation sets up from the ekg_2.ini
 * settings, what closing writes back and tears down, and the lifetime of the disk reserve file.
 * They also cover keyboard handling, layout, posted application events, the instance channel and
 * the menu entries. The fixture points HOME and SIRMON_PROGRAM_DIR at the test folders, resets the
 * settings globals and records every dialog except the close-time switch-off notice. create()
 * supplies a free-space probe so each case decides how much disk the window sees, and TearDown
 * destroys the window before the log and database it may use.
 */
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/preferencesdialog.h"

#include "core/ergometerkeythread.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/instancechannel.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/helpdisplay.h"
#include "core/appevents.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QScreen>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <memory>

using namespace sirmon;

namespace {

// Free byte count reported by the probe unless a case sets another; in the reserve cases it yields
// no reserve file, and it even removes a leftover one.
constexpr qint64 Plenty = 1'000'000'000'000;

// Counts the key releases that reach a control (modifier keys aside).
class ReleaseCounter : public QObject
{
public:
    // Number of non-modifier key releases that reached the filtered object; tests compare it
    // before and after a key to see whether the window swallowed that key.
    int releases = 0;

protected:
    // Always returns false, so the counted events still go on to the control; the filter only
    // observes.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyRelease)
            return false;
        const int key = static_cast<QKeyEvent *>(e)->key();
        // Shift, Control and Alt are skipped because QTest::keyClick with modifiers also presses
        // and releases the modifier keys themselves, and those would make a swallowed Ctrl+N look
        // as if it reached the control.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt)
            ++releases;
        return false;
    }
};

// A main window whose message and request hooks say what reached them.
class HookedWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;
    // Ordered log of which overridden hook ran, in the text each override appends, so tests can
    // compare the whole sequence with one QStringList.
    QStringList calls;
    void finishStartup() override { calls << "WMStartupDone"; }
    void startFirstRun() override { calls << "WMFirstRun"; }
    // The request bytes are hex-encoded so that binary content, such as a trailing zero byte,
    // compares as plain text.
    void serveSecondStart(const QByteArray &r) override { calls << "WMCopyData " + QString::fromLatin1(r.toHex()); }
    void handleLegacyReply() override { calls << "WMLegacyReply"; }
    void askPowerOff() override { calls << "WMAskPowerOff"; }
    void startRealtimeOnRequest(qintptr w) override { calls << QStringLiteral("WMStartRealtime %1").arg(w); }
    void showLinkState() override { calls << "WMLinkState"; }
    void switchOffRecorder() override { calls << "Kikapcsols1Click"; }
    void startRealtimeMeasurement(RealtimeKind) override { calls << "realtimebtnClick"; }
};

// Each test: its own program folder, home folder and embedded database, the
// settings globals at their defaults, dialogs recorded.
class MainWindowTest : public ::testing::Test
{
protected:
    // HOME and SIRMON_PROGRAM_DIR are set before initProgramDir and before any window or database
    // exists, and the globals are reset so no case inherits another's settings.
    void SetUp() override
    {
        root = testenv::freshDir(QStringLiteral("mainform"));
        prog = root + QStringLiteral("/prog/");
        home = root + QStringLiteral("/home");
        QDir().mkpath(prog);
        QDir().mkpath(home);
        // Kept so TearDown can put the real home folder back.
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
        qputenv("SIRMON_PROGRAM_DIR", prog.toLocal8Bit());
        initProgramDir(QCoreApplication::applicationFilePath());
        resetSettingsGlobals();
        ReadOnlyMode = false;
        UpdateRestart = false;
        TitleText = QStringLiteral("Vistu teszt");
        // Every dialog is answered with Ok, so any confirmation the window asks for is accepted;
        // the previous handler is returned and restored in TearDown.
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            // Every close ends with the power-off notice; counted apart so
            // that the checks below see only what their case shows.
            if (r.text == MessageTable[MessageId::CheckRecorderSwitchOff]) {
                ++closeNotices;
                return int(DialogResult::Ok);
            }
            // Recorded so tests can assert how many dialogs appeared and of what type and text.
            dialogs.push_back(r);
            return int(DialogResult::Ok);
        });
        // The global database object is built from the settings globals just reset, so it uses
        // their default name, password and doctor.
        appDatabase = new Database(DbSettings{FBDB, FBPassword, DoctorName});
    }

    void TearDown() override
    {
        // The window goes first, before the log, the database and the dialog handler it may still
        // use are torn down; its destruction also removes a reserve file it made.
        form.reset();
        // Clears any settings-write failure a test injected, so later tests write normally.
        IniFile::setWriteFaultForTests({});
        closeDebugLog();
        delete appDatabase;
        appDatabase = nullptr;
        setDialogHandler(oldDialogs);
        qputenv("HOME", oldHome);
        qunsetenv("SIRMON_PROGRAM_DIR");
    }

    // The database in the default place, "~/vistu/ujdb".
    void makeHomeDatabase()
    {
        // Creates the folder tree under the redirected home, so the window finds a database there
        // without any settings file.
        const QString folder = home + QStringLiteral("/vistu/ujdb");
        ASSERT_TRUE(QDir().mkpath(folder));
        // A fresh copy, so a test's changes to the database never reach another test.
        ASSERT_TRUE(QFile::copy(testenv::freshDatabase(), folder + QStringLiteral("/VISTU_0.DBF")));
    }

    // A settings file naming a fresh database in the program folder, plus `extra` lines.
    void writeIni(const QByteArray &extra = {})
    {
        // FBDB receives the folder that holds the fresh database, not the file itself.
        const QString db = testenv::freshDatabase();
        ASSERT_FALSE(db.isEmpty());
        // WriteOnly truncates, so a loop that calls this per case starts every case from a new
        // file.
        QFile f(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Extra lines follow the FBDB line, so they fall in [Main] unless they open their own
        // section, as "[Server]\r\nMode=1" does.
        f.write("[Main]\r\nFBDB=" + QFileInfo(db).absolutePath().toUtf8() + "\r\n" + extra);
    }

    // The new window is built before the unique_ptr drops the old one, so tests that need the
    // previous window gone first reset form themselves.
    HookedWindow &create(const QStringList &args = {})
    {
        MainWindowSeams seams;
        // The probe reads freeBytes when it is called, so a test sets freeBytes before create();
        // the folder it is asked about is kept for checking.
        seams.freeBytes = [this](const QString &dir) {
            freeAskedFor = dir;
            return freeBytes;
        };
        form = std::make_unique<HookedWindow>(args, seams);
        return *form;
    }

    QString iniValue(const QString &section, const QString &key)
    {
        return IniFile(prog + QStringLiteral("ekg_2.ini")).readString(section, key, QStringLiteral("<none>"));
    }

    QString reservePath() const { return prog + QStringLiteral("vistu.tmp"); }

    QString root, prog, home;
    QByteArray oldHome;
    // Free space the probe reports; changed per case in the reserve tests.
    qint64 freeBytes = Plenty;
    // Folder the window asked the free-space probe about.
    QString freeAskedFor;
    std::vector<DialogRequest> dialogs;
    int closeNotices = 0;
    DialogHandler oldDialogs;
    std::unique_ptr<HookedWindow> form;
};

// No ekg_2.ini exists, so this is a first start that finds its database in the home folder.
TEST_F(MainWindowTest, FirstStartWritesParamsThenTheWholeFileAndASecondRunKeepsTheLayout)
{
    makeHomeDatabase();
    {
        // Four arguments given; the expected PARAMS value below holds only the first three, so "d"
        // is not saved.
        MainWindow &f = create({"a", "b", "c", "d"});
        EXPECT_FALSE(Configured);
        EXPECT_TRUE(f.databaseOpened());
        EXPECT_EQ(iniValue("Main", "PARAMS"), QCoreApplication::applicationFilePath() + " a b c");
        // The fresh database is open and has no patients.
        EXPECT_EQ(appDatabase->queryValue("select count(*) from patient"), "0");
        // State after creation.
        EXPECT_FALSE(ProgramStarted);
        EXPECT_FALSE(f.m_paramFileMode);
        EXPECT_FALSE(f.m_gdtMode);
        EXPECT_TRUE(f.m_patientFilterSql.isEmpty());
        EXPECT_EQ(f.m_viewedEcgCode, 0);
        EXPECT_EQ(f.m_linkedRawCode, -1);
        EXPECT_EQ(f.m_gdtAnswerMode, 0);
        EXPECT_FALSE(f.m_btAddressSet);
        // The recorder buttons start disabled.
        EXPECT_FALSE(f.realtimeButton->isEnabled());
        EXPECT_FALSE(f.downloadButton->isEnabled());
        EXPECT_FALSE(f.stressTestButton->isEnabled());
        EXPECT_NE(f.m_ergoLock, nullptr);
        EXPECT_NE(ErgoLoadLock, nullptr);
        ASSERT_NE(BicycleThread, nullptr);
        // The global ergometer thread is running after creation and is cleared by close below.
        EXPECT_FALSE(BicycleThread->finished());
        // The free-space question is asked about the program folder.
        EXPECT_EQ(freeAskedFor, prog);
        // isVisibleTo is used because the window was never shown; it tells whether the widget
        // would be visible once the window is.
        for (QWidget *w : std::initializer_list<QWidget *>{f.mobilePanel, f.screeningPages, f.screeningButton})
            EXPECT_FALSE(w->isVisibleTo(&f)) << w->objectName().toStdString();
        EXPECT_FALSE(f.screeningExportAction->isVisible());
        EXPECT_FALSE(f.screeningStatistics1Action->isVisible());
        // Components.
        EXPECT_FALSE(f.bluetoothPort->isOpen());
        EXPECT_EQ(f.bluetoothPort->baudRate(), 230400);
        EXPECT_FALSE(f.ergometerPort->isOpen());
        EXPECT_EQ(f.ergometerPort->baudRate(), 9600);
        EXPECT_FALSE(f.gdtTimer->isActive());
        EXPECT_TRUE(f.gdtTimer->isSingleShot());
        // GDT timer: single-shot, 15000 ms, not started at creation.
        EXPECT_EQ(f.gdtTimer->interval(), 15000);
        EXPECT_TRUE(f.ergometerTimer->isActive());
        // The ergometer timer already runs at creation, polling every 200 ms.
        EXPECT_EQ(f.ergometerTimer->interval(), 200);
        EXPECT_TRUE(f.httpClient->cookieJar()->cookiesForUrl(QUrl("http://x/")).isEmpty());
        // A static helper; every request built through it carries these headers.
        const QNetworkRequest r = MainWindow::httpRequest(QUrl("http://x/"));
        EXPECT_EQ(r.header(QNetworkRequest::UserAgentHeader).toString(), "Vistu");
        EXPECT_EQ(r.rawHeader("Accept"), "text/html, */*");
        EXPECT_EQ(r.rawHeader("Cache-Control"), "no-cache");
        EXPECT_EQ(f.openDialog->nameFilters(), QStringList{"Minden file (*)"});
        EXPECT_EQ(f.openDialog->defaultSuffix(), "000");
        EXPECT_EQ(f.pdfSaveDialog->nameFilters(), QStringList{"Adobe Portable Document Format (PDF) (*.pdf)"});
        EXPECT_EQ(f.pdfSaveDialog->defaultSuffix(), "pdf");
        EXPECT_EQ(f.statisticsSaveDialog->nameFilters(), (QStringList{"Excel file-ok (*.xls)", "CSV file-ok (*.csv)"}));
        EXPECT_EQ(f.statisticsSaveDialog->defaultSuffix(), "xls");
        EXPECT_FALSE(f.statisticsSaveDialog->testOption(QFileDialog::DontConfirmOverwrite));

        // Closing stops the ergometer thread and frees the global load lock.
        f.close();
        EXPECT_TRUE(f.closed());
        EXPECT_EQ(BicycleThread, nullptr);
        EXPECT_EQ(ErgoLoadLock, nullptr);
    }
    // No dialogs at all; the close notice is counted separately by the handler.
    EXPECT_TRUE(dialogs.empty());
    // The first close saves the whole settings file, marking it configured.
    EXPECT_EQ(iniValue("Main", "Configured"), "1");
    EXPECT_EQ(iniValue("Scale", "UserSet"), "1");
    EXPECT_EQ(iniValue("Main", "Title"), "Vistu teszt");
    // A key the window does not write stays absent.
    EXPECT_EQ(iniValue("Main", "AdvDB"), "<none>");
    // A sample of the saved keys of every section, with their defaults.
    EXPECT_EQ(iniValue("Main", "GDTName"), "VST2");
    EXPECT_EQ(iniValue("Main", "BTaddr"), "000000000000");
    EXPECT_EQ(iniValue("Main", "KidLen"), "1");
    EXPECT_EQ(iniValue("Scale", "ScaleColor"), "12632256");
    EXPECT_EQ(iniValue("Orvos", "Nev"), "");
    EXPECT_EQ(iniValue("Server", "Mode"), "0");
    EXPECT_EQ(iniValue("ERGO", "Port"), "1");
    EXPECT_NE(iniValue("Filter50", "GAIN"), "<none>");
    EXPECT_NE(iniValue("FilterHP", "HPGAIN"), "<none>");
    // With no saved layout, the design values are what the close writes.
    EXPECT_EQ(iniValue("Main", "Top"), QString::number(MainWindowDesign::Top));
    EXPECT_EQ(iniValue("Main", "Split"), QString::number(MainWindowDesign::Split));
    EXPECT_EQ(iniValue("Main", "Split2"), QString::number(MainWindowDesign::split2));

    // A second run with a layout of its own: read back and written unchanged.
    {
        // Layout keys written as one batch, which must commit before the second window reads them.
        IniFile ini(prog + QStringLiteral("ekg_2.ini"));
        ini.beginBatch();
        for (auto [k, v] : std::initializer_list<std::pair<const char *, int>>{
                 {"Top", 40}, {"Left", 10}, {"Width", 780}, {"Height", 600}, {"Split", 250}, {"Split2", 300}})
            ini.writeInteger(u"Main", QString::fromLatin1(k), v);
        ASSERT_TRUE(ini.commitBatch());
    }
    // Destroys the closed first window before the second one is built.
    form.reset();
    MainWindow &f = create();
    EXPECT_TRUE(Configured);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Split2 (300) becomes the width of the main splitter's first pane.
    EXPECT_EQ(f.mainSplitter->sizes().value(0), 300);
    // Split (250) is traced as the bottom of the list splitter's first pane, measured from the top
    // of the central widget: the splitter's y in the window plus the pane height, minus the
    // central widget's y, gives 250.
    EXPECT_EQ(f.listSplitter->mapTo(&f, QPoint(0, 0)).y() + f.listSplitter->sizes().value(0) - f.centralWidget()->y(), 250);
    f.close();
    // The close writes the values it read back unchanged.
    for (auto [k, v] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Top", "40"}, {"Left", "10"}, {"Width", "780"}, {"Height", "600"}, {"Split", "250"}, {"Split2", "300"}})
        EXPECT_EQ(iniValue("Main", k), v) << k;
    EXPECT_TRUE(dialogs.empty());
}

// The test screen (800 px wide) is smaller than the design place and than a
// place kept from a larger screen: the window opens whole on it, status bar
// included.
TEST_F(MainWindowTest, WindowOpensWholeOnASmallerScreen)
{
    // Available geometry in global coordinates, the same system as the window's geometry.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool keptLarger : {false, true}) {
        SCOPED_TRACE(keptLarger ? "a place kept from a larger screen" : "the design place");
        // Without place keys the window uses its design place; the other case keeps a 1700 x 1100
        // place at 200,100.
        writeIni(keptLarger ? "Configured=1\r\nTop=100\r\nLeft=200\r\nWidth=1700\r\nHeight=1100\r\n"
                            : "Configured=1\r\n");
        form.reset();
        MainWindow &f = create();
        // The guard makes sure the case tests fitting at all: without it, a place that already
        // fits would pass trivially.
        ASSERT_FALSE(screen.contains(f.geometry())) << "the place must not fit the test screen to begin with";
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        EXPECT_TRUE(screen.contains(f.geometry())) << f.geometry().x() << "," << f.geometry().y() << " "
                                                   << f.width() << "x" << f.height();
        // The status bar's rectangle, mapped to global coordinates to match the screen rectangle.
        const QRect status(f.statusBar()->mapToGlobal(QPoint(0, 0)), f.statusBar()->size());
        EXPECT_TRUE(f.statusBar()->isVisible());
        EXPECT_TRUE(screen.contains(status)) << "status bar at " << status.y() << ".." << status.bottom();
        f.close();
    }
}

TEST_F(MainWindowTest, DiskReserveFollowsTheFullFreeSpace)
{
    // One case: the free space reported, whether an old reserve file exists before creation, and
    // whether creation should leave a reserve file.
    struct Case
    {
        qint64 free;
        bool leftover;
        bool expectFile;
    };
    // 50,000,000 makes the file and 100,000,000 does not, so a file is made only below
    // 100,000,000. 2^32 + 50,000,000 makes none, so a value above 4 GiB whose low 32 bits equal
    // 50,000,000 is not taken as low. Plenty with a leftover shows that an old file is removed.
    for (const Case c : {Case{50'000'000, false, true}, Case{Plenty, true, false},
                         Case{(qint64(1) << 32) + 50'000'000, false, false}, Case{99'999'999, true, true},
                         Case{100'000'000, false, false}}) {
        SCOPED_TRACE(c.free);
        writeIni();
        // A three-byte file left by an earlier run; the 99,999,999 case expects it replaced by a
        // full-size file.
        if (c.leftover) {
            QFile f(reservePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        freeBytes = c.free;
        create();
        if (c.expectFile) {
            // The reserve is 100,000,001 bytes long.
            EXPECT_EQ(QFileInfo(reservePath()).size(), 100'000'001);
            // Real blocks, not a hole.
            struct stat st {};
            // st_blocks counts 512-byte units, so the product is the space actually allocated; a
            // sparse file of the right length would fail this.
            ASSERT_EQ(::stat(QFile::encodeName(reservePath()).constData(), &st), 0);
            EXPECT_GE(qint64(st.st_blocks) * 512, 100'000'000);
        } else
            EXPECT_FALSE(QFileInfo::exists(reservePath()));
        // A close always removes the reserve, whichever case made it.
        form->close();
        EXPECT_FALSE(QFileInfo::exists(reservePath()));
        // The window goes before the next case writes its settings and perhaps a leftover file.
        form.reset();
    }
}

TEST_F(MainWindowTest, WindowGoneWithoutItsCloseTakesItsReserveAlong)
{
    // A start that ends at its database step destroys the window unclosed.
    writeIni();
    // Low free space, so this window makes a reserve file.
    freeBytes = 50'000'000;
    create();
    ASSERT_TRUE(QFileInfo::exists(reservePath()));
    // Destruction without close still removes the file this window made.
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(reservePath()));

    // A file this run did not make stays.
    freeBytes = Plenty;
    // Plenty of space: this window makes no reserve, so the file written next was not made by it.
    create();
    QFile f(reservePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not ours");
    f.close();
    // The test's own file survives the window's destruction.
    form.reset();
    EXPECT_TRUE(QFileInfo::exists(reservePath()));
}

TEST_F(MainWindowTest, ReserveThatCannotBeMadeIsLoggedAndCreationCompletes)
{
    // Log=1 turns on the debug log that the failure message goes to.
    writeIni("Log=1\r\n");
    // A folder where the reserve file should go makes its creation fail.
    ASSERT_TRUE(QDir().mkpath(reservePath()));
    freeBytes = 50'000'000;
    MainWindow &f = create();
    EXPECT_TRUE(f.databaseOpened());
    EXPECT_NE(f.m_ergoLock, nullptr);
    EXPECT_NE(ErgoLoadLock, nullptr);
    EXPECT_NE(BicycleThread, nullptr);
    EXPECT_TRUE(f.ergometerTimer->isActive());
    // The screening button is hidden by the last creation step, so its state shows that creation
    // ran to the end.
    EXPECT_TRUE(f.screeningButton->isHidden());  // the last step ran
    // Taken before close, because closing shuts the log.
    const QString log = debugLogPath();
    f.close();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The failure is only logged, with the path; no dialog appears.
    EXPECT_TRUE(file.readAll().contains("disk reserve " + reservePath().toUtf8() + " not created"));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MainWindowTest, FailingSettingsWriteIsReportedAndTheOtherCloseStepsStillRun)
{
    writeIni("Log=1\r\n");
    freeBytes = 50'000'000;
    MainWindow &f = create();
    ASSERT_TRUE(QFileInfo::exists(reservePath()));
    ASSERT_TRUE(LogOpen);
    ASSERT_NE(BicycleThread, nullptr);
    std::atomic<bool> locksAtExit{false};
    // Runs on the ergometer thread as it exits and records whether both locks still existed then;
    // atomic because the test thread reads it afterwards.
    BicycleThread->setOnExit([&] { locksAtExit = ErgoLoadLock != nullptr && form->m_ergoLock != nullptr; });
    const QString log = debugLogPath();

    // Every settings write now fails.
    IniFile::setWriteFaultForTests([](const QString &) { return true; });
    f.close();

    // Exactly one error dialog with an Ok button, naming ekg_2.ini.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok));
    EXPECT_TRUE(dialogs[0].text.contains("ekg_2.ini")) << dialogs[0].text.toStdString();
    // The thread had to stop before its locks were freed.
    EXPECT_TRUE(locksAtExit) << "the thread ran on after its locks were freed";
    EXPECT_EQ(BicycleThread, nullptr);
    EXPECT_EQ(ErgoLoadLock, nullptr);
    EXPECT_EQ(f.m_ergoLock, nullptr);
    // The failed write does not stop the later close steps: the reserve is removed and the log
    // closed.
    EXPECT_FALSE(QFileInfo::exists(reservePath()));
    EXPECT_FALSE(LogOpen);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The failure is written to the log before the log closes.
    EXPECT_TRUE(file.readAll().contains("Error writing"));
}

TEST_F(MainWindowTest, SettingsTakeEffectAtCreation)
{
    // A case: the extra settings lines, the read-only flag and the checks made on the new window.
    struct Case
    {
        QByteArray ini;
        bool readOnly;
        std::function<void(MainWindow &)> check;
    };
    // The window is never shown, so isVisible would be false for everything; isVisibleTo says
    // whether the widget would show with the window.
    const auto hidden = [](MainWindow &f, QWidget *w) { return !w->isVisibleTo(&f); };
    const Case cases[] = {
        {"RPatInt=0\r\n", false, [](MainWindow &f) { EXPECT_FALSE(f.patientRefreshTimer->isActive()); }},
        {"RPatInt=3\r\n", false,
         [](MainWindow &f) {
             EXPECT_TRUE(f.patientRefreshTimer->isActive());
             // RPatInt is in seconds: 3 gives a 3000 ms interval, and 0 leaves the timer stopped.
             EXPECT_EQ(f.patientRefreshTimer->interval(), 3000);
         }},
        {"", true,
         [&](MainWindow &f) {
             EXPECT_FALSE(f.patientsMenu->menuAction()->isVisible());
             EXPECT_FALSE(f.recorderMenu->menuAction()->isVisible());
             EXPECT_TRUE(hidden(f, f.deleteButton));
             EXPECT_TRUE(hidden(f, f.newPatientButton));
             EXPECT_TRUE(hidden(f, f.editButton));
             EXPECT_EQ(f.patientList->contextMenuPolicy(), Qt::NoContextMenu);
             EXPECT_EQ(f.recordingList->contextMenuPolicy(), Qt::NoContextMenu);
         }},
        {"", false,
         [&](MainWindow &f) {
             EXPECT_TRUE(f.patientsMenu->menuAction()->isVisible());
             EXPECT_FALSE(hidden(f, f.newPatientButton));
             EXPECT_EQ(f.patientList->contextMenuPolicy(), Qt::CustomContextMenu);
             EXPECT_TRUE(hidden(f, f.stressTestButton));
             EXPECT_TRUE(hidden(f, f.serverMeasurementButton));
             EXPECT_FALSE(f.uploadToServerAction->isVisible());
             // With no Type key the switch starts unchecked.
             EXPECT_FALSE(f.recorderTypeSwitch->isChecked());
         }},
        {"GIDA=1\r\n", false, [&](MainWindow &f) { EXPECT_FALSE(hidden(f, f.stressTestButton)); }},
        {"[Server]\r\nMode=1\r\n", false,
         [&](MainWindow &f) {
             EXPECT_FALSE(hidden(f, f.serverMeasurementButton));
             EXPECT_TRUE(f.uploadToServerAction->isVisible());
         }},
        {"Debug=1\r\n", false,
         [&](MainWindow &f) {
             for (QWidget *w : std::initializer_list<QWidget *>{f.olderImportButton, f.makeLanguageButton, f.debugMemo, f.debugCheck, f.dumpCheck,
                                                                f.realtimePacketCheck, f.debugChecks[1], f.debugChecks[4],
                                                                f.debugChecks[6], f.debugChecks[9]})
                 EXPECT_FALSE(hidden(f, w)) << w->objectName().toStdString();
             EXPECT_TRUE(f.communicationMenu->menuAction()->isVisible());
             EXPECT_TRUE(f.recorderDebugMenu->menuAction()->isVisible());
             EXPECT_TRUE(f.rawExportAction->isVisible());
         }},
        {"Debug=0\r\n", false,
         [&](MainWindow &f) {
             for (QWidget *w : std::initializer_list<QWidget *>{f.olderImportButton, f.makeLanguageButton, f.debugMemo, f.debugCheck, f.dumpCheck,
                                                                f.realtimePacketCheck, f.debugChecks[1], f.debugChecks[4],
                                                                f.debugChecks[6], f.debugChecks[9]})
                 EXPECT_TRUE(hidden(f, w)) << w->objectName().toStdString();
             EXPECT_FALSE(f.communicationMenu->menuAction()->isVisible());
             EXPECT_FALSE(f.recorderDebugMenu->menuAction()->isVisible());
             EXPECT_FALSE(f.rawExportAction->isVisible());
         }},
        {"BTaddr=0012AB34CD56\r\n", false, [](MainWindow &f) { EXPECT_TRUE(f.m_btAddressSet); }},
        {"BTaddr=000000000000\r\n", false, [](MainWindow &f) { EXPECT_FALSE(f.m_btAddressSet); }},
        {"Type=1\r\n", false,
         [](MainWindow &f) {
             EXPECT_TRUE(f.recorderTypeSwitch->isChecked());
             // Type=1 also sets the global TypeSwitchDown, besides checking the switch.
             EXPECT_TRUE(TypeSwitchDown);
         }},
        {"Type=2\r\n", false, [](MainWindow &f) { EXPECT_FALSE(f.recorderTypeSwitch->isChecked()); }},
        {"GDTAnswer=2\r\n", false, [](MainWindow &f) { EXPECT_EQ(f.m_gdtAnswerMode, 2); }},
    };
    // Each case writes a new settings file, sets read-only mode before create() reads it, and
    // destroys its window before the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini.toStdString() + (c.readOnly ? " read-only" : ""));
        writeIni(c.ini);
        ReadOnlyMode = c.readOnly;
        c.check(create());
        form.reset();
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MainWindowTest, KeysActBeforeTheFocusedControl)
{
    writeIni();
    MainWindow &f = create();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // F7 opens the preferences dialog; this seam answers Cancel at once so the key test is not
    // blocked by a modal dialog.
    f.preferencesSeams.run = [](PreferencesDialog &) { return int(DialogResult::Cancel); };
    // Keys are sent to the focused name field, so each press shows whether the window acts before
    // the control sees it.
    f.nameEdit->setFocus();
    ReleaseCounter counter;
    f.nameEdit->installEventFilter(&counter);

    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        QAbstractButton *button;
        bool enabled;
    };
    // Most keys are tried both enabled and disabled: a disabled button gets no click, but the key
    // is still kept from the control.
    const Case cases[] = {
        {Qt::Key_F2, Qt::NoModifier, f.realtimeButton, true},
        {Qt::Key_F2, Qt::NoModifier, f.realtimeButton, false},
        {Qt::Key_F3, Qt::NoModifier, f.viewButton, true},
        {Qt::Key_F3, Qt::NoModifier, f.viewButton, false},
        {Qt::Key_F4, Qt::ShiftModifier, f.downloadButton, true},
        {Qt::Key_F4, Qt::ShiftModifier, f.downloadButton, false},
        {Qt::Key_F6, Qt::NoModifier, f.printButton, true},
        {Qt::Key_F6, Qt::NoModifier, f.printButton, false},
        {Qt::Key_F7, Qt::NoModifier, f.preferencesButton, true},
        {Qt::Key_F7, Qt::NoModifier, f.preferencesButton, false},
        {Qt::Key_N, Qt::ControlModifier, f.newPatientButton, true},
        {Qt::Key_M, Qt::ControlModifier, f.editButton, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::number(c.key).toStdString() + " mods " + std::to_string(int(c.mods)));
        // The button's state is set per case, so cases later in the list may see a button left
        // disabled by an earlier one.
        c.button->setEnabled(c.enabled);
        QSignalSpy clicks(c.button, &QAbstractButton::clicked);
        const int before = counter.releases;
        QTest::keyClick(f.nameEdit, Qt::Key(c.key), c.mods);
        EXPECT_EQ(clicks.count(), c.enabled ? 1 : 0);
        // The release count is unchanged for handled keys, whether or not the button was enabled.
        EXPECT_EQ(counter.releases, before) << "a handled key reached the control";
        // Ctrl+N starts a new patient: leave it before the next key.
        if (f.cancelButton->isVisibleTo(&f))
            f.cancelButton->click();
    }

    // F5 flips the switch without its click.
    {
        QSignalSpy clicks(f.recorderTypeSwitch, &QAbstractButton::clicked);
        const bool was = f.recorderTypeSwitch->isChecked();
        QTest::keyClick(f.nameEdit, Qt::Key_F5);
        // F5 flips the check state directly; the spy confirms no clicked signal is emitted.
        EXPECT_EQ(f.recorderTypeSwitch->isChecked(), !was);
        f.recorderTypeSwitch->setEnabled(false);
        QTest::keyClick(f.nameEdit, Qt::Key_F5);
        // A second F5 while disabled leaves the state unchanged.
        EXPECT_EQ(f.recorderTypeSwitch->isChecked(), !was);
        EXPECT_EQ(clicks.count(), 0);
    }

    // Ctrl+S and Esc while not editing: OK and Cancel are hidden.
    {
        QSignalSpy ok(f.saveButton, &QAbstractButton::clicked);
        QSignalSpy cancel(f.cancelButton, &QAbstractButton::clicked);
        // With OK and Cancel hidden, Ctrl+S clicks nothing; the total of one OK click below comes
        // from the later Ctrl+S.
        QTest::keyClick(f.nameEdit, Qt::Key_S, Qt::ControlModifier);
        int before = counter.releases;
        QTest::keyClick(f.nameEdit, Qt::Key_Escape);
        // Esc with Cancel hidden is not handled and reaches the name field.
        EXPECT_EQ(counter.releases, before + 1) << "Esc must reach the control";
        // Editing: both visible.
        f.saveButton->show();
        f.cancelButton->show();
        // Saving without a name keeps the edit buttons; Esc then cancels.
        QTest::keyClick(f.nameEdit, Qt::Key_S, Qt::ControlModifier);
        before = counter.releases;
        QTest::keyClick(f.nameEdit, Qt::Key_Escape);
        EXPECT_EQ(counter.releases, before);
        EXPECT_EQ(ok.count(), 1);
        EXPECT_EQ(cancel.count(), 1);
    }

    // Auto-repeat is not acted on.
    {
        f.printButton->setEnabled(true);
        QSignalSpy clicks(f.printButton, &QAbstractButton::clicked);
        // A release flagged as auto-repeat, sent straight to the control, clicks nothing.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_F6, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(f.nameEdit, &repeat);
        EXPECT_EQ(clicks.count(), 0);
    }

    // F8 is a click on the power-off item: never in read-only mode or while disabled.
    auto &hooked = static_cast<HookedWindow &>(f);
    QTest::keyClick(f.nameEdit, Qt::Key_F8);
    // The power-off hook logs "Kikapcsols1Click"; one F8 gives one entry.
    EXPECT_EQ(hooked.calls.count("Kikapcsols1Click"), 1);
    f.powerOffAction->setEnabled(false);
    QTest::keyClick(f.nameEdit, Qt::Key_F8);
    f.powerOffAction->setEnabled(true);
    ReadOnlyMode = true;
    QTest::keyClick(f.nameEdit, Qt::Key_F8);
    ReadOnlyMode = false;
    // Neither the disabled press nor the read-only press added an entry.
    EXPECT_EQ(hooked.calls.count("Kikapcsols1Click"), 1);

    // F10: the exit button closes the window once the start is over and the
    // user confirms.
    ProgramStarted = true;
    QTest::keyClick(f.nameEdit, Qt::Key_F10);
    // Put back so later tests see the default start state.
    ProgramStarted = false;
    EXPECT_TRUE(f.closed());
}

TEST_F(MainWindowTest, ToolBarAndFieldsFollowTheirPanels)
{
    writeIni();
    MainWindow &f = create();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // After the show: on the 800 px wide test screen the window is fitted
    // inside its frame first.
    f.resize(800, 600);
    QCoreApplication::processEvents();
    // The tool bar spans the full 800 px width, which the button positions below are measured
    // against.
    ASSERT_EQ(f.toolBar->width(), 800);
    EXPECT_EQ(f.exitButton->x(), 740);
    EXPECT_EQ(f.deleteButton->x(), 550);
    EXPECT_EQ(f.editButton->x(), 596);
    EXPECT_EQ(f.newPatientButton->x(), 642);
    // Save and Cancel take the places of Edit and New Patient, at 596 and 642.
    EXPECT_EQ(f.saveButton->x(), 596);
    EXPECT_EQ(f.cancelButton->x(), 642);
    f.patientFields->resize(500, f.patientFields->height());
    // A 500 px fields panel gives 400 px edits, so they keep a 100 px margin as the panel resizes.
    EXPECT_EQ(f.doctorEdit->width(), 400);
    EXPECT_EQ(f.anamnesisEdit->width(), 400);
    EXPECT_EQ(f.opinionEdit->width(), 400);
}

TEST_F(MainWindowTest, RestartHelpTimersAndMessagesReachTheirPlaces)
{
    writeIni();
    // Restart only after an installed update, and only once the program's
    // end has closed the database: the close leaves it to that end.
    for (bool restart : {false, true}) {
        // The argument list is remembered for a restart.
        create({QStringLiteral("GDT")});
        UpdateRestart = restart;
        form->close();
        // A restart is due only when UpdateRestart was set before the close, and it is left to the
        // program's end rather than run by close().
        const auto due = form->restartAfterEnd();
        ASSERT_EQ(due.has_value(), restart);
        if (due) {
            EXPECT_EQ(due->program, QCoreApplication::applicationFilePath());
            // The restart repeats the program path and the arguments the window was created with.
            EXPECT_EQ(due->arguments, QStringList{QStringLiteral("GDT")});
        }
        form.reset();
        // Reset so the next iteration and later tests start without a pending restart.
        UpdateRestart = false;
    }

    HookedWindow &f = create();
    std::vector<std::pair<QString, int>> help;
    // The replacement handler records each help request and reports success; the old handler is
    // restored right after the trigger.
    const HelpHandler oldHelp = setHelpHandler([&](const QString &file, int topic) {
        help.push_back({file, topic});
        return true;
    });
    HelpFileName = QStringLiteral("Dezidoza.vez");
    f.helpAction->trigger();
    setHelpHandler(oldHelp);
    ASSERT_EQ(help.size(), 1u);
    // The help action asks for topic 10000 in the help file under the program folder.
    EXPECT_EQ(help[0].second, 10000);
    EXPECT_EQ(help[0].first, prog + HelpFileName);

    // restartTimer: a running timer starts its interval anew, a stopped one stays.
    QTimer running, stopped;
    running.setInterval(300);
    running.start();
    // After 200 of 300 ms, about 100 ms would remain; after the restart more than 250 ms remain.
    pumpFor(200);
    restartTimer(&running);
    EXPECT_GT(running.remainingTime(), 250);
    // A stopped timer is not started by restartTimer.
    restartTimer(&stopped);
    EXPECT_FALSE(stopped.isActive());

    // Posted messages.
    for (int m : {AppEvent::StartupDone, AppEvent::FirstRun, AppEvent::OldFamilyReply, AppEvent::AskPowerOff, AppEvent::LinkState, AppEvent::Reserved2024,
                  AppEvent::Reserved2025})
        QCoreApplication::postEvent(&f, new QEvent(QEvent::Type(m)));
    // The posted parameter, 1 here, reaches the hook and shows in its log text.
    postAppEvent(&f, AppEvent::StartRealtime, 1);
    QCoreApplication::sendPostedEvents(&f);
    EXPECT_EQ(f.calls, (QStringList{"WMStartupDone", "WMFirstRun", "WMLegacyReply", "WMAskPowerOff", "WMLinkState",
                                    "WMStartRealtime 1"}));

    // A second start's request through the instance channel.
    const QString run = testenv::freshDir(QStringLiteral("run"));
    // The runtime folder gets owner-only permissions and XDG_RUNTIME_DIR points there, so the
    // channels live in this test's folder.
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldRun = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
    {
        // The first channel takes the lock and listens, as a running instance would; the second
        // only sends.
        InstanceChannel running(TitleText);
        ASSERT_TRUE(running.tryLock());
        ASSERT_TRUE(running.listen());
        InstanceChannel second(TitleText);
        f.calls.clear();
        // 12 bytes: the 11 characters plus the terminating zero byte.
        ASSERT_TRUE(second.send(InstanceRequestId, QByteArray("DUMP=/x.vpd", 12)));
        // Delivery goes through the event loop, so events are processed until a hook fires or 3000
        // ms pass.
        pumpUntil([&] { return !f.calls.isEmpty(); }, 3000);
        EXPECT_EQ(f.calls, QStringList{"WMCopyData " + QString::fromLatin1(QByteArray("DUMP=/x.vpd", 12).toHex())});
    }
    // The real runtime folder is restored after the channels are destroyed.
    qputenv("XDG_RUNTIME_DIR", oldRun);
}

TEST_F(MainWindowTest, DatabaseThatCannotBeOpenedIsReportedAndCreationCompletes)
{
    QFile f(prog + QStringLiteral("ekg_2.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // FBDB names a folder that does not exist, so the database cannot open.
    f.write("[Main]\r\nFBDB=" + root.toUtf8() + "/nowhere\r\n");
    f.close();
    MainWindow &form = create();
    EXPECT_FALSE(form.databaseOpened());
    // The failure shows as exactly one error dialog.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    // Creation carries on past the database step: the thread and lock still exist.
    EXPECT_NE(BicycleThread, nullptr);
    EXPECT_NE(form.m_ergoLock, nullptr);
}

// Each feature puts its own entries into the window's menus: every menu holds
// its entries (object names, which are language-file keys, and shortcuts) in
// the order the user knows, whichever part of the program made them.
TEST_F(MainWindowTest, EveryMenuHoldsItsEntriesInTheirOrder)
{
    writeIni();
    MainWindow &f = create();
    QStringList shown;
    // Recursive walk: each submenu is indented two more spaces, separators print as "-", and each
    // action prints its object name followed by its shortcut, if it has one.
    const std::function<void(const QMenu *, const QString &)> walk = [&](const QMenu *menu, const QString &indent) {
        shown << indent + menu->objectName();
        for (const QAction *a : menu->actions()) {
            if (a->menu())
                walk(a->menu(), indent + QStringLiteral("  "));
            else if (a->isSeparator())
                shown << indent + QStringLiteral("  -");
            else
                shown << indent + QStringLiteral("  ") + a->objectName()
                             + (a->shortcut().isEmpty() ? QString() : QLatin1Char(' ') + a->shortcut().toString());
        }
    };
    // Menus are walked in this fixed order, so the expected list runs menu by menu.
    for (const QMenu *menu : {f.patientsMenu, f.programMenu, f.recorderMenu, f.recorderDebugMenu,
                              f.communicationMenu, f.helpMenu, f.patientPopup, f.recordingPopup})
        walk(menu, QString());
    // No line carries a shortcut, so none of these entries may have one.
    const QStringList expected = {
        "Pciensek1",
        "  jpciens1",
        "  Pciensadatainakmdostsa1",
        "  PaciensTorles1",
        "  AdatokTorlese1",
        "  Adatokfelkldseszerverre1",
        "  -",
        "  Pciensadatainakexportja1",
        "  Pciensadatainakimportja1",
        "  Teljesadatbzisarchivlsa1",
        "  Teljesadatbzisvisszalltsa1",
        "  -",
        "  KIDXLSExportMenu",
        "  KIDstatisztika1XLS1",
        "  KIDstatisztika2XLS1",
        "  KIDstatisztika2XLStest1",
        "Program1",
        "  Kilepes1",
        "Vistu1",
        "  GrabData1",
        "  Teszt1",
        "  Sttusz1",
        "  TerhelsesEKG1",
        "  Kikapcsols1",
        "  Felvtelletltsereferenciaknt1",
        "  Referenciavisszairas1",
        "  Rgireferenciajracserlse1",
        "  Felvtelektrlse1",
        "  ReferenciaOK1",
        "  programfrissts1",
        "  Kszlkpcienseinekkezelse1",
        "  Pcienslistaletltsekszlkbe1",
        "Vistu21",
        "  Sttusz2",
        "  Startanalysis1",
        "  Download21",
        "  Sendfile1",
        "  Filekldse1",
        "  Downloaddata1",
        "  InitEBKD1",
        "  N25w1",
        "  N25w2",
        "  N5w1",
        "  N5w2",
        "Kommunikci1",
        "Help1",
        "  Aprogramhasznlata1",
        "  Aprogramrl1",
        "PaciensPopup",
        "  Exporttovistudump",
        "  Adatokkldselevlben1",
        "  Adatokkldselevlbenjpg1",
        "  Adatokkldselevlbenpdf1",
        "  AdatokexportlsaPDFbe1",
        "  Adatokfelkldseszerverre1",
        "EkgPopup",
        "  Adatokkldselevlben1",
        "  Adatokkldselevlbenjpg1",
        "  Adatokkldselevlbenpdf1",
        "  AdatokexportlsaPDFbe1",
        "  Adatoktvitelemsikpcienshez1",
        "  Ekgfilekirasa1",
        "  Adatokfelkldseszerverre1",
    };
    // The lists are compared as single strings so a mismatch prints both in full.
    EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

} // namespace
