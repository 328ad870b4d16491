// The stress dialogs take the language file's texts when shown, as the
// program's other windows do (the main window's tests cover the template).
#include "core/inifile.h"
#include "core/languagerules.h"
#include "core/texttables.h"
#include "core/ui/language.h"
#include "stress/ui/protocoleditordialog.h"
#include "tests/support/programdir.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Each test gets a fresh program folder holding its own english.ini, plus a language hook that
// loads that file's texts into a widget. The tests expect those texts to appear once a dialog is
// shown, not when it is built.
class StressLanguage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testenv::freshDir();
        testenv::useProgramDir(dir + QLatin1Char('/'));
        file = dir + QStringLiteral("/english.ini");
        // setLanguageHook hands back the hook it replaces, and TearDown puts that one back. The
        // new hook captures this fixture and reads its `file`, so it must not outlive the test.
        previous = setLanguageHook([this](QWidget *w) { LanguageTexts::loadTexts(w, file); });
    }
    void TearDown() override
    {
        // The hook goes first, while `file` still exists, so no dialog shown after this test can
        // call into a destroyed fixture.
        setLanguageHook(previous);
        // Clears the program-folder variable so the next test starts without this test's temporary
        // folder.
        qunsetenv("SIRMON_PROGRAM_DIR");
    }
    // One control's text in the file.
    void put(const QString &window, const QString &control, const QString &text)
    {
        // Each call reopens the ini file and writes one key. The section is the encoded window
        // name joined to the control name, and the key is "Text". Controls never written keep
        // their built-in text.
        IniFile ini(file);
        ini.writeString(encodeSection(window + control), u"Text", text);
    }
    QString dir, file;
    LanguageHook previous;
};

} // namespace

// Each dialog shows its built-in text when built and the file's text once shown. Controls the file
// leaves out keep their built-in text.
TEST_F(StressLanguage, DialogsShowTheLanguageFilesTexts)
{
    put(QStringLiteral("BP_in_progressform"), QStringLiteral("Label1"), QStringLiteral("Blood pressure reading"));
    put(QStringLiteral("StartTerhelesForm"), QStringLiteral("StartBtn"), QStringLiteral("Start"));
    put(QStringLiteral("SetTerhForm"), QStringLiteral("rb_BP_no"), QStringLiteral("None"));
    put(QStringLiteral("SetTerhForm"), QStringLiteral("DeleteBtn"), QStringLiteral("Delete"));

    // A QPointer goes null when its object is deleted. That lets the test see that closing this
    // dialog deletes it.
    QPointer<BloodPressureProgressDialog> notice = new BloodPressureProgressDialog(nullptr);
    auto *label = notice->findChild<QLabel *>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), MessageTable[MessageId::BloodPressureInProgress]);
    notice->show();
    EXPECT_EQ(label->text(), QStringLiteral("Blood pressure reading"));
    notice->close();
    // Deferred deletions run only when posted events are processed. Without this call the closed
    // dialog would still exist and the null check would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull());

    // Before show the buttons carry the built-in texts, which differ from the English ones written
    // above.
    StressStartDialog start(25, {});
    EXPECT_EQ(start.startButton->text(), QStringLiteral("Indít"));
    start.show();
    EXPECT_EQ(start.startButton->text(), QStringLiteral("Start"));
    EXPECT_EQ(start.cancelButton->text(), QStringLiteral("Mégsem"));   // not in the file

    // The editor is given a path inside the fresh folder, so nothing outside the test's folder is
    // read.
    ProtocolEditorDialog editor(nullptr, dir + QStringLiteral("/ekg_2.ini"));
    editor.show();
    EXPECT_EQ(editor.noBpRadio->text(), QStringLiteral("None"));
    EXPECT_EQ(editor.deleteButton->text(), QStringLiteral("Delete"));
    EXPECT_EQ(editor.saveButton->text(), QStringLiteral("Tárol"));
    // Reject closes the editor without saving, so no ini file is written into the test folder.
    editor.reject();
}
