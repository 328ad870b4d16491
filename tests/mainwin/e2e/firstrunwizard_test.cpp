// The setup wizard on the real main window and database: its pages and
// buttons, its connection test against the simulated recorder over the
// Bluetooth route, its language menu, and its place in the language
// template. It writes no setting.
#include "tests/mainwin/ui/mainwindowfixture.h"
#include "tests/mainwin/ui/languagefiles.h"

#include "core/inifile.h"
#include "core/pumpwait.h"
#include "link/kelvo.h"
#include "mainwin/ui/firstrunwizard.h"
#include "mainwin/ui/languageflags.h"
#include "mainwin/ui/languagetemplate.h"
#include "mainwin/ui/mainwindow_device.h"
#include "recorder/bluetoothapi.h"
#include "tests/link/linkfixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>

using namespace sirmon;

namespace {

// Reports the Bluetooth API and a radio as present, with an empty inquiry and device 0, so the
// wizard's Bluetooth path runs without a real radio.
class FakeBluetooth : public BluetoothApi
{
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

// The main window with its language loads and recorder connections seen.
class WizardMainWindow : public TestMainWindow
{
public:
    using TestMainWindow::TestMainWindow;
    // Each language index passed to loadLanguage, in call order.
    std::vector<int> loads;
    // How many times connectDevice has been called.
    int connects = 0;
    // Called after each connection attempt with its 1-based number, so a test can change the
    // recorder between attempts.
    std::function<void(int attempt)> afterConnect;
    void loadLanguage(int Index) override
    {
        loads.push_back(Index);
        TestMainWindow::loadLanguage(Index);
    }
    bool connectDevice() override
    {
        // The base connect runs first, so the hook sees the attempt completed. The base's result
        // is returned unchanged.
        const bool up = TestMainWindow::connectDevice();
        ++connects;
        if (afterConnect)
            afterConnect(connects);
        return up;
    }
};

// Renders the icon at 16×11 in ARGB32, so two icons can be compared pixel by pixel.
QImage flagImage(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 11)).toImage().convertToFormat(QImage::Format_ARGB32);
}

class FirstRunWizardTest : public MainWindowDbTest
{
protected:
    // The simulated recorder listens on a Unix socket in the temporary folder, and KELVO_ENDPOINT
    // points the link at socket files there. The settings file is written before the window is
    // made, so the window reads Lang=0, Bluetooth and the short W4C. The loads are cleared at the
    // end, so the tests count only what the wizard loads.
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        rec = std::make_unique<linktest::Recsim>("unix:" + dir.path() + "/AB:89:67:45:23:01.sock");
        setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
        // The opens are given a short time: a refused one waits it out in full.
        writeIni("Lang=0\r\nBT=1\r\nBTaddr=0123456789AB\r\nBTAutoSearch=0\r\nBTSer=\r\n"
                 "[COM]\r\nW4C=1000\r\nW4C2=0\r\n");
        writeBytes(prog + QStringLiteral("english.ini"),
                   header("MainFormLabel1") + "Text=Patients\r\n" + header("FirstWizardFormBitBtn3")
                       + "Text=Next\r\n");
        form = std::make_unique<WizardMainWindow>(QStringList{});
        ASSERT_TRUE(form->databaseOpened());
        main().device().setBluetoothApi(&bt);
        form->show();
        ASSERT_EQ(form->patientsLabel->text(), QStringLiteral("Patients"));
        // Confirms that the settings came from the file written above.
        ASSERT_EQ(ComW4C, 1000);
        // Snapshot that TearDown compares against.
        settings = readBytes(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_FALSE(settings.isEmpty());
        main().loads.clear();
    }
    // The wizard is destroyed before the main window it works on. The Bluetooth link is then
    // closed, and the test waits up to two seconds until btIsOpened() returns 1. Events are pumped
    // before the simulator is stopped and the endpoint variable removed.
    void TearDown() override
    {
        // Whatever the wizard did, the settings file is as it was.
        EXPECT_EQ(readBytes(prog + QStringLiteral("ekg_2.ini")), settings);
        wizard.reset();
        MainWindowDbTest::TearDown();
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        pumpFor(20);
        rec.reset();
        unsetenv("KELVO_ENDPOINT");
    }
    // SetUp makes the form a WizardMainWindow, so this cast holds.
    WizardMainWindow &main() { return static_cast<WizardMainWindow &>(*form); }

    // Replaces any earlier wizard. pumpFor(0) runs the events queued by showing it before the test
    // checks anything.
    FirstRunWizard &makeWizard()
    {
        wizard = std::make_unique<FirstRunWizard>(main(), form.get());
        wizard->show();
        pumpFor(0);
        return *wizard;
    }
    // "Tovább" clicked until page 6 (counted from 1) is reached.
    void toConnectionPage(FirstRunWizard &w)
    {
        // Before each of the five clicks, the page index must be i - 1, so a stuck or skipped page
        // fails right here.
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(w.pages->currentIndex(), i - 1);
            w.nextButton->click();
        }
    }
    // One snapshot of the wizard: page index, progress value, whether Back, Next and Finish are
    // enabled, and whether the connected and failed labels are visible. The defaulted == compares
    // it all in one expectation.
    struct Shown
    {
        int page, gauge;
        bool back, next, finish, ok, error;
        bool operator==(const Shown &) const = default;
    };
    static Shown shown(const FirstRunWizard &w)
    {
        // isVisibleTo(&w) judges the labels against the wizard itself, whatever the window's own
        // state.
        return {w.pages->currentIndex(), w.progressBar->value(),   w.backButton->isEnabled(),
                w.nextButton->isEnabled(),        w.finishButton->isEnabled(), w.connectedLabel->isVisibleTo(&w),
                w.connectionFailedLabel->isVisibleTo(&w)};
    }

    linktest::TempDir dir;
    std::unique_ptr<linktest::Recsim> rec;
    FakeBluetooth bt;
    QByteArray settings;
    std::unique_ptr<FirstRunWizard> wizard;
};

} // namespace

TEST_F(FirstRunWizardTest, ConnectsToAListeningRecorderAndOnlyQuitCloses)
{
    FirstRunWizard &w = makeWizard();
    // Made with the current language: loaded once into the main window,
    // which stays English, and onto the wizard itself.
    EXPECT_EQ(main().loads, std::vector<int>{0});
    EXPECT_EQ(form->patientsLabel->text(), QStringLiteral("Patients"));
    EXPECT_EQ(w.nextButton->text(), QStringLiteral("Next"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Program inicializálása"));
    EXPECT_EQ(w.progressBar->maximum(), 6);
    EXPECT_EQ(shown(w), (Shown{0, 0, false, true, false, false, false}));
    // Every tab is hidden, so only the buttons change pages.
    for (int i = 0; i < w.pages->count(); ++i)
        EXPECT_FALSE(w.pages->isTabVisible(i)) << i;
    EXPECT_EQ(w.deviceTypeCombo->currentIndex(), 0);
    EXPECT_EQ(w.deviceTypeCombo->currentText(), QStringLiteral("IR - InfraRed"));
    EXPECT_EQ(w.centreNameEdit->text(), QStringLiteral("Vistu központ"));

    // "Vissza" on page 2 goes back to the first page.
    w.nextButton->click();
    EXPECT_EQ(shown(w), (Shown{1, 1, true, true, false, false, false}));
    w.backButton->click();
    EXPECT_EQ(shown(w), (Shown{0, 0, false, true, false, false, false}));
    // Going back and forth on the early pages makes no connection.
    EXPECT_EQ(main().connects, 0);

    toConnectionPage(w);
    EXPECT_EQ(main().connects, 1);
    // The simulator reports that it received AT.ST, so the attempt reached the recorder.
    EXPECT_EQ(rec->cmd("received"), "ok AT.ST");
    EXPECT_EQ(shown(w), (Shown{6, 6, true, false, true, true, false}));
    EXPECT_TRUE(form->linkUp());

    // "Befejez" stays on the last page; "Kilép" closes with OK.
    w.finishButton->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(shown(w), (Shown{6, 6, true, false, true, true, false}));
    EXPECT_EQ(main().connects, 1);
    w.quitButton->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), DialogResult::Ok);
    EXPECT_EQ(main().loads, std::vector<int>{0});
}

TEST_F(FirstRunWizardTest, RecorderOffOrSwitchedOnBetweenTheTwoAttempts)
{
    struct Case
    {
        const char *name;
        bool listenAfterFirst;
        int connects;
        Shown last;
    };
    const Case cases[] = {
        {"off", false, 2, {6, 6, true, false, false, false, true}},
        {"on after the first attempt", true, 2, {6, 6, true, false, true, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the recorder refusing connections. Both cases make two attempts.
        ASSERT_EQ(rec->cmd("refuse"), "ok");
        main().connects = 0;
        // Only in the second case does the recorder begin listening after the first attempt, so
        // the second attempt connects.
        main().afterConnect = [&](int attempt) {
            if (attempt == 1 && c.listenAfterFirst) {
                EXPECT_EQ(rec->cmd("listen"), "ok");
            }
        };
        FirstRunWizard &w = makeWizard();
        toConnectionPage(w);
        EXPECT_EQ(main().connects, c.connects);
        EXPECT_EQ(shown(w), c.last);
        EXPECT_EQ(form->linkUp(), c.listenAfterFirst);
        w.quitButton->click();
        EXPECT_EQ(w.result(), DialogResult::Ok);
        // The link is closed between cases, so each case starts from the same state.
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
    }
}

TEST_F(FirstRunWizardTest, LanguageMenuLoadsTheChosenLanguageEverywhere)
{
    writeBytes(prog + QStringLiteral("deutsch.ini"),
               header("MainFormLabel1") + "Text=Patienten\r\n" + header("FirstWizardFormBitBtn3") + "Text=Weiter\r\n"
                   + header("FirstWizardFormOKlabel") + "Text=Verbunden.\r\n");
    FirstRunWizard &w = makeWizard();
    main().loads.clear();
    const QList<QAction *> items = w.languageMenu->actions();
    // Sixteen items. Each holds its index × 65536 as data, and languageOfItem recovers the index
    // from it.
    ASSERT_EQ(items.size(), 16);
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->data().toInt(), i * 65536) << i;
        EXPECT_EQ(FirstRunWizard::languageOfItem(items[i]), i) << i;
    }
    EXPECT_EQ(flagImage(w.languageButton->icon()), flagImage(languageFlag(0)));
    EXPECT_EQ(w.languageButton->toolTip(), QStringLiteral("Nyelv kiválasztása"));

    QAction *deutsch = items[2];
    ASSERT_EQ(deutsch->text(), QStringLiteral("Deutsch"));
    // Deutsch is item 2, so its data is 2 × 65536 = 131072.
    ASSERT_EQ(deutsch->data().toInt(), 131072);
    deutsch->trigger();
    EXPECT_EQ(main().loads, std::vector<int>{2});
    EXPECT_EQ(w.chosenLanguage, 2);
    EXPECT_EQ(flagImage(w.languageButton->icon()), flagImage(languageFlag(2)));
    EXPECT_NE(flagImage(languageFlag(2)), flagImage(languageFlag(0)));
    EXPECT_EQ(w.nextButton->text(), QStringLiteral("Weiter"));
    EXPECT_EQ(w.connectedLabel->text(), QStringLiteral("Verbunden."));
    EXPECT_EQ(form->patientsLabel->text(), QStringLiteral("Patienten"));
    // The program's language setting stays.
    EXPECT_EQ(LanguageIndex, 0);

    // A language without a file: loaded into the main window (which keeps
    // its texts), the wizard's texts unchanged.
    items[13]->trigger();
    EXPECT_EQ(main().loads, (std::vector<int>{2, 13}));
    EXPECT_EQ(w.nextButton->text(), QStringLiteral("Weiter"));
    EXPECT_EQ(flagImage(w.languageButton->icon()), flagImage(languageFlag(13)));
}

TEST_F(FirstRunWizardTest, HiddenLightButtonShowsTheWizardModally)
{
    // The button stays hidden even with the debug controls shown.
    EXPECT_FALSE(form->setupWizardButton->isVisible());
    form->showDebugControls(true);
    EXPECT_FALSE(form->setupWizardButton->isVisible());
    EXPECT_EQ(form->setupWizardButton->text(), QStringLiteral("light"));
    int seen = -2;
    // Clicking the button runs the wizard modally, so the checks run from a zero-delay timer. The
    // timer finds the active modal widget, reads the date format choice and quits. The click then
    // returns.
    QTimer::singleShot(0, form.get(), [&] {
        auto *w = qobject_cast<FirstRunWizard *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        seen = w->dateFormatCombo->currentIndex();
        w->quitButton->click();
    });
    form->setupWizardButton->click();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(main().loads, std::vector<int>{0});
    // Once closed, the wizard is not kept as a child of the main window.
    EXPECT_TRUE(form->findChildren<FirstRunWizard *>().isEmpty());
}

TEST_F(FirstRunWizardTest, TemplateHoldsTheWizardFirstAfterTheMainWindowAndFreesIt)
{
    // Shows and closes of the wizard while the template is written.
    struct Spy : QObject
    {
        int shows = 0, closes = 0;
        // Counts Show and Close events sent to any FirstRunWizard.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (qobject_cast<FirstRunWizard *>(o)) {
                shows += e->type() == QEvent::Show;
                closes += e->type() == QEvent::Close;
            }
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);
    // Writing the language template shows and closes the wizard once, without connecting.
    form->makeLanguageButton->click();
    qApp->removeEventFilter(&spy);
    // The template's other windows keep their places in the settings file;
    // the wizard's own turn, made again as the template makes it, leaves
    // the file as it is.
    settings = readBytes(prog + QStringLiteral("ekg_2.ini"));
    {
        main().loads.clear();
        // The template's factory makes the wizard again. owned means the caller must delete it,
        // which happens below.
        TemplateWindow again = templateWindowFactory(QStringLiteral("TFirstWizardForm"))(main());
        ASSERT_NE(qobject_cast<FirstRunWizard *>(again.window), nullptr);
        EXPECT_TRUE(again.owned);
        again.window->show();
        pumpFor(0);
        again.window->close();
        delete again.window;
        // Making the wizard again loads only the current language.
        EXPECT_EQ(main().loads, std::vector<int>{0});
    }
    EXPECT_EQ(spy.shows, 1);
    EXPECT_EQ(spy.closes, 1);
    EXPECT_EQ(main().connects, 0);
    pumpFor(0);
    EXPECT_TRUE(form->findChildren<FirstRunWizard *>().isEmpty());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<FirstRunWizard *>(top), nullptr);

    const QString templ = prog + QStringLiteral("magyar_template.ini");
    const QByteArray bytes = readBytes(templ);
    // Byte positions of sections in the template: the wizard's first section follows the main
    // window's, the family dialog comes after, and the wizard has more than one section.
    const qsizetype mainAt = bytes.indexOf("\r\nORIGNAME=MainForm");
    const qsizetype wizardAt = bytes.indexOf("\r\nORIGNAME=FirstWizardForm");
    const qsizetype familyAt = bytes.indexOf("\r\nORIGNAME=FamilyDlg");
    ASSERT_GE(mainAt, 0);
    ASSERT_GT(wizardAt, mainAt);
    EXPECT_GT(familyAt, wizardAt);
    EXPECT_GT(bytes.lastIndexOf("\r\nORIGNAME=FirstWizardForm"), wizardAt);
    // The section just before the wizard's first is the main window's.
    const qsizetype before = bytes.lastIndexOf("\r\nORIGNAME=", wizardAt - 1);
    // 19 is the length of "\r\nORIGNAME=MainForm".
    EXPECT_EQ(bytes.mid(before, 19), QByteArray("\r\nORIGNAME=MainForm"));

    const IniFile ini(templ);
    const struct { const char *component; QString text; } texts[] = {
        {"Label1", QStringLiteral("Program nyelve")},
        {"Label3", QStringLiteral("Jelölje meg a kommunikációs eszközt")},
        {"Label4", QStringLiteral("Csatlakoztassa a mellékelt infra/bluetooth egységet a PC-hez. Várja meg, míg a "
                                  "Windows felismeri az új hardvert és automatikusan telepíti a meghajtót. ")},
        {"Label7", QStringLiteral("Kapcsolódás a Vistu-hoz")},
        {"OKlabel", QStringLiteral("Vistu kapcsolódás sikeres.")},
        {"hibalabel", QStringLiteral("Vistu kapcsolódás sikertelen!")},
        {"BitBtn1", QStringLiteral("Kilép")},
        {"BitBtn2", QStringLiteral("Vissza")},
        {"BitBtn4", QStringLiteral("Befejez")},
        {"Deutsch1", QStringLiteral("Deutsch")},
    };
    for (const auto &t : texts) {
        // Each component's section name is the form name joined to the component name and encoded
        // the way the template stores it.
        const QString section = encodeSection(QStringLiteral("FirstWizardForm") + QLatin1String(t.component));
        EXPECT_EQ(ini.readString(section, u"Text", QStringLiteral("missing")), t.text) << t.component;
    }
    // The English file names the wizard's "Tovább": the template holds what the window showed.
    EXPECT_EQ(ini.readString(encodeSection(QStringLiteral("FirstWizardFormBitBtn3")), u"Text", QString()),
              QStringLiteral("Next"));
    // The language button's tooltip is stored under Hint rather than Text.
    EXPECT_EQ(ini.readString(encodeSection(QStringLiteral("FirstWizardFormnyelvbtn")), u"Hint", QString()),
              QStringLiteral("Nyelv kiválasztása"));
}
