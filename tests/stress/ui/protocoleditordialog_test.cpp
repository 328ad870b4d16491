// The protocol editor and the start dialog on a test's own settings file.
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/texttables.h"
#include "stress/ui/protocoleditordialog.h"
#include "tests/support/programdir.h"
#include "tests/support/testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <deque>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// An unreadable file gives empty bytes; the tests compare these before and after a step to prove
// nothing was written.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Each test gets a fresh program directory, and a dialog handler that records every message text
// and answers from the answers queue in order.
class ProtocolEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::useProgramDir(testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/'));
        setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r.text);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            // With no queued answer the first button's result is returned, so unexpected dialogs
            // do not block.
            return firstButtonResult(r.buttons);
        });
    }
    // Clearing the handler keeps the lambda, which captures this, from outliving the fixture.
    void TearDown() override { setDialogHandler({}); }

    // Only the name and start load change; every other field keeps what the form already holds.
    void save(ProtocolEditorDialog &f, const QString &name, const QString &start)
    {
        f.nameEdit->setText(name);
        f.startLoadEdit->setText(start);
        f.saveProtocol();
    }
    QStringList listed(ProtocolEditorDialog &f)
    {
        QStringList out;
        for (int i = 0; i < f.protocolBox->count(); ++i)
            out << f.protocolBox->itemText(i);
        return out;
    }

    // Message texts in the order they were shown.
    std::vector<QString> dialogs;
    // Results handed to the next dialogs, front first.
    std::deque<int> answers;
};

} // namespace

TEST_F(ProtocolEditorTest, StoresOverwritesAndDeletesPrograms)
{
    ProtocolEditorDialog f;
    f.bpEveryMinutesRadio->setChecked(true);
    f.bpMinutesSpin->setValue(3);
    f.stPointBox->setCurrentIndex(4);
    // The three distinct names append sections ErgoPrg1 to ErgoPrg3, so ErgoPrgNum becomes 3.
    save(f, QStringLiteral(" A "), QStringLiteral("10"));
    EXPECT_EQ(f.nameEdit->text(), QStringLiteral("A"));   // trimmed back into its field
    save(f, QStringLiteral("B"), QStringLiteral("20"));
    // C is the only program saved with continuous increase, which shows later as LoadContInc 1
    // after C moves.
    f.continuousCheck->setChecked(true);
    save(f, QStringLiteral("C"), QStringLiteral("30"));
    const QString ini = settingsFilePath();
    EXPECT_EQ(IniFile(ini).readInteger(u"Main", u"ErgoPrgNum", 0), 3);
    // The keys in their order, numbers written back as integers.
    EXPECT_EQ(IniFile(ini).sectionKeys(u"ErgoPrg3"),
              (QStringList{"Name", "Ergometer", "LoadStart", "LoadMax", "LoadIncrement", "LoadHandIncrement",
                           "LoadInterval", "LoadContInc", "RecreW", "RecreInterval", "STPOS", "BP"}));
    EXPECT_EQ(IniFile(ini).readString(u"ErgoPrg1", u"BP", QString()), QStringLiteral("3"));
    EXPECT_EQ(IniFile(ini).readString(u"ErgoPrg1", u"STPOS", QString()), QStringLiteral("4"));
    // New names raise no dialog.
    EXPECT_TRUE(dialogs.empty());

    // An existing name asks 178; Yes overwrites and keeps N.
    answers = {DialogResult::Yes};
    // B already lives in ErgoPrg2, so the overwrite question is asked and the count stays 3.
    save(f, QStringLiteral("B"), QStringLiteral("25"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], MessageTable[MessageId::ProgramExistsOverwrite]);
    EXPECT_EQ(IniFile(ini).readInteger(u"Main", u"ErgoPrgNum", 0), 3);
    EXPECT_EQ(IniFile(ini).readString(u"ErgoPrg2", u"LoadStart", QString()), QStringLiteral("25"));
    // No changes nothing.
    answers = {DialogResult::No};
    const QByteArray before = readAll(ini);
    save(f, QStringLiteral("B"), QStringLiteral("99"));
    EXPECT_EQ(readAll(ini), before);

    // Delete B: C moves into section 2, section 3 goes.
    f.protocolBox->setCurrentIndex(1);
    answers = {DialogResult::Yes};
    f.deleteProtocol();
    const IniFile after(ini);
    EXPECT_EQ(after.readInteger(u"Main", u"ErgoPrgNum", 0), 2);
    EXPECT_EQ(after.readString(u"ErgoPrg2", u"Name", QString()), QStringLiteral("C"));
    EXPECT_EQ(after.readString(u"ErgoPrg2", u"LoadStart", QString()), QStringLiteral("30"));
    EXPECT_EQ(after.readString(u"ErgoPrg2", u"LoadContInc", QString()), QStringLiteral("1"));
    EXPECT_FALSE(after.sectionExists(u"ErgoPrg3"));
    EXPECT_EQ(listed(f), (QStringList{"A", "C"}));
    EXPECT_EQ(f.store().findProgramSection(QStringLiteral("C")), QStringLiteral("ErgoPrg2"));
    EXPECT_EQ(f.store().findProgramSection(QStringLiteral("c")), QString());   // case counts

    // An empty name: 177, nothing written.
    dialogs.clear();
    const QByteArray kept = readAll(ini);
    // A name of spaces trims to empty.
    save(f, QStringLiteral("  "), QStringLiteral("10"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], MessageTable[MessageId::ProgramNameRequired]);
    EXPECT_EQ(readAll(ini), kept);
}

TEST_F(ProtocolEditorTest, ChosenProgramLoadsWithDefaultsForMissingKeys)
{
    {
        IniFile ini(settingsFilePath());
        ini.writeInteger(u"Main", u"ErgoPrgNum", 2);
        ini.writeString(u"ErgoPrg1", u"Name", QStringLiteral("Full"));
        // Full gives BP -1 and STPOS 0, while Bare has only a name and a start load, so its other
        // fields show the defaults checked below.
        ini.writeString(u"ErgoPrg1", u"BP", QStringLiteral("-1"));
        ini.writeString(u"ErgoPrg1", u"STPOS", QStringLiteral("0"));
        ini.writeString(u"ErgoPrg2", u"Name", QStringLiteral("Bare"));
        ini.writeString(u"ErgoPrg2", u"LoadStart", QStringLiteral("40"));
        // SetTerh Prg picks Bare as the program shown when the dialog opens.
        ini.writeString(u"SetTerh", u"Prg", QStringLiteral("Bare"));
    }
    ProtocolEditorDialog f;
    EXPECT_EQ(listed(f), (QStringList{"Full", "Bare"}));
    EXPECT_EQ(f.protocolBox->currentText(), QStringLiteral("Bare"));
    EXPECT_EQ(f.startLoadEdit->text(), QStringLiteral("40"));
    EXPECT_EQ(f.stPointBox->currentText(), QStringLiteral("ST60"));
    EXPECT_EQ(f.stageIntervalEdit->text(), QStringLiteral("600"));
    EXPECT_EQ(f.recoveryLoadEdit->text(), QStringLiteral("25"));
    EXPECT_EQ(f.recoveryIntervalEdit->text(), QStringLiteral("60"));
    EXPECT_EQ(f.maxLoadEdit->text(), QString());
    EXPECT_TRUE(f.noBpRadio->isChecked());

    // Full's STPOS 0 shows as ST40 and BP -1 as a reading every stage.
    f.protocolBox->setCurrentIndex(0);
    f.loadChosenProtocol();
    EXPECT_EQ(f.stPointBox->currentText(), QStringLiteral("ST40"));
    EXPECT_TRUE(f.bpEveryStageRadio->isChecked());

    // A name missing from the file leaves the fields as they are.
    f.protocolBox->addItem(QStringLiteral("Gone"));
    f.protocolBox->setCurrentIndex(2);
    f.loadChosenProtocol();
    // Gone exists only in the box, so the name field still holds Full from the previous load.
    EXPECT_EQ(f.nameEdit->text(), QStringLiteral("Full"));

    // The close keeps the choice and the place.
    f.protocolBox->setCurrentIndex(1);
    // Closing writes the chosen program and the window width into SetTerh.
    f.reject();
    EXPECT_EQ(IniFile(settingsFilePath()).readString(u"SetTerh", u"Prg", QString()), QStringLiteral("Bare"));
    EXPECT_TRUE(IniFile(settingsFilePath()).valueExists(u"SetTerh", u"Width"));
}

TEST_F(ProtocolEditorTest, OkChecksKeepTheDialogOpen)
{
    struct Case
    {
        const char *name;
        bool perStageBp;
        const char *interval, *start, *max, *target;
        std::optional<MessageId> message;   // None: accepted; none at all: a field error
    };
    // The 1200 start uses a maximum of 0 so that only the start load's own range can fail.
    const Case cases[] = {
        {"per-stage readings need 60 s stages", true, "45", "25", "100", "150", MessageId::BloodPressureIntervalMin60s},
        {"no maximum passes any start", false, "180", "100", "0", "150", MessageId::None},
        {"maximum below the start", false, "180", "100", "50", "150", MessageId::MaxLoadBelowStart},
        {"interval not a number", false, "abc", "25", "100", "150", MessageId::IntervalNotPositive},
        {"no target heart rate", false, "180", "25", "100", "0", MessageId::TargetHeartRateRequired},
        {"negative target heart rate", false, "180", "25", "100", "-150", MessageId::TargetHeartRateRequired},
        {"start load not a whole number", false, "180", "2x", "100", "150", std::nullopt},
        {"start load beyond the ergometer", false, "180", "1200", "0", "150", std::nullopt},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        // A fresh dialog per case keeps fields from carrying over from the case before.
        ProtocolEditorDialog f;
        f.bpEveryStageRadio->setChecked(c.perStageBp);
        f.stageIntervalEdit->setText(QString::fromLatin1(c.interval));
        f.startLoadEdit->setText(QString::fromLatin1(c.start));
        f.maxLoadEdit->setText(QString::fromLatin1(c.max));
        f.targetHrEdit->setText(QString::fromLatin1(c.target));
        // The dialog is shown so that isVisible can tell whether confirm closed it.
        f.show();
        f.confirm();
        if (c.message == MessageId::None) {
            EXPECT_TRUE(dialogs.empty()) << c.name;
            EXPECT_EQ(f.result(), QDialog::Accepted) << c.name;
            EXPECT_FALSE(f.isVisible()) << c.name;
            continue;
        }
        EXPECT_TRUE(f.isVisible()) << c.name;
        ASSERT_EQ(dialogs.size(), 1u) << c.name;
        if (c.message)
            EXPECT_EQ(dialogs[0], MessageTable[*c.message]) << c.name;
        else
            EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Kezdő terhelés (W)"))) << c.name;
        // A case that failed leaves its dialog open, so it is closed here.
        f.reject();
    }
}

TEST_F(ProtocolEditorTest, BadFieldWritesNothingOnSave)
{
    ProtocolEditorDialog f;
    f.nameEdit->setText(QStringLiteral("A"));
    f.saveProtocol();
    const QByteArray before = readAll(settingsFilePath());
    // After one good save each bad start load, even under a new name, gives one message naming the
    // 0 to 999 range and leaves the file byte for byte the same.
    for (const char *bad : {"2x", "1200", "-1"}) {
        dialogs.clear();
        f.nameEdit->setText(QStringLiteral("New"));
        f.startLoadEdit->setText(QString::fromLatin1(bad));
        f.saveProtocol();
        ASSERT_EQ(dialogs.size(), 1u) << bad;
        EXPECT_TRUE(dialogs[0].contains(QStringLiteral("0 és 999"))) << bad;
        EXPECT_EQ(readAll(settingsFilePath()), before) << bad;
    }
}

TEST_F(ProtocolEditorTest, FilledProgramTakesTheConfirmedFields)
{
    ProtocolEditorDialog f;
    // A 50-character name is cut to 40 in the program.
    f.nameEdit->setText(QString(50, QLatin1Char('x')));
    f.startLoadEdit->setText(QStringLiteral("50"));
    f.maxLoadEdit->setText(QStringLiteral("0"));
    f.loadStepEdit->setText(QStringLiteral("25"));
    f.manualStepEdit->setText(QStringLiteral("5"));
    f.stageIntervalEdit->setText(QStringLiteral("180"));
    f.targetHrEdit->setText(QStringLiteral("146"));
    f.stPointBox->setCurrentIndex(3);
    f.bpEveryMinutesRadio->setChecked(true);
    f.bpMinutesSpin->setValue(2);
    ErgoProgram p;
    f.fillProgram(p);
    EXPECT_EQ(p.name.size(), 40);
    EXPECT_EQ(p.loadStart, 50);
    EXPECT_EQ(p.stageInterval, 180);
    // The stage interval of 180 fills loadInterval as well as stageInterval.
    EXPECT_EQ(p.loadInterval, 180);
    EXPECT_EQ(p.targetHr, 146);
    // ST index 3 is stored as 30.
    EXPECT_EQ(p.stPoint, 30);
    EXPECT_EQ(p.bloodPressureEvery, 2);
}

TEST_F(ProtocolEditorTest, StartDialogSetsTheStPointAtOnce)
{
    std::vector<int> seen;
    // The callback fires as soon as the choice changes: ST80 gives 35, with no confirm.
    StressStartDialog d(25, [&](int stpos) { seen.push_back(stpos); });
    EXPECT_EQ(d.stPointBox->currentText(), QStringLiteral("ST60"));
    d.stPointBox->setCurrentIndex(d.stPointBox->findText(QStringLiteral("ST80")));
    EXPECT_EQ(seen, std::vector<int>{35});
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Terhelés indítása"));
}

// A title bar shortens a title wider than itself: the dialog, as shown, is
// at least as wide as its title in a bold face plus the bar's icon and
// three buttons, as built and with a longer title a language file sets.
TEST_F(ProtocolEditorTest, StartDialogIsAsWideAsItsTitle)
{
    // The title as built, then a longer one set on the dialog.
    for (const QString &title : {QString(), QStringLiteral("Start of the exercise stress test with the ST point")}) {
        SCOPED_TRACE(title.toStdString());
        StressStartDialog d(25, {});
        if (!title.isEmpty())
            d.setWindowTitle(title);
        d.show();
        QFont bold = d.font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        // Each of the icon and three buttons takes a square of the font height plus 4: at height
        // 16 the title needs 80 pixels more.
        const int needed = fm.horizontalAdvance(d.windowTitle()) + 4 * (fm.height() + 4);
        EXPECT_GE(d.width(), needed) << d.windowTitle().toStdString();
        EXPECT_GE(d.minimumWidth(), needed);
        d.close();
    }
}

TEST_F(ProtocolEditorTest, BloodPressureNoticeStaysOnTopAndFreesItself)
{
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    // QPointer becomes null when the dialog is deleted.
    QPointer<BloodPressureProgressDialog> n = new BloodPressureProgressDialog(&main, &main);
    EXPECT_FALSE(n->isModal());
    EXPECT_TRUE(n->windowFlags() & Qt::WindowStaysOnTopHint);
    // The notice is centred on the widget given as its parent.
    EXPECT_EQ(n->geometry().center(), main.geometry().center());
    n->show();
    n->close();
    // Running the deferred deletes lets the null check below show that closing the notice deleted
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(n.isNull());
}
