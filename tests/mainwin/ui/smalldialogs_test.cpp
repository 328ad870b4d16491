/*
 * Google Test cases for the program's small dialogs, run against the Hungarian texts. Each test
 * gets an empty program folder, so ini files written there before a dialog is built decide its
 * phrases and window position. The fixture swaps in a message handler that records each request
 * and answers Ok, so no message box ever blocks. It also swaps in a language hook that records the
 * object name of each window handed to it, and TearDown puts both previous handlers back. The
 * helpers read the diagnosis lists back as texts or statement numbers and build the expected
 * number runs.
 */
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "mainwin/ui/aboutdialog.h"
#include "mainwin/ui/diagnosisdialog.h"
#include "mainwin/ui/patientchooserdialog.h"
#include "mainwin/ui/commenteditordialog.h"
#include "mainwin/ui/familydialog.h"
#include "mainwin/ui/measurementsourcedialog.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "mainwin/ui/stepanimation.h"
#include "core/ui/captionbevel.h"
#include "core/ui/versionview.h"
#include "core/versioninfo.h"
#include "core/settingsfile.h"
#include "core/windowpos.h"
#include "core/textutil.h"
#include "tests/support/accentink.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace sirmon;

namespace {

// Writes an ini file in the code page that codePageForFile picks for that path; being void, the
// helper can use ASSERT_TRUE, which returns only from the helper when the file cannot be opened.
void writeIni(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encodeText(text, codePageForFile(path)));
}

// A program folder of its own, a recorder of dialogs and of language hooks.
class SmallDialogs : public ::testing::Test
{
protected:
    // Runs before every test, so the globals it sets and the handlers it swaps are fresh for each
    // case.
    void SetUp() override
    {
        // The trailing slash lets the tests append bare file names such as "ekg_2.ini".
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        LanguageIndex = 1;   // magyar.ini
        // Called before each test, since the diagnosis test overwrites entries of RhythmTexts and
        // RepolTexts.
        resetTextTables();
        // Each request is stored for later checks and answered with Ok at once; the previous
        // handler is kept so TearDown can restore it.
        m_oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return int(DialogResult::Ok);
        });
        // The hook records only the object name, which the first test compares with the names it
        // collects from the dialogs.
        m_oldHook = setLanguageHook([this](QWidget *w) { shown.push_back(w->objectName()); });
    }
    void TearDown() override
    {
        setDialogHandler(std::move(m_oldDialogs));
        setLanguageHook(std::move(m_oldHook));
    }

    // Message requests in the order they were made; a test that loops over cases clears it per
    // case.
    std::vector<DialogRequest> dialogs;
    // Object names of windows passed to the language hook, one entry per hook call.
    QStringList shown;

private:
    DialogHandler m_oldDialogs;
    LanguageHook m_oldHook;
};

QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// The diagnosis lists keep each statement's table number under Qt::UserRole, so this returns the
// numbers in row order.
QList<int> numbers(const QListWidget *list)
{
    QList<int> out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->data(Qt::UserRole).toInt());
    return out;
}

QList<int> range(int from, int to, std::initializer_list<int> without = {})
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        if (std::find(without.begin(), without.end(), i) == without.end())
            out.append(i);
    return out;
}

} // namespace

// Each dialog must be exposed, carry its Hungarian caption, and hide after done(Cancel); the order
// of object names collected here must match the order of hook calls.
TEST_F(SmallDialogs, EveryDialogShowsOffscreenWithItsCaptionAndAppliesTheLanguage)
{
    std::vector<std::pair<std::unique_ptr<SmallDialog>, QString>> all;
    all.emplace_back(std::make_unique<CommentEditorDialog>(), QStringLiteral("Vélemény szerkesztése"));
    all.emplace_back(std::make_unique<DiagnosisDialog>(), QStringLiteral("Diagnózis ellenőrzése"));
    all.emplace_back(std::make_unique<PatientChooserDialog>(new QStandardItemModel(0, 3)),
                     QStringLiteral("Válasszon pácienst"));
    all.emplace_back(std::make_unique<RecorderStatusDialog>(), QStringLiteral("VISTU státusz"));
    all.emplace_back(std::make_unique<ProgressDialog>(), QStringLiteral("Letöltés folyamatban"));
    all.emplace_back(std::make_unique<SmallProgressDialog>(), QStringLiteral("Letöltés folyamatban"));
    all.emplace_back(std::make_unique<FamilyDialog>(), QStringLiteral("Figyelmeztetés"));
    all.emplace_back(std::make_unique<MeasurementSourceDialog>(), QStringLiteral("Válasszon..."));
    all.emplace_back(std::make_unique<AboutDialog>(nullptr), QStringLiteral("Névjegy"));
    QStringList names;
    for (auto &[dialog, caption] : all) {
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << caption.toStdString();
        EXPECT_EQ(dialog->windowTitle(), caption);
        names.append(dialog->objectName());
        dialog->done(DialogResult::Cancel);
        EXPECT_FALSE(dialog->isVisible());
    }
    // Each window is handed to the language once per showing.
    EXPECT_EQ(shown, names);
    // Showing an already closed dialog again calls the hook once more, so the hook runs per
    // showing and not per construction.
    all.front().first->show();
    EXPECT_EQ(shown.size(), names.size() + 1);
}

// Checks the starting state and the result each button gives for the status, family, source and
// progress dialogs.
TEST_F(SmallDialogs, ControlsAndResults)
{
    RecorderStatusDialog status;
    for (QLabel *l : {status.firstUserModeLabel, status.firstUserCountLabel, status.secondUserModeLabel,
                      status.secondUserCountLabel})
        EXPECT_EQ(l->text(), QStringLiteral("?"));
    EXPECT_EQ(status.firstUserGroup->caption(), QStringLiteral("Első felhasználó"));
    EXPECT_EQ(status.secondUserGroup->caption(), QStringLiteral("Második felhasználó"));
    EXPECT_TRUE(status.rawStatusEdit->isReadOnly());
    status.show();
    status.exitButton->click();
    EXPECT_EQ(status.result(), DialogResult::Ok);

    FamilyDialog family;
    EXPECT_EQ(family.questionLabel->text(), QStringLiteral("Vistu nem üres! Folytatja?"));
    // The second user button has no named result; the test expects the plain value 5 from it.
    const std::pair<QPushButton *, int> answers[] = {
        {family.noButton, DialogResult::No}, {family.yesButton, DialogResult::Yes}, {family.secondUserButton, 5}};
    for (const auto &[button, result] : answers) {
        // The same dialog is shown again before each click, so each result overwrites the previous
        // one.
        family.show();
        button->click();
        EXPECT_EQ(family.result(), result) << button->text().toStdString();
    }
    EXPECT_EQ(family.secondUserButton->text(), QStringLiteral("2. felhasználó"));
    family.show();
    family.reject();   // the frame's close button
    EXPECT_EQ(family.result(), DialogResult::Cancel);

    MeasurementSourceDialog source;
    EXPECT_EQ(source.sourceGroup->title(), QStringLiteral("Felvétel forrása"));
    EXPECT_TRUE(source.newRecordingButton->isChecked());
    // itemIndex follows the checked radio button: 0 for a new recording, which is the default, and
    // 1 for a stored one.
    EXPECT_EQ(source.itemIndex(), 0);
    source.storedRecordingButton->setChecked(true);
    EXPECT_EQ(source.itemIndex(), 1);
    source.show();
    source.okButton->click();
    EXPECT_EQ(source.result(), DialogResult::Ok);

    ProgressDialog progress;
    SmallProgressDialog small;
    EXPECT_EQ(progress.findChildren<QProgressBar *>().size(), 2);
    EXPECT_EQ(small.findChildren<QProgressBar *>().size(), 1);
    EXPECT_EQ(small.currentBar->objectName(), QStringLiteral("CurrentPb"));
    // The animation runs only while the window is shown; waiting up to 2000 ms for frame 2 shows
    // it advances on its own.
    EXPECT_FALSE(progress.animation->running());
    progress.show();
    EXPECT_TRUE(progress.animation->running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress.animation->frame() == 2; }, 2000));
    progress.hide();
    EXPECT_FALSE(progress.animation->running());
}

// The busy window of a web request says in full what is under way, whatever
// it said before: each text sizes the window anew, a shorter one as well.
TEST_F(SmallDialogs, BusyWindowFitsEachTextItShows)
{
    // A visible 800×600 window to be the parent for each busy window.
    QWidget main;
    main.resize(800, 600);
    main.show();
    // Builds a new dialog for each text, so its size has no earlier text behind it and serves as
    // the reference size.
    const auto sizeOfAFreshWindow = [&](const QString &text) {
        UploadProgressDialog fresh;
        fresh.start(&main, text);
        const QSize size = fresh.size();
        fresh.finish();
        return size;
    };
    UploadProgressDialog busy;
    // As a server measurement shows them: the lookup, the registration, the
    // archive upload, then a lookup again.
    for (const QString text : {QStringLiteral("Keresés a szerveren..."), QStringLiteral("Páciens felvétele a szerveren..."),
                               QStringLiteral("Feltöltés..."), QStringLiteral("Keresés a szerveren...")}) {
        SCOPED_TRACE(text.toStdString());
        busy.start(&main, text);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&busy));
        const QLabel &label = *busy.textLabel;
        EXPECT_EQ(label.text(), text);
        // The label must be at least as wide as the text's advance in its own font, so nothing is
        // cut off.
        EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(text));
        EXPECT_TRUE(busy.rect().contains(label.geometry()));
        EXPECT_TRUE(busy.rect().contains(busy.cancelButton->geometry()));
        // Equal to a fresh window of the same text, which rules out a size left over from a longer
        // earlier text.
        EXPECT_EQ(busy.size(), sizeOfAFreshWindow(text)) << "as large as its text needs, no larger";
        busy.finish();
    }
}

TEST_F(SmallDialogs, AboutBoxClosesOnAnyClickAndNotWhileEditing)
{
    // The version is set only while the dialog is built, and cleared right after; the later check
    // still sees it, so the text is taken at construction.
    ProgramVersionInfo version;
    version.major = 2, version.minor = 1, version.release = 0, version.build = 37;
    setProgramVersionInfo(version);
    AboutDialog about(nullptr);
    setProgramVersionInfo(std::nullopt);
    EXPECT_EQ(about.productNameLabel->text(), QStringLiteral("VISTU Kezelőprogram"));
    // Note the two spaces after the colon; the four parts come from major, minor, release and
    // build in that order.
    EXPECT_EQ(about.versionView->text(), QStringLiteral("Verzió:  2.1.0.37"));
    // A click on the panel, the version view or the animation each closes the box with Ok; it is
    // shown again before each click.
    for (QWidget *w : std::initializer_list<QWidget *>{about.panel, about.versionView, about.animation}) {
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(w, Qt::LeftButton);
        EXPECT_FALSE(about.isVisible()) << w->objectName().toStdString();
        EXPECT_EQ(about.result(), DialogResult::Ok);
    }

    // The menu item: nothing while a patient is edited, else a modal box.
    const qsizetype before = shown.size();
    // With the second argument true (a patient being edited) no box is built, so the hook count
    // stays the same and the call returns false.
    EXPECT_FALSE(showAboutBox(nullptr, true));
    EXPECT_EQ(shown.size(), before);
    // A zero timer fires only once the modal loop of showAboutBox is running, so it finds the box
    // as the active modal widget and closes it by a click.
    QTimer::singleShot(0, [] {
        if (auto *box = qobject_cast<AboutDialog *>(QApplication::activeModalWidget()))
            box->closeByClick();
    });
    EXPECT_TRUE(showAboutBox(nullptr, false));
    EXPECT_EQ(shown.size(), before + 1);
}

TEST_F(SmallDialogs, DiagnosisListsSkipBlankStatements)
{
    // Checks which table entries the three pages list and that entries made blank or added later
    // are handled.
    DiagnosisDialog form;
    ASSERT_EQ(form.pages->count(), 3);
    EXPECT_EQ(form.pages->tabText(0), QStringLiteral("Ritmus"));
    EXPECT_EQ(form.pages->tabText(1), QStringLiteral("Depolarizáció"));
    EXPECT_EQ(form.pages->tabText(2), QStringLiteral("Repolarizáció"));
    // The tables are indexed from 1: the first row shows RhythmTexts[1].
    EXPECT_EQ(numbers(form.rhythmList), range(1, 38));
    EXPECT_EQ(numbers(form.depolList), range(1, 45, {22, 23}));
    EXPECT_EQ(numbers(form.repolList), range(1, 37));
    EXPECT_EQ(form.rhythmList->item(0)->text(), RhythmTexts[1]);
    // Row 21 is the 22nd row; with 22 and 23 skipped, it holds statement 24.
    EXPECT_EQ(form.depolList->item(21)->text(), DepolTexts[24]);

    // Texts replaced by a language file: blanks are skipped wherever they are.
    RhythmTexts[5] = QStringLiteral("  ");
    // A filled entry past 37 is listed after the rest, while index 49 lies beyond what the list
    // reads and never appears.
    RepolTexts[40] = QStringLiteral("LANGUAGE FILE STATEMENT");
    RepolTexts[49] = QStringLiteral("NEVER LISTED");
    DiagnosisDialog translated;
    EXPECT_EQ(numbers(translated.rhythmList), range(1, 38, {5}));
    EXPECT_EQ(numbers(translated.repolList), range(1, 37) << 40);
    EXPECT_FALSE(texts(translated.repolList).contains(QStringLiteral("NEVER LISTED")));
}

TEST_F(SmallDialogs, DiagnosisListsKeepTheAccentsOfCapitals)
{
    DiagnosisDialog form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QListWidget *list = form.rhythmList;
    // One screenshot of the list viewport is taken before the loop and serves for both statements.
    const QImage shot = list->viewport()->grab().toImage();
    // Statements 8 and 13 are used because their capitals carry accents, as the next assertion
    // requires.
    for (int number : {8, 13}) {
        const QString text = RhythmTexts[size_t(number)];
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(text.contains(QStringLiteral("ÉS")) || text.contains(QStringLiteral("TÖBB")));
        QListWidgetItem *item = list->item(number - 1);
        ASSERT_EQ(item->text(), text);
        // inkOf gets the text and its accent-free form; the test needs a positive accentRows count
        // and that the ink lies within the item's drawn rectangle, so accents above capitals are
        // not clipped.
        const testenv::TextInk ink =
            testenv::inkOf(list->font(), text, translateChars(text, AccentedLetters, PlainLetters));
        EXPECT_GT(ink.accentRows, 0);
        EXPECT_TRUE(testenv::inkInside(shot, list->visualItemRect(item), ink));
    }
}

// Each case checks some statements, sets the two required flags and presses OK. The form either
// closes with Ok and no message, or shows one error and opens the first page still missing a
// statement.
TEST_F(SmallDialogs, DiagnosisOkNeedsTheRequiredGroups)
{
    struct Case
    {
        const char *what;
        QList<int> rhythm, depol, repol;
        bool depolRequired, repolRequired;
        int page;   // -1: closes with OK
    };
    // The rows show the order of the checks: rhythm is needed even when nothing else is required,
    // then depolarisation if required, then repolarisation if required.
    const Case cases[] = {
        {"nothing checked", {}, {}, {}, false, false, DiagnosisDialog::RhythmPage},
        {"nothing checked, rhythm first", {}, {}, {}, true, true, DiagnosisDialog::RhythmPage},
        {"rhythm only, depolarisation required", {1}, {}, {}, true, false, DiagnosisDialog::DepolPage},
        {"rhythm only, repolarisation required", {1}, {}, {}, false, true, DiagnosisDialog::RepolPage},
        {"depolarisation missing before repolarisation", {1}, {}, {}, true, true, DiagnosisDialog::DepolPage},
        {"repolarisation still missing", {1}, {2}, {}, true, true, DiagnosisDialog::RepolPage},
        {"rhythm only, nothing else required", {2}, {}, {}, false, false, -1},
        {"all satisfied", {2, 19}, {17}, {3}, true, true, -1},
    };
    for (const Case &c : cases) {
        // Cleared per case so each case counts only its own error message.
        dialogs.clear();
        DiagnosisDialog form;
        form.depolRequired = c.depolRequired;
        form.repolRequired = c.repolRequired;
        for (int n : c.rhythm)
            DiagnosisDialog::setStatementChecked(form.rhythmList, n, true);
        for (int n : c.depol)
            DiagnosisDialog::setStatementChecked(form.depolList, n, true);
        for (int n : c.repol)
            DiagnosisDialog::setStatementChecked(form.repolList, n, true);
        // Starting on the last page makes a jump to the rhythm or depolarisation page visible; in
        // the cases that expect the repolarisation page the form stays where it started.
        form.pages->setCurrentIndex(DiagnosisDialog::RepolPage);
        form.show();
        form.okButton->click();
        if (c.page < 0) {
            EXPECT_TRUE(dialogs.empty()) << c.what;
            EXPECT_FALSE(form.isVisible()) << c.what;
            EXPECT_EQ(form.result(), DialogResult::Ok) << c.what;
            // checkedStatements returns the checked rhythm numbers in list order, e.g. {2, 19} for
            // the last case.
            EXPECT_EQ(DiagnosisDialog::checkedStatements(form.rhythmList), c.rhythm) << c.what;
        } else {
            ASSERT_EQ(dialogs.size(), 1u) << c.what;
            EXPECT_EQ(dialogs[0].text, QStringLiteral("Jelöljön ki diagnózist!")) << c.what;
            EXPECT_EQ(dialogs[0].type, DialogType::Error) << c.what;
            EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok)) << c.what;
            EXPECT_TRUE(form.isVisible()) << c.what;
            EXPECT_EQ(form.pages->currentIndex(), c.page) << c.what;
        }
    }
    DiagnosisDialog cancelled;
    cancelled.show();
    cancelled.cancelButton->click();
    EXPECT_EQ(cancelled.result(), DialogResult::Cancel);
}

TEST_F(SmallDialogs, PatientChooserShowsNamesAndMothersOnly)
{
    // Column 0 holds the patient code, 1 the name, 2 the mother's name; the last row has an empty
    // mother.
    auto *model = new QStandardItemModel(0, 3);
    const std::tuple<int, const char *, const char *> rows[] = {
        {12, "Teszt Egy", "Anya Egy"}, {7, "Teszt Kettő", "Anya Kettő"}, {30, "Zárt Zoltán", ""}};
    for (const auto &[code, name, mother] : rows)
        model->appendRow({new QStandardItem(QString::number(code)), new QStandardItem(QString::fromUtf8(name)),
                          new QStandardItem(QString::fromUtf8(mother))});
    PatientChooserDialog form(model);
    // The form becomes the model's QObject parent, so the model is deleted with the form.
    model->setParent(&form);
    QTableView *grid = form.patientGrid;
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_FALSE(grid->isColumnHidden(1));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Páciens neve"));
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Anyja neve"));
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);

    // The first patient is current at first; the chosen row gives code and name.
    EXPECT_EQ(form.selectedCode(), 12);
    grid->selectRow(1);
    EXPECT_EQ(form.selectedCode(), 7);
    EXPECT_EQ(form.selectedName(), QStringLiteral("Teszt Kettő"));
    form.show();
    form.okButton->click();
    EXPECT_EQ(form.result(), DialogResult::Ok);
    form.show();
    form.cancelButton->click();
    EXPECT_EQ(form.result(), DialogResult::Cancel);

    // Declared before the dialog, so on the stack it is destroyed after the dialog that shows it.
    QStandardItemModel empty(0, 3);
    PatientChooserDialog none(&empty);
    // With no rows at all, the code is 0 and the name is an empty string.
    EXPECT_EQ(none.selectedCode(), 0);
    EXPECT_EQ(none.selectedName(), QString());
}

TEST_F(SmallDialogs, CommentEditorPhraseMenu)
{
    // Two phrases: one with an ampersand, and one with the <$CRS$> marker that sets where the
    // caret lands after insertion.
    writeIni(ProgramDir + QStringLiteral("ekg_2.ini"),
             QStringLiteral("[Comment]\r\nN=2\r\nComment1=\"a & b\"\r\nComment2=\"ritmus <$CRS$>, szabályos\"\r\n"));
    CommentEditorDialog form;
    const QList<QAction *> items = form.phraseMenu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("a && b"));   // shown as "a & b", no mnemonic
    EXPECT_EQ(items[0]->data().toString(), QStringLiteral("a & b"));
    EXPECT_EQ(form.phrasesButton->text(), QStringLiteral("Vélemények"));
    EXPECT_EQ(form.phrasesButton->menu(), form.phraseMenu);

    form.show();
    // The middle line "x, " is where the first phrase goes, at its end.
    form.commentEdit->setPlainText(QStringLiteral("Első sor.\nx, \nharmadik"));
    QTextCursor c(form.commentEdit->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    form.commentEdit->setTextCursor(c);
    // "x, " is 3 characters and "a & b " adds 6, so the caret ends at 9 in the same block, after
    // the added space.
    items[0]->trigger();
    EXPECT_EQ(form.commentEdit->toPlainText(), QStringLiteral("Első sor.\nx, a & b \nharmadik"));
    EXPECT_EQ(form.commentEdit->textCursor().blockNumber(), 1);
    EXPECT_EQ(form.commentEdit->textCursor().positionInBlock(), 9);

    // At the start of the next line: a capital, the caret where the marker was.
    c = QTextCursor(form.commentEdit->document()->findBlockByNumber(2));
    form.commentEdit->setTextCursor(c);
    // Inserted at the start of "harmadik", the phrase gets a capital first letter and loses its
    // marker, and no line break is added.
    items[1]->trigger();
    EXPECT_EQ(form.commentEdit->document()->findBlockByNumber(2).text(),
              QStringLiteral("Ritmus , szabályosharmadik"));
    // "Ritmus " is 7 characters, so position 7 is where <$CRS$> stood.
    EXPECT_EQ(form.commentEdit->textCursor().positionInBlock(), 7);
    EXPECT_EQ(form.commentEdit->document()->blockCount(), 3);
}

TEST_F(SmallDialogs, CommentEditorPrefersTheLanguageFile)
{
    // Both files hold phrases; since LanguageIndex points at magyar.ini, the language file's
    // phrases must win.
    writeIni(ProgramDir + QStringLiteral("ekg_2.ini"), QStringLiteral("[Comment]\r\nN=1\r\nComment1=settings\r\n"));
    writeIni(ProgramDir + QStringLiteral("magyar.ini"),
             QStringLiteral("[Comment]\r\nN=2\r\nComment1=\"első\"\r\nComment2=\"második\"\r\n"));
    CommentEditorDialog fromLanguage;
    ASSERT_EQ(fromLanguage.phraseMenu->actions().size(), 2);
    EXPECT_EQ(fromLanguage.phraseMenu->actions()[0]->data().toString(), QStringLiteral("első"));

    // N=0 in the language file gives an empty menu even though Comment1 is present and the
    // settings file has a phrase, so a count of zero does not fall back.
    writeIni(ProgramDir + QStringLiteral("magyar.ini"), QStringLiteral("[Comment]\r\nN=0\r\nComment1=x\r\n"));
    CommentEditorDialog emptyMenu;
    EXPECT_TRUE(emptyMenu.phraseMenu->actions().isEmpty());

    // Only when the language file is gone does the menu come from the settings file.
    QFile::remove(ProgramDir + QStringLiteral("magyar.ini"));
    CommentEditorDialog fromSettings;
    ASSERT_EQ(fromSettings.phraseMenu->actions().size(), 1);
    EXPECT_EQ(fromSettings.phraseMenu->actions()[0]->data().toString(), QStringLiteral("settings"));
}

TEST_F(SmallDialogs, PositionsComeFromTheirSections)
{
    // Top becomes y and Left x; CHDG stores a width of 0.
    writeIni(ProgramDir + QStringLiteral("ekg_2.ini"),
             QStringLiteral("[EReal]\r\nTop=40\r\nLeft=50\r\nHeight=300\r\nWidth=500\r\n"
                            "[CHDG]\r\nTop=60\r\nLeft=70\r\nHeight=350\r\nWidth=0\r\n"));
    CommentEditorDialog comment;
    EXPECT_EQ(comment.positionSection(), QStringLiteral("EReal"));
    EXPECT_EQ(comment.pos(), QPoint(50, 40));
    EXPECT_EQ(comment.size(), QSize(500, 300));
    DiagnosisDialog diag;
    EXPECT_EQ(diag.positionSection(), QStringLiteral("CHDG"));
    EXPECT_EQ(diag.pos(), QPoint(70, 60));
    // A stored width of nothing keeps the design size.
    EXPECT_EQ(diag.size(), QSize(520, 420));
}

TEST_F(SmallDialogs, PositionsRoundTrip)
{
    // An EReal section exists before the loop, so that pass shows stored values being overwritten,
    // while CHDG starts with no section.
    ASSERT_TRUE(writeWindowPos(u"EReal", {1, 2, 3, 4}));
    for (const QString &section : {QStringLiteral("EReal"), QStringLiteral("CHDG")}) {
        std::unique_ptr<SmallDialog> first;
        if (section == QLatin1String("EReal"))
            first = std::make_unique<CommentEditorDialog>();
        else
            first = std::make_unique<DiagnosisDialog>();
        first->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
        first->move(33, 44);
        first->resize(610, 410);
        // The position is read back after the move rather than assumed to be (33, 44), since the
        // platform may place the window elsewhere.
        const QPoint at = first->pos();
        // Closing with done(Ok) writes the geometry, which the settings file then holds under the
        // dialog's section.
        first->done(DialogResult::Ok);
        const IniFile ini(settingsFilePath());
        EXPECT_EQ(ini.readInteger(section, u"Width", 0), 610) << section.toStdString();
        EXPECT_EQ(ini.readInteger(section, u"Height", 0), 410) << section.toStdString();
        std::unique_ptr<SmallDialog> second;
        if (section == QLatin1String("EReal"))
            second = std::make_unique<CommentEditorDialog>();
        else
            second = std::make_unique<DiagnosisDialog>();
        // A new dialog of the same kind opens at the saved position and size.
        EXPECT_EQ(second->pos(), at) << section.toStdString();
        EXPECT_EQ(second->size(), QSize(610, 410)) << section.toStdString();
    }
}
