// The preferences dialog on the real main window and a fresh database: what
// opening shows, what confirming refuses, what copying back changes (and what
// cancelling leaves alone), the comment phrases' file, the first run, the
// administrator page and the link reset of the preferences button.
#include "mainwindowfixture.h"

#include "core/advdbcode.h"
#include "core/inifile.h"
#include "core/languagerules.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/textutil.h"
#include "core/ui/floatspinedit.h"
#include "mainwin/commentphrases.h"
#include "mainwin/ui/commenteditordialog.h"
#include "mainwin/ui/languageflags.h"
#include "mainwin/ui/languagetemplate.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "mainwin/ui/preferencesdialog.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QFormLayout>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace sirmon;

namespace {

// Reads a whole file for byte-for-byte comparisons. A file that cannot be opened yields the marker
// "<missing>" rather than an empty array, so a missing file and an empty one never compare equal.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every global the dialog edits, and the main window's own fields it sets.
QStringList settingsSnapshot(const MainWindow &f)
{
    QStringList s;
    // The integers come first, then the booleans as 0 or 1, then the strings. The order is fixed,
    // so two snapshots are equal only when every value matches position by position, including the
    // window's answer mode and report printer name.
    for (int v : {BgColor, ScaleColor, DrawColor, RefColor, TextColor, POBgColor, POScaleColor, PODrawColor,
                  POTextColor, PORefColor, LineWidth, PDFBgColor, PDFScaleColor, PDFDrawColor, PDFTextColor,
                  PDFRefColor, TypeSwitch, PaperSpeed, KidLen, RecordLength, PrinterIndex, ErgoType, ErgoPort,
                  ErgoId, BTMode, RPatInt, LanguageIndex, f.m_gdtAnswerMode})
        s << QString::number(v);
    for (bool v : {ScaleDotted, Dot1mm, Ln5mm, PrintLandscape, AutoPowerOff, ShowSeverity, Joker2Page,
                   ShowDiagnoses, UpdateEnabled, Joker, Gong, GDT_Diag, GDT_Param, GDT_Opinion, ServerMode,
                   UseBluetooth, BTAutoSearch, NewFW, TypeSwitchDown})
        s << QString::number(v);
    s << DoctorName << DoctorAddress << GDTDir << GDTName << DoctorEmail << ServerURL << ServerURL2
      << ServerHospital << ServerDepartment << ServerDoctor << PreferredVistu << DateFormatCode
      << f.reportPrinterName();
    return s;
}

// Adds a GDT folder under prog to the database fixture, so the GDT directory check in the dialog's
// confirmation can pass.
class PreferencesTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        // The folder exists before any test writes its path into the settings, because the
        // confirmation refuses a GDT directory that does not exist (see the first refused case
        // below).
        gdtDir = prog + QStringLiteral("gdt");
        QDir().mkpath(gdtDir);
    }

    // A settings file whose GDT keys pass the confirmation, plus `extra` lines of [Main].
    void writeValidIni(const QByteArray &extra = {})
    {
        // Lines are joined with CRLF, so `extra` must end each of its lines with CRLF too. GDTName
        // has four characters, the length the confirmation demands. Only the first-run test leaves
        // this out, and it asserts Configured is false.
        writeIni("GDTDir=" + gdtDir.toUtf8() + "\r\nGDTName=VST1\r\nConfigured=1\r\n" + extra);
    }

    // The dialog runs modally; `actions` act on it once it is up and close it.
    // A dialog left open is cancelled (and the test fails).
    void onDialog(MainWindow &f, std::function<void(PreferencesDialog &)> actions)
    {
        // Replaces the window's run seam, which gets the dialog in place of a direct exec. The
        // zero-delay shot is queued before exec() starts its loop, so `actions` run only once the
        // dialog is shown and modal.
        f.preferencesSeams.run = [actions](PreferencesDialog &d) {
            // The timer is parented to the dialog, and `d` is captured by reference, which holds
            // while exec() is still on the stack.
            QTimer::singleShot(0, &d, [&d, actions] {
                actions(d);
                // `actions` must close the dialog themselves. The fallback Cancel ends exec(), so
                // a faulty test fails instead of hanging in the modal loop.
                if (d.isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    d.done(DialogResult::Cancel);
                }
            });
            // exec()'s result goes back to the window as the seam's result, so OK and Cancel
            // follow the same path a user's click would.
            return d.exec();
        };
    }

    QString gdtDir;
};

} // namespace

// The dialog's pages, their visibility and its flags; the template knows it.
TEST_F(PreferencesTest, PagesControlsAndFlags)
{
    writeValidIni();
    TestMainWindow &f = create();
    QStringList captions;
    bool shown = false;
    // Values are recorded inside the callback and most are checked after showPreferences returns,
    // since the callback runs inside the modal loop.
    onDialog(f, [&](PreferencesDialog &d) {
        shown = d.isVisible();
        EXPECT_EQ(d.windowTitle(), "Alapbeállítások");
        QTabWidget *t = d.pages;
        // Only visible tabs are collected, so the list below is what a user can see, in tab order.
        for (int i = 0; i < t->count(); ++i)
            if (t->isTabVisible(i))
                captions << t->tabText(i);
        EXPECT_EQ(t->currentWidget(), d.colorsPage);
        EXPECT_EQ(d.okButton->text(), "  OK");
        EXPECT_EQ(d.cancelButton->text(), "Mégsem");
        // Sixteen languages. Each action carries its index times 65536 as data (the third, i=2,
        // carries 131072), plus a flag icon.
        ASSERT_EQ(d.languageMenu->actions().size(), 16);
        for (int i = 0; i < 16; ++i) {
            QAction *a = d.languageMenu->actions()[i];
            EXPECT_EQ(a->text(), languageNames()[i]);
            EXPECT_EQ(a->data().toInt(), i * 65536);
            EXPECT_FALSE(a->icon().isNull()) << i;
        }
        EXPECT_FALSE(d.ergometerIdEdit->editorEnabled());
        // The printer's and the PDF's colour lists say which colour each is.
        const QStringList names = {"Háttér", "Skála", "Görbe", "Szöveg", "Referencia"};
        const QList<QList<QComboBox *>> lists
            = {{d.printBackgroundCombo, d.printScaleCombo, d.printCurveCombo, d.printTextCombo, d.printReferenceCombo},
               {d.pdfBackgroundCombo, d.pdfScaleCombo, d.pdfCurveCombo, d.pdfTextCombo, d.pdfReferenceCombo}};
        for (const QList<QComboBox *> &group : lists)
            for (int i = 0; i < group.size(); ++i) {
                // Each colour combo must sit in a QFormLayout of its parent widget. Its caption is
                // the label that form pairs with it, so a misplaced combo fails here and its
                // objectName is shown.
                auto *form = qobject_cast<QFormLayout *>(group[i]->parentWidget()->layout());
                ASSERT_NE(form, nullptr);
                auto *label = qobject_cast<QLabel *>(form->labelForField(group[i]));
                ASSERT_NE(label, nullptr) << group[i]->objectName().toStdString() << " has no caption";
                EXPECT_EQ(label->text(), names[i]) << group[i]->objectName().toStdString();
            }
        d.cancelButton->click();
    });
    // Blocks until the dialog closes, because the run seam calls exec().
    f.showPreferences();
    EXPECT_TRUE(shown);
    // Without AdvDB no administrator page; the type, dictionary and refresh pages never show.
    EXPECT_EQ(captions, (QStringList{"Szinek", "Orvos adatai", "Nyelv", "Általános", "GDT", "Nyomtató", "E-Mail",
                                     "Ergometria", "Szerver", "Kapcsolat", "Vélemény"}));
    // The dialog's template name must be known to the template window factory.
    EXPECT_TRUE(templateWindowFactory(QStringLiteral("TPreferencesDlg")));
    // Flags exist for indices 0 to 15 and render at 16 by 11 pixels. Index 16, one past the menu,
    // gives a null icon.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(languageFlag(i).pixmap(16, 11).size(), QSize(16, 11)) << i;
    EXPECT_TRUE(languageFlag(16).isNull());
}

// Hidden pages are out of reach of Ctrl+Tab too, and the tab bar shows its
// first tab; administrator mode brings its page back.
TEST_F(PreferencesTest, HiddenPagesAreOutOfReach)
{
    // Runs twice, without and with AdvDB=1 in [Main]. Each pass writes its settings and creates a
    // fresh window.
    for (const bool adv : {false, true}) {
        SCOPED_TRACE(adv);
        writeValidIni(adv ? "AdvDB=1\r\n" : "");
        TestMainWindow &f = create();
        QList<QWidget *> reached;
        QList<QWidget *> hidden;
        QWidget *advPage = nullptr;
        int firstTabLeft = -1;
        bool allShown = true;
        onDialog(f, [&](PreferencesDialog &d) {
            QTabWidget *t = d.pages;
            // These three pages stay hidden in both modes. The administrator page joins them only
            // when adv is false.
            hidden = {d.ruvPage, d.dictionariesPage, d.typePage};
            advPage = d.advancedDbPage;
            if (!adv)
                hidden << d.advancedDbPage;
            const int first = t->indexOf(d.colorsPage);
            // Every shown tab side by side, the first at the left, also with
            // the last page chosen.
            t->setCurrentIndex(t->indexOf(d.phrasesPage));
            // Selecting the last page would scroll the tab bar if the tabs did not all fit.
            // processEvents lets the bar lay out before its rects are measured.
            QApplication::processEvents();
            // A left edge of 0 means the bar was not scrolled and the first tab sits at its start.
            firstTabLeft = t->tabBar()->tabRect(first).left();
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i))
                    allShown = allShown && t->tabBar()->rect().contains(t->tabBar()->tabRect(i));
            t->setCurrentIndex(first);
            t->setFocus();
            // Pressing Ctrl+Tab twice the tab count goes round the bar at least twice, and the
            // backward loop does the same in reverse, so every reachable page is recorded in both
            // directions.
            for (int i = 0; i < 2 * t->count(); ++i) {
                QTest::keyClick(t, Qt::Key_Tab, Qt::ControlModifier);
                reached << t->currentWidget();
            }
            for (int i = 0; i < 2 * t->count(); ++i) {
                QTest::keyClick(t, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
                reached << t->currentWidget();
            }
            d.cancelButton->click();
        });
        f.showPreferences();
        for (int i = 0; i < hidden.size(); ++i)
            EXPECT_FALSE(reached.contains(hidden[i])) << i;
        EXPECT_EQ(reached.contains(advPage), adv);
        EXPECT_EQ(firstTabLeft, 0);
        EXPECT_TRUE(allShown);
        // form is reset before the next pass calls create() again.
        form.reset();
    }
}

// The ergometer's serial device is chosen beside its type and kept in
// [ERGO] Device, which the ergometer uses from then on.
TEST_F(PreferencesTest, ErgometerDeviceIsChosenBesideItsType)
{
    writeValidIni();
    {
        // The device is written under [ERGO] before create(), so the window starts with it stored.
        IniFile ini(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(ini.writeString(u"ERGO", u"Device", QStringLiteral("/dev/ttyACM3")));
    }
    TestMainWindow &f = create();
    // The seam replaces the system's serial port scan with two fixed names.
    f.preferencesSeams.serialDevices = [] { return QStringList{"/dev/ttyUSB1", "/dev/ttyS0"}; };
    QStringList offered;
    QString shownFirst;
    bool besideType = false;
    onDialog(f, [&](PreferencesDialog &d) {
        for (int i = 0; i < d.ergometerDeviceCombo->count(); ++i)
            offered << d.ergometerDeviceCombo->itemText(i);
        shownFirst = d.ergometerDeviceCombo->currentText();
        d.pages->setCurrentWidget(d.ergometerPage);
        QApplication::processEvents();
        const QRect type = d.ergometerCombo->geometry();
        const QRect device = d.ergometerDeviceCombo->geometry();
        // "Beside" means to the right of the type combo's right edge while overlapping it
        // vertically.
        besideType = d.ergometerDeviceCombo->isVisible() && device.left() > type.right()
                     && device.top() < type.bottom() && device.bottom() > type.top();
        // The trailing space is typed on purpose; the stored and used path has it trimmed.
        d.ergometerDeviceCombo->setEditText(QStringLiteral("/dev/ttyUSB1 "));
        d.okButton->click();
    });
    f.showPreferences();
    // An empty entry comes first, then the stored device and the scanned ones in sorted order:
    // ACM3, then S0, then USB1. The stored device is offered even though the scan did not find it.
    EXPECT_EQ(offered, (QStringList{"", "/dev/ttyACM3", "/dev/ttyS0", "/dev/ttyUSB1"}));
    EXPECT_EQ(shownFirst, "/dev/ttyACM3");
    EXPECT_TRUE(besideType);
    EXPECT_EQ(IniFile(prog + QStringLiteral("ekg_2.ini")).readString(u"ERGO", u"Device", {}), "/dev/ttyUSB1");
    // The ergometer's control picks up the new path as soon as OK is pressed.
    EXPECT_EQ(f.ergo().control().devicePath, "/dev/ttyUSB1");
}

// Preferences speak of this system: the Bluetooth choices say what they do,
// and the COM port number shows only while no serial device is named.
TEST_F(PreferencesTest, LinkAndPortChoicesSpeakOfThisSystem)
{
    writeValidIni();
    {
        IniFile ini(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(ini.writeString(u"ERGO", u"Device", QStringLiteral("/dev/ttyACM3")));
    }
    TestMainWindow &f = create();
    f.preferencesSeams.serialDevices = [] { return QStringList{"/dev/ttyUSB1"}; };
    QStringList captions;
    std::vector<std::pair<QString, bool>> portShown;
    onDialog(f, [&](PreferencesDialog &d) {
        // Only the captions are read; the members' names are not what the test checks.
        for (QRadioButton *b : {d.bluetoothXpButton, d.bluetoothWin8Button})
            captions << b->text();
        d.pages->setCurrentWidget(d.ergometerPage);
        QApplication::processEvents();
        // Three states in turn: a named device, none, and another named device. The port combo and
        // its form label must both show only for the empty one.
        for (const QString &device : {QStringLiteral("/dev/ttyACM3"), QString(), QStringLiteral("/dev/ttyUSB1")}) {
            d.ergometerDeviceCombo->setEditText(device);
            // The label is found through the form layout, so a hidden label beside a visible combo
            // still counts as not shown.
            const QWidget *label = qobject_cast<QFormLayout *>(d.ergometerPortCombo->parentWidget()->layout())
                                       ->labelForField(d.ergometerPortCombo);
            portShown.emplace_back(device, d.ergometerPortCombo->isVisible() && label && label->isVisible());
        }
        d.cancelButton->click();
    });
    f.showPreferences();
    // Neither caption may contain "Win", whichever button it belongs to.
    EXPECT_EQ(captions, (QStringList{"Kézi választás", "Automatikus választás"}));
    for (const QString &c : captions)
        EXPECT_FALSE(c.contains(QStringLiteral("Win"))) << c.toStdString();
    EXPECT_EQ(portShown, (std::vector<std::pair<QString, bool>>{
                             {"/dev/ttyACM3", false}, {"", true}, {"/dev/ttyUSB1", false}}));
}

// Each refusal keeps the dialog open with its error; the valid entry closes
// it and the globals change. Cancelling after editing every page changes no
// global and no byte of the settings or language file.
TEST_F(PreferencesTest, ConfirmationRefusesAndCancelKeepsEverything)
{
    writeValidIni();
    TestMainWindow &f = create();
    struct Case
    {
        QString dir, name;
        bool server;
        QString url, error;
    };
    // The folder case uses the valid name VST1, so only the folder fails. " VST " fails like
    // VST22, while " VST2 " later passes, so the length is judged on trimmed text. The last case
    // is a blank URL with the server on.
    const Case refused[] = {
        {prog + "nincs", "VST1", false, "", "GDT Directory doesn't exists!"},
        {gdtDir, "VST", false, "", "GDT Name length must be 4 char!"},
        {gdtDir, "VST22", false, "", "GDT Name length must be 4 char!"},
        {gdtDir, " VST ", false, "", "GDT Name length must be 4 char!"},
        {gdtDir, "VST2", true, "  ", MessageTable[MessageId::ServerUrlRequired]},
    };
    onDialog(f, [&](PreferencesDialog &d) {
        for (const Case &c : refused) {
            SCOPED_TRACE(c.name.toStdString());
            // dialogs collects the message boxes shown through the fixture; clearing it counts
            // each refusal alone.
            dialogs.clear();
            d.gdtFolderEdit->setText(c.dir);
            d.gdtShortNameEdit->setText(c.name);
            d.serverCheck->setChecked(c.server);
            d.serverUrlEdit->setText(c.url);
            d.okButton->click();
            // Exactly one error box, with only an OK button, and the dialog is still visible, so
            // exec() has not returned.
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].text, c.error);
            EXPECT_EQ(dialogs[0].type, DialogType::Error);
            EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok));
            EXPECT_TRUE(d.isVisible());
        }
        dialogs.clear();
        // The folder from the last refused case and the checked server switch stay in place; only
        // the name and URL change. The name is stored untrimmed, as the check at the end shows.
        d.gdtShortNameEdit->setText(QStringLiteral(" VST2 "));
        d.serverUrlEdit->setText(QStringLiteral("http://127.0.0.1/"));
        d.doctorNameEdit->setText(QStringLiteral("Dr. Kiss"));
        d.okButton->click();
        // No box at all: the confirmation accepted and the dialog closed.
        EXPECT_TRUE(dialogs.empty());
    });
    f.showPreferences();
    EXPECT_EQ(GDTName, " VST2 ");
    EXPECT_TRUE(ServerMode);
    EXPECT_EQ(ServerURL, "http://127.0.0.1/");
    EXPECT_EQ(DoctorName, "Dr. Kiss");
    // Server mode makes the main window's server measurement button visible.
    EXPECT_TRUE(f.serverMeasurementButton->isVisibleTo(&f));

    // Cancel after every page was edited.
    const QString language = languageFileName(LanguageIndex);
    {
        // A language file holding one phrase, so cancelling can be checked against its bytes too.
        QFile lf(language);
        ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
        lf.write("[Comment]\r\nN=1\r\nComment1=\"egy\"\r\n");
    }
    const QString ini = settingsFilePath();
    const QByteArray iniBefore = fileBytes(ini), languageBefore = fileBytes(language);
    const QStringList before = settingsSnapshot(f);
    // Every colour panel click now gets the same colour without a colour dialog.
    f.preferencesSeams.chooseColor = [](int) { return std::optional<int>(0x123456); };
    onDialog(f, [&](PreferencesDialog &d) {
        for (QToolButton *p : {d.backgroundPanel, d.scalePanel, d.curvePanel, d.referencePanel, d.textPanel})
            p->click();
        for (QComboBox *c :
             {d.printBackgroundCombo, d.printScaleCombo, d.printCurveCombo, d.printTextCombo, d.printReferenceCombo,
              d.pdfBackgroundCombo, d.pdfScaleCombo, d.pdfCurveCombo, d.pdfTextCombo, d.pdfReferenceCombo,
              d.gridStyleCombo, d.paperSpeedCombo, d.ergometerCombo, d.ergometerPortCombo, d.dateFormatCombo})
            c->setCurrentIndex((c->currentIndex() + 1) % c->count());
        for (QCheckBox *c : {d.grid1mmCheck, d.grid5mmCheck, d.autoPowerOffCheck, d.showSeverityCheck,
                             d.twoPagePrintCheck, d.printDiagnosisCheck, d.softwareUpdateCheck,
                             d.storeRawOnAnalysisCheck, d.endSignalCheck, d.gdtDiagnosisCheck, d.gdtParametersCheck,
                             d.gdtOpinionCheck, d.serverCheck, d.bluetoothAutoSearchCheck, d.newFirmwareCheck})
            c->toggle();
        d.printLineWiderButton->click();
        d.landscapeButton->setChecked(!d.landscapeButton->isChecked());
        // Portrait is set to the opposite of landscape's new state, so the pair stays exclusive.
        d.portraitButton->setChecked(!d.landscapeButton->isChecked());
        d.measurementLengthButtons->button(3)->setChecked(true);
        d.gdtNeverButton->setChecked(true);
        d.bluetoothButton->setChecked(true);
        d.bluetoothWin8Button->setChecked(true);
        d.preferredRecorderCombo->addItem(QStringLiteral("Vistu 1"));
        d.ergometerIdEdit->setText(QStringLiteral("42"));
        d.patientListRefreshEdit->setText(QStringLiteral("9"));
        d.typeSwitch->click();
        for (QLineEdit *e :
             {d.doctorNameEdit, d.doctorAddressEdit, d.gdtFolderEdit, d.gdtShortNameEdit, d.emailEdit, d.serverUrlEdit,
              d.serverUrl2Edit, d.serverHospitalEdit, d.serverWardEdit, d.serverDoctorEdit})
            e->setText(e->text() + QStringLiteral("x"));
        // Choosing another language must load and write nothing until OK.
        d.languageMenu->actions()[2]->trigger();
        d.phrasesEdit->setPlainText(QStringLiteral("más"));
        d.cancelButton->click();
    });
    f.showPreferences();
    // The snapshot covers every global and the window's own fields; the two byte comparisons show
    // that Cancel wrote neither file.
    EXPECT_EQ(settingsSnapshot(f), before);
    EXPECT_EQ(fileBytes(ini), iniBefore);
    EXPECT_EQ(fileBytes(language), languageBefore);
}

// The table's exchange, one row each, and the effects on the main window;
// the close writes the new values.
TEST_F(PreferencesTest, CopyingBackSetsEveryGlobalAndItsEffects)
{
    // The [Scale] line follows the [Main] keys, so POBgColor starts with a value outside the
    // standard colour list.
    writeValidIni("[Scale]\r\nPOBgColor=123456\r\n");
    TestMainWindow &f = create();
    // The recorder's type decides whether the switch is taken.
    f.linkOpener().deviceType = 3;
    EXPECT_EQ(POBgColor, 123456);
    // An entry placed here, so the check at the end shows that OK empties the recording list.
    f.recordingList->addItem(QStringLiteral("régi"));
    // Started so the first check afterwards shows that OK stops it.
    f.gdtTimer->start();
    // The seam gets the current colour, which must not already be the new one; the colour it
    // returns becomes BgColor.
    f.preferencesSeams.chooseColor = [](int current) {
        EXPECT_NE(current, 0x00336699);
        return std::optional<int>(0x00336699);
    };
    onDialog(f, [&](PreferencesDialog &d) {
        // A colour outside the standard ones is offered as itself.
        EXPECT_EQ(PreferencesDialog::listColor(d.printBackgroundCombo), 123456);
        d.backgroundPanel->click();
        // Button 2 of the length group gives KidLen 2 and RecordLength 60000.
        d.measurementLengthButtons->button(2)->setChecked(true);
        // "5.9" becomes RPatInt 5 and a 5000 ms refresh timer, while "7.6" for the ergometer ID
        // becomes 8. The refresh value is cut off and the ID is rounded.
        d.patientListRefreshEdit->setText(QStringLiteral("5.9"));
        d.gridStyleCombo->setCurrentIndex(0);
        d.paperSpeedCombo->setCurrentIndex(1);
        // Port index 2 becomes ErgoPort 3, one above the index.
        d.ergometerPortCombo->setCurrentIndex(2);
        d.ergometerCombo->setCurrentIndex(1);
        d.ergometerIdEdit->setText(QStringLiteral("7.6"));
        for (int i = 0; i < 5; ++i)
            d.printLineWiderButton->click();
        d.printLineNarrowerButton->click();
        // Index 2 gives day-first dates with '.' as the separator; index 0, in the second round,
        // gives year-first with '-'.
        d.dateFormatCombo->setCurrentIndex(2);
        d.gdtOnlyNewButton->setChecked(true);
        d.landscapeButton->setChecked(true);
        d.endSignalCheck->setChecked(false);
        d.emailEdit->setText(QStringLiteral("orvos@example.org"));
        // With device type 3 the switch is taken: TypeSwitch becomes 1, TypeSwitchDown is set and
        // the main window's switch is checked.
        d.typeSwitch->setChecked(true);
        // Index 2's file is written after this callback is set but before the dialog opens; on OK
        // its text replaces the exit action's caption.
        d.languageMenu->actions()[2]->trigger();
        d.okButton->click();
    });
    // A language file that exists is loaded once.
    {
        QFile lf(languageFileName(2));
        ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
        // The section name goes through encodeSection, and the Text key holds the caption the exit
        // action takes.
        lf.write("[" + encodeSection(QStringLiteral("MainFormKilepes1")).toLatin1() + "]\r\nText=Beenden\r\n");
    }
    f.showPreferences();
    EXPECT_FALSE(f.gdtTimer->isActive());
    EXPECT_EQ(BgColor, 0x00336699);
    EXPECT_EQ(KidLen, 2);
    EXPECT_EQ(RecordLength, 60000);
    EXPECT_EQ(RPatInt, 5);
    EXPECT_TRUE(f.patientRefreshTimer->isActive());
    EXPECT_EQ(f.patientRefreshTimer->interval(), 5000);
    EXPECT_TRUE(ScaleDotted);
    EXPECT_EQ(PaperSpeed, 2);
    EXPECT_EQ(ErgoPort, 3);
    EXPECT_EQ(ErgoType, 1);
    EXPECT_EQ(ErgoId, 8);
    EXPECT_EQ(LineWidth, 3);
    EXPECT_EQ(f.m_gdtAnswerMode, 2);
    EXPECT_TRUE(PrintLandscape);
    EXPECT_FALSE(Gong);
    EXPECT_EQ(DoctorEmail, "orvos@example.org");
    EXPECT_EQ(TypeSwitch, 1);
    EXPECT_TRUE(TypeSwitchDown);
    EXPECT_TRUE(f.recorderTypeSwitch->isChecked());
    EXPECT_EQ(LanguageIndex, 2);
    EXPECT_EQ(SelectedLanguage, 2);
    EXPECT_EQ(f.exitAction->text(), "Beenden");
    // No printer on a test machine.
    EXPECT_EQ(PrinterIndex, -1);
    // A fixed moment checks the format the dialog chose.
    const QDateTime t(QDate(2024, 5, 1), QTime(10, 20, 30));
    EXPECT_EQ(formatDateTimeStr(t), "01.05.2024 10:20:30");
    EXPECT_EQ(DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(f.recordingList->count(), 0);

    // Back to "HU"; a refresh of 0 switches the timer off; device type 4 keeps the switch.
    f.linkOpener().deviceType = 4;
    // The second opening must show what the first OK stored: panel colour, date format, answer
    // mode and line width.
    onDialog(f, [&](PreferencesDialog &d) {
        EXPECT_EQ(PreferencesDialog::panelColor(d.backgroundPanel), 0x00336699);
        EXPECT_EQ(d.dateFormatCombo->currentIndex(), 2);
        EXPECT_TRUE(d.gdtOnlyNewButton->isChecked());
        EXPECT_EQ(d.printLineSample->height(), 3);
        d.dateFormatCombo->setCurrentIndex(0);
        d.patientListRefreshEdit->setText(QStringLiteral("0"));
        d.typeSwitch->setChecked(false);
        d.okButton->click();
    });
    f.showPreferences();
    EXPECT_EQ(formatDateTimeStr(t), "2024-05-01 10:20:30");
    EXPECT_EQ(DateSeparator, QLatin1Char('-'));
    EXPECT_EQ(RPatInt, 0);
    EXPECT_FALSE(f.patientRefreshTimer->isActive());
    EXPECT_EQ(TypeSwitch, 1);

    // The close steps write the settings file. Each value checked is from the first OK, such as
    // ERGO Port 3 and ID 8.
    f.runCloseSteps();
    const IniFile ini(settingsFilePath());
    EXPECT_EQ(ini.readInteger(u"Main", u"KidLen", -1), 2);
    EXPECT_EQ(ini.readInteger(u"ERGO", u"Port", -1), 3);
    EXPECT_EQ(ini.readInteger(u"ERGO", u"ID", -1), 8);
    EXPECT_EQ(ini.readInteger(u"Scale", u"BgColor", -1), 0x00336699);
    EXPECT_EQ(ini.readInteger(u"Main", u"Lang", -1), 2);
    EXPECT_EQ(ini.readString(u"Email", u"Email", QString()), "orvos@example.org");
}

// The phrases go back, quoted, into the file they came from: the language
// file when it exists (its other bytes kept), else the settings file; the
// comment editor offers them.
TEST_F(PreferencesTest, PhrasesGoBackToTheirFile)
{
    writeValidIni();
    TestMainWindow &f = create();
    // The lines test quoting: one contains quotes, one has leading and trailing spaces, and both
    // must come back exactly.
    const QStringList lines{QStringLiteral("a"), QStringLiteral("b \"c\""), QStringLiteral("  d  ")};
    // One OK round with only the phrases edited.
    const auto edit = [&] {
        onDialog(f, [&](PreferencesDialog &d) {
            d.phrasesEdit->setPlainText(lines.join(QLatin1Char('\n')));
            d.okButton->click();
        });
        f.showPreferences();
    };

    // No language file: the settings file.
    edit();
    {
        const IniFile ini(settingsFilePath());
        // N holds the count, 3 here.
        EXPECT_EQ(ini.readInteger(u"Comment", u"N", 0), 3);
        EXPECT_EQ(readCommentPhrases(languageFileName(LanguageIndex), settingsFilePath()), lines);
        // Inner quotes are not escaped: the value is the line wrapped in one more pair of quotes.
        EXPECT_TRUE(fileBytes(settingsFilePath()).contains("Comment2=\"b \"c\"\"\r\n"));
        EXPECT_TRUE(fileBytes(settingsFilePath()).contains("Comment3=\"  d  \"\r\n"));
    }

    // A Windows-1250 language file with another section.
    const QString language = languageFileName(LanguageIndex);
    // The head's bytes are not UTF-8 and must survive the rewrite byte for byte.
    const QByteArray head = "[TMainForm.Kilepes1]\r\nCaption=Kil\xe9p\xe9s\r\n";
    {
        QFile lf(language);
        ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
        lf.write(head + "[Comment]\r\nN=1\r\nComment1=\"r\xe9gi\"\r\n");
    }
    onDialog(f, [&](PreferencesDialog &d) {
        // The phrases now come from the language file, not from the three in the settings file.
        EXPECT_EQ(d.phrasesEdit->toPlainText(), "régi");
        d.phrasesEdit->setPlainText(lines.join(QLatin1Char('\n')));
        d.okButton->click();
    });
    f.showPreferences();
    // The whole file is compared: the other section stays first and unchanged, then [Comment] is
    // rewritten with N=3 and the three quoted lines.
    EXPECT_EQ(fileBytes(language), head + "[Comment]\r\nN=3\r\nComment1=\"a\"\r\nComment2=\"b \"c\"\"\r\n"
                                          "Comment3=\"  d  \"\r\n");
    onDialog(f, [&](PreferencesDialog &d) {
        EXPECT_EQ(d.phrasesEdit->toPlainText(), lines.join(QLatin1Char('\n')));
        d.cancelButton->click();
    });
    f.showPreferences();
    // A new comment editor reads the phrases itself; each menu action's data is one phrase.
    CommentEditorDialog editor;
    QStringList offered;
    for (QAction *a : editor.phraseMenu->actions())
        offered << a->data().toString();
    EXPECT_EQ(offered, lines);

    // A file that cannot be written: one error naming it; the rest applies.
    IniFile::setWriteFaultForTests([&](const QString &path) { return path == language; });
    dialogs.clear();
    onDialog(f, [&](PreferencesDialog &d) {
        d.phrasesEdit->setPlainText(QStringLiteral("új"));
        d.doctorNameEdit->setText(QStringLiteral("Dr. Nagy"));
        d.okButton->click();
    });
    f.showPreferences();
    IniFile::setWriteFaultForTests({});
    ASSERT_EQ(dialogs.size(), 1u);
    // The error starts with the file's path and a colon.
    EXPECT_TRUE(dialogs[0].text.startsWith(language + QStringLiteral(": "))) << dialogs[0].text.toStdString();
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_EQ(DoctorName, "Dr. Nagy");
    // The phrases are still the previous three, so the failed write left them, while the doctor's
    // name still applied.
    EXPECT_EQ(readCommentPhrases(language, settingsFilePath()), lines);
}

// The infrared route's port: the serial ports found are offered, a typed one
// is taken too; the choice serves the next open and stays in [COM] irPort.
TEST_F(PreferencesTest, InfraredPortIsChosenAndKept)
{
    writeValidIni();
    TestMainWindow &f = create();
    QStringList found;
    // The expected list is the system's own scan in its own order, so the test holds on any
    // machine.
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        found << port.systemLocation();
    onDialog(f, [&](PreferencesDialog &d) {
        QStringList offered;
        for (int i = 0; i < d.irPortCombo->count(); ++i)
            offered << d.irPortCombo->itemText(i);
        EXPECT_EQ(offered, found);
        // No port is stored yet, so the edit text starts empty rather than at the first port
        // found.
        EXPECT_TRUE(d.irPortCombo->currentText().isEmpty());
        // A name not among the found ports is accepted as typed.
        d.irPortCombo->setEditText(QStringLiteral("/dev/ttyIR7"));
        d.okButton->click();
    });
    f.showPreferences();
    // The link opener holds the new port for its next open.
    EXPECT_EQ(f.linkOpener().irPort, QStringLiteral("/dev/ttyIR7"));
    EXPECT_EQ(IniFile(settingsFilePath()).readString(u"COM", u"IrPort", {}), QStringLiteral("/dev/ttyIR7"));
    onDialog(f, [&](PreferencesDialog &d) {
        EXPECT_EQ(d.irPortCombo->currentText(), QStringLiteral("/dev/ttyIR7"));
        d.cancelButton->click();
    });
    f.showPreferences();
}

// A first start opens the dialog on its language page and marks the program
// configured; the next opening starts on the colours.
TEST_F(PreferencesTest, FirstRunOpensOnTheLanguagePage)
{
    // No writeValidIni here, so Configured starts false.
    TestMainWindow &f = create();
    ASSERT_FALSE(Configured);
    QWidget *page = nullptr;
    onDialog(f, [&](PreferencesDialog &d) {
        // pumpFor lets any page switch queued after showing take place before the page is read.
        pumpFor(50);
        page = d.pages->currentWidget() == d.languagePage ? d.languagePage : d.pages->currentWidget();
        EXPECT_EQ(page, d.languagePage);
        d.cancelButton->click();
    });
    QEvent firstRun{QEvent::Type(AppEvent::FirstRun)};
    // sendEvent is synchronous: the dialog opens through the seam and closes before it returns.
    // Configured is set even though the dialog was cancelled.
    QApplication::sendEvent(&f, &firstRun);
    EXPECT_TRUE(Configured);
    EXPECT_TRUE(ProgramStarted);
    // The next opening, through showPreferences, starts on the colours page.
    onDialog(f, [&](PreferencesDialog &d) {
        pumpFor(50);
        EXPECT_EQ(d.pages->currentWidget(), d.colorsPage);
        d.cancelButton->click();
    });
    f.showPreferences();
}

// Without [Main] AdvDBCode every code is refused and the button waits while
// the program goes on; with it the right code runs statements in their own
// write, and a failing one is told and changes nothing.
TEST_F(PreferencesTest, AdministratorPageNeedsTheStoredCode)
{
    // A patient row whose name shows whether a statement ran.
    const qint32 code = addPatient(QStringLiteral("Kiss"), QStringLiteral("Anna"));
    writeValidIni("AdvDB=1\r\n");
    TestMainWindow &f = create();
    // The seam shortens the lockout to 300 ms, while the message still speaks of 30 seconds.
    f.preferencesSeams.lockoutMs = 300;
    int ticks = 0;
    // A 20 ms timer counts event loop turns. More than three ticks during a lockout show the loop
    // kept running while the button waited.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    onDialog(f, [&](PreferencesDialog &d) {
        EXPECT_TRUE(d.pages->isTabVisible(d.pages->indexOf(d.advancedDbPage)));
        // With no stored code, a sixteen-letter code, an empty one and a one-letter one are all
        // refused alike.
        for (const char *attempt : {"ABCDEFGHIJKLMNOP", "", "x"}) {
            dialogs.clear();
            d.advancedPasswordEdit->setText(QLatin1String(attempt));
            d.advancedStatementEdit->setPlainText(QStringLiteral("update patient set name='X'"));
            d.advancedRunButton->click();
            ASSERT_EQ(dialogTexts(), QStringList{"You are not advanced user, WAIT 30sec..."});
            // The password is cleared and the run button disabled until the lockout ends.
            EXPECT_TRUE(d.advancedPasswordEdit->text().isEmpty());
            EXPECT_FALSE(d.advancedRunButton->isEnabled());
            const int before = ticks;
            EXPECT_TRUE(pumpUntil([&] { return d.advancedRunButton->isEnabled(); }, 5000));
            EXPECT_GT(ticks, before + 3);
        }
        d.cancelButton->click();
    });
    f.showPreferences();
    // The update never ran.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {code}), "Kiss");

    // The stored form of the code, as the tool writes it.
    IniFile(settingsFilePath()).writeString(u"Main", u"AdvDBCode",
                                            makeAdvancedCodeEntry(QStringLiteral("ABCDEFGHIJKLMNOP"),
                                                                  newAdvancedCodeSalt()));
    // Settings are read again so the new entry takes effect before the next opening.
    readSettingsFile({});
    f.preferencesSeams.lockoutMs = 300;
    onDialog(f, [&](PreferencesDialog &d) {
        dialogs.clear();
        // Spaces around the code are trimmed before it is checked.
        d.advancedPasswordEdit->setText(QStringLiteral(" ABCDEFGHIJKLMNOP "));
        d.advancedStatementEdit->setPlainText(QStringLiteral("update patient set name='Nagy' where code=%1").arg(code));
        d.advancedRunButton->click();
        // A statement without result rows reports "Done" as information.
        EXPECT_EQ(dialogTexts(), QStringList{"Done"});
        EXPECT_EQ(dialogs[0].type, DialogType::Information);

        d.advancedPasswordEdit->setText(QStringLiteral("ABCDEFGHIJKLMNOP"));
        d.advancedStatementEdit->setPlainText(QStringLiteral("select code,name from patient"));
        d.advancedRunButton->click();
        // A select shows each row with a comma before every field; one patient gives ",code,Nagy".
        EXPECT_EQ(d.advancedResultEdit->toPlainText(), QStringLiteral(",%1,Nagy").arg(code));

        dialogs.clear();
        d.advancedPasswordEdit->setText(QStringLiteral("ABCDEFGHIJKLMNOP"));
        d.advancedStatementEdit->setPlainText(QStringLiteral("update nincs_ilyen set name='Y'"));
        d.advancedRunButton->click();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].type, DialogType::Error);
        // The error names the missing table, in any letter case.
        EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("NINCS_ILYEN"), Qt::CaseInsensitive))
            << dialogs[0].text.toStdString();
        d.cancelButton->click();
    });
    f.showPreferences();
    // The update stays even though the dialog was then cancelled.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {code}), "Nagy");
    // The code's key is the user's: the close never writes or removes it.
    const QString entry = IniFile(settingsFilePath()).readString(u"Main", u"AdvDBCode", QString());
    f.runCloseSteps();
    EXPECT_EQ(IniFile(settingsFilePath()).readString(u"Main", u"AdvDBCode", QString()), entry);
}

// Ctrl+Alt+right button on the preferences button forgets the link's state.
TEST_F(PreferencesTest, CtrlAltRightClickResetsTheLink)
{
    writeValidIni();
    TestMainWindow &f = create();
    activate();
    // A left click opens the dialog: it goes at once.
    f.preferencesSeams.run = [](PreferencesDialog &) { return int(DialogResult::Cancel); };
    RecorderLink &link = f.linkOpener().link();
    // Sets state the reset must clear: the connected and streaming flags, three bytes of a partial
    // reply in the receive ring, and one pending command.
    const auto arm = [&] {
        link.recorderStatus.connected = 1;
        link.recorderStatus.streaming = 1;
        const std::uint8_t partial[] = {'A', 'T', '.'};
        link.receiveRing.append(partial, 3);
        link.pendingCommands.push(1);
    };
    arm();
    // Other buttons or keys do nothing.
    QTest::mouseClick(f.preferencesButton, Qt::RightButton, Qt::ControlModifier);
    QTest::mouseClick(f.preferencesButton, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::mouseClick(f.preferencesButton, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(link.recorderStatus.connected, 1);
    EXPECT_EQ(link.receiveRing.count(), 3u);
    EXPECT_TRUE(dialogs.empty());
    // Only Ctrl+Alt with the right button, and no Shift, resets.
    QTest::mouseClick(f.preferencesButton, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(link.recorderStatus.connected, 0);
    EXPECT_EQ(link.recorderStatus.streaming, 0);
    EXPECT_EQ(link.receiveRing.count(), 0u);
    EXPECT_EQ(link.pendingCommands.count(), 0);
    // The reset is reported once, in an information box.
    ASSERT_EQ(dialogTexts(), QStringList{"Bluetooth reseted"});
    EXPECT_EQ(dialogs[0].type, DialogType::Information);
}
