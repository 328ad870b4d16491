// The preferences' recorder search through the link opener's Bluetooth
// search: the recorders found by name, the chosen one kept, and the next
// connection opening the simulated recorder at that recorder's address.
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/preferencesdialog.h"
#include "recorder/bluetoothapi.h"
#include "tests/mainwin/e2e/recsimprogram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace sirmon;

namespace {

// Stands in for the Bluetooth layer. Every inquiry returns the prepared device list and is
// counted, and device picking yields 0.
class FakeBluetooth : public BluetoothApi
{
public:
    std::vector<BtDeviceInfo> seen;
    // Counts the searches, so a test can check how many times the dialog searched.
    int inquiries = 0;
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override
    {
        ++inquiries;
        return seen;
    }
    std::uint64_t pickDevice() override { return 0; }
};

// Collects a combo box's item texts in order, so a whole list can be compared with one
// expectation.
QStringList items(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

class PreferencesSearchTest : public ::testing::Test, protected mainwintest::RecsimProgram
{
protected:
    void SetUp() override
    {
        start(QStringLiteral("prefsearch"), "GDTDir=/\r\nGDTName=VST1\r\n");
        ASSERT_FALSE(HasFatalFailure());
        // No recorder remembered: the next connection chooses by name.
        ASSERT_TRUE(IniFile(prog + QStringLiteral("ekg_2.ini")).writeString(u"Main", u"BTaddr", "000000000000"));
        form = std::make_unique<MainWindow>(QStringList{});
        ASSERT_TRUE(form->databaseOpened());
        // The window keeps a pointer to bt. bt is declared before form, so it is destroyed after
        // it, and TearDown resets form even earlier.
        form->device().setBluetoothApi(&bt);
        // recsim listens at C's address.
        bt.seen = {{QStringLiteral("Vistu 123"), 0x111111111111ull},
                   {QStringLiteral("Phone"), 0x222222222222ull},
                   {QStringLiteral("Vistu 456"), 0xAB8967452301ull}};
    }
    void TearDown() override
    {
        // The window goes first because stop() closes the link, recsim and the database, which it
        // may still use.
        form.reset();
        stop();
    }
    // Each later showPreferences runs the dialog through these actions.
    void onDialog(std::function<void(PreferencesDialog &)> actions)
    {
        form->preferencesSeams.run = [actions](PreferencesDialog &d) {
            // The zero-delay timer runs the actions only once exec's event loop has started, so
            // done() calls made by the clicks can end exec.
            QTimer::singleShot(0, &d, [&d, actions] {
                actions(d);
                // A dialog the actions left open would block exec forever, so it is cancelled and
                // the test fails.
                if (d.isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    d.done(DialogResult::Cancel);
                }
            });
            return d.exec();
        };
    }

    FakeBluetooth bt;
    std::unique_ptr<MainWindow> form;
};

} // namespace

TEST_F(PreferencesSearchTest, ChosenRecorderIsTheOneTheLinkOpens)
{
    ASSERT_TRUE(PreferredVistu.isEmpty());
    onDialog([&](PreferencesDialog &d) {
        // Only the Bluetooth and Win8 pair enables the search button. Infrared with Win8 and
        // Bluetooth with XP both leave it disabled.
        d.infraredButton->setChecked(true);
        d.bluetoothWin8Button->setChecked(true);
        EXPECT_FALSE(d.preferredRecorderButton->isEnabled());
        d.bluetoothButton->setChecked(true);
        d.bluetoothXpButton->setChecked(true);
        EXPECT_FALSE(d.preferredRecorderButton->isEnabled());
        EXPECT_FALSE(d.preferredRecorderCombo->isEnabled());
        d.bluetoothWin8Button->setChecked(true);
        ASSERT_TRUE(d.preferredRecorderButton->isEnabled());
        d.preferredRecorderButton->click();
        // The search keeps only names starting with "Vistu" and puts an empty entry first. "Phone"
        // is left out, so index 2 is "Vistu 456".
        EXPECT_EQ(items(d.preferredRecorderCombo), (QStringList{"", "Vistu 123", "Vistu 456"}));
        EXPECT_TRUE(d.preferredRecorderCombo->isEnabled());
        EXPECT_TRUE(d.preferredRecorderButton->isEnabled());
        d.preferredRecorderCombo->setCurrentIndex(2);
        d.bluetoothAutoSearchCheck->setChecked(true);
        d.okButton->click();
    });
    form->showPreferences();
    // One inquiry was made, by the single click on the search button.
    EXPECT_EQ(bt.inquiries, 1);
    EXPECT_EQ(PreferredVistu, "Vistu 456");
    EXPECT_EQ(BTMode, 1);
    EXPECT_TRUE(UseBluetooth);

    // The next connection takes C among the two recorders and asks it.
    EXPECT_TRUE(form->connectDevice());
    // recsim reports the command it received, which shows the link reached the recorder at
    // 0xAB8967452301.
    EXPECT_EQ(rec->cmd("received"), "ok AT.ST");

    // A remembered name missing from the search is offered and chosen.
    PreferredVistu = QStringLiteral("Vistu 999");
    onDialog([&](PreferencesDialog &d) {
        // Before any search, the combo holds just the remembered name.
        EXPECT_EQ(items(d.preferredRecorderCombo), QStringList{"Vistu 999"});
        d.preferredRecorderButton->click();
        // The remembered name is missing from the results, so it is appended and stays selected.
        EXPECT_EQ(items(d.preferredRecorderCombo), (QStringList{"", "Vistu 123", "Vistu 456", "Vistu 999"}));
        EXPECT_EQ(d.preferredRecorderCombo->currentText(), "Vistu 999");
        // WinXP: no automatic choice, the name stays.
        d.bluetoothXpButton->setChecked(true);
        EXPECT_FALSE(d.preferredRecorderButton->isEnabled());
        d.okButton->click();
    });
    form->showPreferences();
    // BTMode follows the button: 0 for XP, and 1 for Win8 as checked earlier.
    EXPECT_EQ(BTMode, 0);
    EXPECT_EQ(PreferredVistu, "Vistu 999");
}
