/*
 * Checks how language files reach the program's windows and how a language template is written
 * from them. Each test first writes the ini and language files, and only then creates the main
 * window, so the texts are picked up when it starts or when loadLanguage is called. shownText and
 * snapshot read what each tagged control shows straight from its widgets, whatever kind of control
 * it is, so texts written to a file can be compared with what appears on screen. makeRegistered
 * builds every window the template registers, and freeAll deletes the ones marked as owned. The
 * fixture's TearDown restores the global text tables, date formats and the ini write-fault hook,
 * because these tests change them.
 */
#include "mainwindowfixture.h"
#include "languagefiles.h"

#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/ui/language.h"
#include "mainwin/ui/languagetemplate.h"
#include "viewer/ui/viewerwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace sirmon;

namespace {

// What a user sees of one tagged control, read straight from the widgets.
QString shownText(QObject *o)
{
    // The order of the checks decides which text a control reports. A combo box gives all its
    // items joined by '|'. A tab sheet gives the tab text of the nearest enclosing QTabWidget, and
    // falls through to the other checks when there is none.
    const QString cls = componentClass(o);
    if (auto *combo = qobject_cast<QComboBox *>(o)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    if (cls == QLatin1String("TTabSheet")) {
        for (QObject *p = o->parent(); p; p = p->parent())
            if (auto *tabs = qobject_cast<QTabWidget *>(p))
                return tabs->tabText(tabs->indexOf(static_cast<QWidget *>(o)));
    }
    // Item views report the header of column 1, which is why the grid's marker goes into the
    // section named with a trailing "1".
    if (auto *view = qobject_cast<QAbstractItemView *>(o))
        return view->model()->headerData(1, Qt::Horizontal).toString();
    if (auto *graph = qobject_cast<QChartView *>(o))   // the time axis's title as drawn
        return graph->chart()->axes(Qt::Horizontal).value(0)->titleText();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    // The caption property is checked before the button case, so a button that carries one reports
    // the caption rather than its text.
    if (o->property("caption").isValid())  // a captioned bevel
        return o->property("caption").toString();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (auto *m = qobject_cast<QMenu *>(o))
        return m->title();
    if (auto *a = qobject_cast<QAction *>(o))
        return a->text();
    return QString();
}

// One "name=text/tooltip" entry per component, in the order `components` returns them, so two
// snapshots differ when a text, a tooltip or the order changes.
QStringList snapshot(QWidget *window)
{
    QStringList out;
    for (QObject *o : LanguageTexts::components(window)) {
        const QWidget *w = qobject_cast<QWidget *>(o);
        out << componentName(o) + QLatin1Char('=') + shownText(o) + QLatin1Char('/')
                   + (w ? w->toolTip() : QString());
    }
    return out;
}

// The registered windows, as the template makes them.
std::vector<std::pair<QString, TemplateWindow>> makeRegistered(MainWindow &main)
{
    // Entries without a factory are skipped. The windows marked as owned must later be passed to
    // freeAll.
    std::vector<std::pair<QString, TemplateWindow>> out;
    for (const TemplateEntry &e : templateWindowOrder())
        if (const TemplateFactory f = templateWindowFactory(QString::fromLatin1(e.name)))
            out.emplace_back(QString::fromLatin1(e.name), f(main));
    return out;
}

void freeAll(std::vector<std::pair<QString, TemplateWindow>> &windows)
{
    for (auto &[name, w] : windows)
        if (w.owned)
            delete w.window;
}

class LanguageTest : public MainWindowDbTest
{
protected:
    void TearDown() override
    {
        // The write fault is cleared first so that no later write fails. The text tables and date
        // formats are reset after the base teardown so the next test starts from the built-in
        // texts.
        IniFile::setWriteFaultForTests({});
        MainWindowDbTest::TearDown();
        resetTextTables();
        resetDateFormats();
    }
};

} // namespace

TEST_F(LanguageTest, ShowLoadsTheLanguageAndTheProgramSections)
{
    // Language index 0 reads english.ini. Each section is a window's object name followed by the
    // control's name, built by `header`.
    writeIni("Lang=0\r\n");
    writeBytes(prog + QStringLiteral("Dezidoza.vez"), "help");
    writeBytes(prog + QStringLiteral("english.ini"),
               "[Messages]\r\n131=Already running\r\n[HELP]\r\nHELP=missing.chm\r\n[LongMonth]\r\n3=March\r\n"
               "[UpdateRefusal]\r\n5=the program file is version %1, not the offered %2\r\n"
               + header("MainFormLabel1") + "Text=Patients \xE9\r\n"
               + header("MainFormjpciens1") + "Text=New patient\r\n"
               + header("MainFormPciensek1") + "Text=&Patients\r\n"
               + header("MainFormDelBtn") + "Hint=Delete\r\n"
               + header("MainFormdbe_sex") + "Items=2\r\nItem1=Male\r\nItem2=Female\r\n");
    // The file has no message 130, so the built-in text must survive the load.
    const QString message130 = MessageTable[MessageId::RawEcg2s];
    TestMainWindow &f = create();
    // The index is set before the combo's items are replaced, to show that loading new items keeps
    // the current choice.
    f.sexCombo->setCurrentIndex(1);
    f.show();
    EXPECT_EQ(f.patientsLabel->text(), QStringLiteral("Patients é"));
    EXPECT_EQ(f.newPatientAction->text(), QStringLiteral("New patient"));
    EXPECT_EQ(f.patientsMenu->title(), QStringLiteral("&Patients"));
    EXPECT_EQ(f.deleteButton->toolTip(), QStringLiteral("Delete"));
    // The file gives DelBtn only a hint, so its caption stays the built-in one.
    EXPECT_EQ(f.deleteButton->text(), QStringLiteral("Töröl"));
    EXPECT_EQ(f.sexCombo->itemText(0), QStringLiteral("Male"));
    EXPECT_EQ(f.sexCombo->itemText(1), QStringLiteral("Female"));
    EXPECT_EQ(f.sexCombo->currentIndex(), 1);
    EXPECT_EQ(MessageTable[MessageId::AlreadyRunning], QStringLiteral("Already running"));
    EXPECT_EQ(MessageTable[MessageId::RawEcg2s], message130);
    EXPECT_EQ(LongMonthNames[3], QStringLiteral("March"));
    // The update's refusals: the file's text, the built-in one where it has none.
    EXPECT_EQ(UpdateRefusalTable[UpdateRefusal::OtherVersion],
              QStringLiteral("the program file is version %1, not the offered %2"));
    EXPECT_EQ(UpdateRefusalTable[UpdateRefusal::NotNewer], QStringLiteral("a(z) %1 verzió nem újabb a futó %2 verziónál"));
    // The [HELP] entry names a file that does not exist, so the help file stays the one present in
    // the program folder.
    EXPECT_EQ(HelpFileName, QStringLiteral("Dezidoza.vez"));

    // Language indexes without a file change no text.
    for (int index : {16, 1, -1}) {
        f.loadLanguage(index);
        EXPECT_EQ(f.patientsLabel->text(), QStringLiteral("Patients é")) << index;
        EXPECT_EQ(MessageTable[MessageId::AlreadyRunning], QStringLiteral("Already running")) << index;
    }
}

TEST_F(LanguageTest, EveryRegisteredWindowShowsTheLanguageOfEachOfItsClasses)
{
    writeIni("Lang=0\r\n");
    TestMainWindow &f = create();
    // One marker per window and class, on the first control of that class.
    QByteArray file = "[Messages]\r\n";
    std::vector<std::pair<QString, TemplateWindow>> windows = makeRegistered(f);
    QMap<QString, QMap<QString, QString>> expected;   // window -> component -> shown text
    for (auto &[name, w] : windows) {
        ASSERT_NE(w.window, nullptr) << name.toStdString();
        QSet<QString> classes;
        for (QObject *o : LanguageTexts::components(w.window)) {
            const QString cls = componentClass(o);
            if (classes.contains(cls))
                continue;
            classes.insert(cls);
            const QString marker = QStringLiteral("M-%1-%2").arg(w.window->objectName(), cls);
            const QByteArray plain = (w.window->objectName() + componentName(o)).toLatin1();
            if (qobject_cast<QComboBox *>(o)) {
                file += header(plain) + "Items=1\r\nItem1=" + marker.toLatin1() + "\r\n";
            } else if (cls == QLatin1String("TDBGrid")) {
                file += header(plain + "1") + "Text=" + marker.toLatin1() + "\r\n";
            } else if (cls == QLatin1String("TxyGraph")) {
                file += header(plain) + "XText=" + marker.toLatin1() + "\r\n";
            } else {
                file += header(plain) + "Text=" + marker.toLatin1() + "\r\n";
            }
            expected[w.window->objectName()][componentName(o)] = marker;
        }
    }
    // The windows are freed and rebuilt after the file is written, so the new instances read the
    // markers.
    freeAll(windows);
    writeBytes(prog + QStringLiteral("english.ini"), file);

    windows = makeRegistered(f);
    // A second viewer named OffLineForm_2 is expected to show the same markers as OffLineForm.
    auto *second = new ViewerWindow(&f, &f, appDatabase);
    second->setObjectName(QStringLiteral("OffLineForm_2"));
    windows.emplace_back(QStringLiteral("second viewer"), TemplateWindow{second, true});
    expected[QStringLiteral("OffLineForm_2")] = expected[QStringLiteral("OffLineForm")];
    for (auto &[name, w] : windows) {
        w.window->show();
        pumpFor(0);
        const QString window = w.window->objectName();
        // The compression window holds no translatable control.
        EXPECT_EQ(expected.value(window).isEmpty(), window == QLatin1String("Compress")) << window.toStdString();
        for (QObject *o : LanguageTexts::components(w.window)) {
            if (expected[window].contains(componentName(o))) {
                EXPECT_EQ(shownText(o), expected[window][componentName(o)])
                    << window.toStdString() << ' ' << componentName(o).toStdString();
            }
        }
    }
    freeAll(windows);
}

TEST_F(LanguageTest, TemplateNeverTouchesALanguageFile)
{
    writeIni("Lang=0\r\n");
    const QByteArray magyar = "[Messages]\r\n1=Saj\xE1t sz\xF6veg\r\n" + header("MainFormLabel1") + "Text=Bet\xFB\r\n";
    writeBytes(prog + QStringLiteral("magyar.ini"), magyar);
    writeBytes(prog + QStringLiteral("english.ini"), header("MainFormLabel1") + "Text=Patients\r\n");
    TestMainWindow &f = create();
    f.show();
    ASSERT_EQ(f.patientsLabel->text(), QStringLiteral("Patients"));
    // Lang=0 loads english.ini, so the template is written as magyar_template.ini and holds the
    // texts as currently shown ("Patients"). magyar.ini must keep its bytes.
    f.makeLanguageButton->click();

    EXPECT_EQ(readBytes(prog + QStringLiteral("magyar.ini")), magyar);
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().text, QStringLiteral("Kesz - ready"));
    EXPECT_EQ(dialogs.back().type, DialogType::Error);
    const QString templ = prog + QStringLiteral("magyar_template.ini");
    const QByteArray bytes = readBytes(templ);
    ASSERT_FALSE(bytes.isEmpty());
    // No UTF-8 byte-order mark, since every text fits Windows-1250, unlike the Greek case further
    // down.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const IniFile ini(templ);
    EXPECT_EQ(ini.readString(encodeSection(QStringLiteral("MainFormLabel1")), u"Text", QString()),
              QStringLiteral("Patients"));
    // The windows in their order, each with its sections.
    qsizetype last = bytes.indexOf("ORIGNAME=MainForm");
    EXPECT_GE(last, 0);
    for (const TemplateEntry &e : templateWindowOrder()) {
        EXPECT_TRUE(templateWindowFactory(QString::fromLatin1(e.name))) << e.name << " is not in the template";
        if (qstrcmp(e.name, "TCompress") == 0)
            continue;   // no translatable control
        const QByteArray form = QByteArray(e.name).mid(1);
        const qsizetype at = bytes.indexOf("\r\nORIGNAME=" + form);
        EXPECT_GT(at, last) << e.name;
        last = std::max(last, at);
    }
    EXPECT_EQ(templateWindowOrder().size(), 23u);
    // Messages 1..200 come from the table in memory, not from magyar.ini's own message 1. Messages
    // 11 and 12 are written as empty keys.
    for (int n = 1; n <= 200; ++n)
        EXPECT_EQ(ini.readString(u"Messages", QString::number(n), QStringLiteral("missing")),
                  MessageTable[MessageId(n)]) << n;
    EXPECT_TRUE(bytes.contains("\r\n11=\r\n12=\r\n"));
    // The stress graphs' axis titles, for a translator to change.
    EXPECT_EQ(ini.readString(encodeSection(QStringLiteral("TerhelesFormxyGraph1")), u"XText", QString()),
              QStringLiteral("min"));
    EXPECT_EQ(ini.readString(encodeSection(QStringLiteral("TerhelesFormHR_graph")), u"YText", QString()),
              QStringLiteral("HR"));
    EXPECT_EQ(ini.readString(encodeSection(QStringLiteral("ViewErgoFormhr_terhgraph")), u"XText", QString()),
              QStringLiteral("Terhelés [W]"));
    // Texts a window holds without showing them as a caption of their own.
    const struct { const char *section, *key; QString text; } unshown[] = {
        {"TerhelesFormHR_graph", "Y2Text", QStringLiteral("BP")},
        {"ViewErgoFormEredmenyLabel", "Text", QStringLiteral("Terhelés eredménye")},
        {"AboutFormVersionView1", "Text", QStringLiteral("Verzió: ")},
    };
    for (const auto &u : unshown)
        EXPECT_EQ(ini.readString(encodeSection(QString::fromLatin1(u.section)), QString::fromLatin1(u.key), QString()),
                  u.text) << u.section;
    EXPECT_TRUE(ini.valueExists(u"RecTxt", u"1"));
    // Sections that must not appear in the template at all.
    for (const char *absent : {"[ri_diag]", "[qi_diag]", "[Kerdoiv]", "[HELP]", "[ShortMonth]", "[LongDay]"})
        EXPECT_FALSE(bytes.contains(absent)) << absent;

    // A second run replaces the template rather than adding to it.
    f.makeLanguageButton->click();
    // The same size after a second run means the file was rewritten, not appended to.
    EXPECT_EQ(readBytes(templ).size(), bytes.size());
}

TEST_F(LanguageTest, SecondAxisResultTitleAndVersionPrefixFollowTheFile)
{
    writeIni("Lang=0\r\n");
    writeBytes(prog + QStringLiteral("english.ini"),
               header("TerhelesFormHR_graph") + "Y2Text=Pressure\r\n"
               + header("ViewErgoFormEredmenyLabel") + "Text=Test result\r\n"
               + header("AboutFormVersionView1") + "Text=\"Version: \"\r\n");
    TestMainWindow &f = create();
    std::vector<std::pair<QString, TemplateWindow>> windows = makeRegistered(f);
    const auto window = [&windows](const char *name) {
        for (auto &[n, w] : windows)
            if (n == QLatin1String(name))
                return w.window;
        return static_cast<QWidget *>(nullptr);
    };
    QWidget *stress = window("TTerhelesForm");
    QWidget *review = window("TViewErgoForm");
    QWidget *about = window("TAboutForm");
    ASSERT_TRUE(stress && review && about);
    auto *hr = stress->findChild<QChartView *>(QStringLiteral("HR_graph"));
    auto *result = review->findChild<QLabel *>(QStringLiteral("EredmenyLabel"));
    auto *version = about->findChild<QLabel *>(QStringLiteral("Version"));
    ASSERT_TRUE(hr && result && version);
    const QString versionText = version->text();
    ASSERT_TRUE(versionText.startsWith(QStringLiteral("Verzió: "))) << versionText.toStdString();
    for (QWidget *w : {stress, review, about})
        w->show();
    pumpFor(0);

    // The titles as drawn: the heart rate keeps its own, the pressure takes the file's.
    const QList<QAbstractAxis *> up = hr->chart()->axes(Qt::Vertical);
    // Two vertical axes: Y2Text retitles only the second, and the heart-rate axis keeps "HR".
    ASSERT_EQ(up.size(), 2);
    EXPECT_EQ(up[0]->titleText(), QStringLiteral("HR"));
    EXPECT_EQ(up[1]->titleText(), QStringLiteral("Pressure"));
    EXPECT_EQ(result->text(), QStringLiteral("Test result"));
    // The prefix changes; the version read from the program file stays.
    EXPECT_EQ(version->text(), QStringLiteral("Version: ") + versionText.mid(QStringLiteral("Verzió: ").size()));
    freeAll(windows);
}

TEST_F(LanguageTest, TemplateKeepsEverySectionAndKeyOfTheCommittedOne)
{
    // Translators' files are made from this template: its sections and keys are the
    // controls' object names, so a change to the code must leave it byte for byte.
    writeIni("Lang=1\r\n");
    TestMainWindow &f = create();
    f.show();
    const QString path = f.writeLanguageTemplate(QString());
    const QByteArray written = readBytes(path);
    ASSERT_FALSE(written.isEmpty());
    const QString golden = testenv::sourceDir() + QStringLiteral("/tests/mainwin/ui/golden/magyar.ini");
    // On a mismatch, a copy is written to the temp folder, because the test's own folder is
    // removed when the test ends.
    if (written != readBytes(golden)) {
        // Kept for a look at what changed: the test's own folder is gone when it ends.
        const QString kept = QDir::tempPath() + QStringLiteral("/sirmon-language-template.ini");
        writeBytes(kept, written);
        ADD_FAILURE() << "the written template (kept as " << kept.toStdString() << ") differs from "
                      << golden.toStdString();
    }
}

TEST_F(LanguageTest, HungarianTemplateIsTheLiveFileAndReadsBackUnchanged)
{
    writeIni("Lang=1\r\n");
    TestMainWindow &f = create();
    f.show();
    // With Lang=1 the template is magyar.ini itself and the argument is ignored, so no separate
    // template file is made.
    const QString path = f.writeLanguageTemplate(QStringLiteral("ignored"));
    EXPECT_EQ(path, prog + QStringLiteral("magyar.ini"));
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("magyar_template.ini")));
    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.contains("Text=Kil\xE9p\xE9s"));   // Windows-1250

    std::vector<std::pair<QString, TemplateWindow>> windows = makeRegistered(f);
    windows.emplace_back(QStringLiteral("main"), TemplateWindow{&f, false});
    for (auto &[name, w] : windows) {
        // Loading the file just written must leave every control's text, tooltip and order
        // unchanged. Only TCompress has nothing to snapshot.
        const QStringList before = snapshot(w.window);
        EXPECT_EQ(before.isEmpty(), name == QLatin1String("TCompress")) << name.toStdString();
        LanguageTexts::loadTexts(w.window, path);
        EXPECT_EQ(snapshot(w.window), before) << name.toStdString();
    }
    freeAll(windows);
}

TEST_F(LanguageTest, TemplateWriteFailureLeavesNoFileAndSaysWhere)
{
    writeIni("Lang=1\r\n");
    TestMainWindow &f = create();
    const QStringList before = QDir(prog).entryList(QDir::Files | QDir::Hidden);
    // Every write to a path ending in magyar.ini fails.
    IniFile::setWriteFaultForTests([](const QString &p) { return p.endsWith(QLatin1String("magyar.ini")); });
    dialogs.clear();
    f.makeLanguageButton->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_TRUE(dialogs[0].text.contains(prog + QStringLiteral("magyar.ini")));
    EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("simulated write failure")));
    QStringList after = QDir(prog).entryList(QDir::Files | QDir::Hidden);
    // ekg_2.ini is removed from both listings, so whether it appears or not is not counted.
    after.removeAll(QStringLiteral("ekg_2.ini"));
    QStringList expected = before;
    expected.removeAll(QStringLiteral("ekg_2.ini"));
    EXPECT_EQ(after, expected);
}

TEST_F(LanguageTest, TemplateOfTextsBeyondWindows1250IsUtf8)
{
    writeIni("Lang=4\r\n");
    // Language index 4 reads greek.ini. Its text cannot be written in Windows-1250, so the
    // template is written as UTF-8 with a byte-order mark.
    writeBytes(prog + QStringLiteral("greek.ini"), header("MainFormLabel1") + "Text=\xD9\xEC\xDD\xE3\xE1\r\n");
    TestMainWindow &f = create();
    f.show();
    ASSERT_EQ(f.patientsLabel->text(), QStringLiteral("Ωμέγα"));
    const QString path = f.writeLanguageTemplate(QString());
    EXPECT_EQ(path, prog + QStringLiteral("magyar_template.ini"));
    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("Text=\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\n"));
    // Once the file is UTF-8, the built-in Hungarian texts are written in UTF-8 too.
    EXPECT_TRUE(bytes.contains("Text=Kil\xC3\xA9p\xC3\xA9s"));
    EXPECT_EQ(IniFile(path).readString(encodeSection(QStringLiteral("MainFormLabel1")), u"Text", QString()),
              QStringLiteral("Ωμέγα"));
}

TEST_F(LanguageTest, EachCodePageLandsOnTheMainWindow)
{
    writeIni("Lang=1\r\n");
    TestMainWindow &f = create();
    // Each index reads its own file in its own code page. The last file starts with a UTF-8
    // byte-order mark and mixes three scripts; its body is replaced below with the UTF-8 bytes of
    // the three letters.
    const struct { int index; const char *file; QByteArray text; QString shown; } cases[] = {
        {0, "english.ini", "\xE9", QStringLiteral("é")},
        {1, "magyar.ini", "\xD5", QStringLiteral("Ő")},
        {4, "greek.ini", "\xD9", QStringLiteral("Ω")},
        {5, "bulgaria.ini", "\xC6", QStringLiteral("Ж")},
        {7, "slovene.ini", "\xEF\xBB\xBF", QStringLiteral("ΩЖŐ")},
    };
    for (const auto &c : cases) {
        QByteArray body = header("MainFormLabel1") + "Text=" + c.text + "\r\n";
        if (c.text.startsWith("\xEF\xBB\xBF"))
            body = "\xEF\xBB\xBF" + header("MainFormLabel1") + "Text=\xCE\xA9\xD0\x96\xC5\x90\r\n";
        writeBytes(prog + QString::fromLatin1(c.file), body);
        // Every case loads into the same window, so each must replace the previous case's text.
        f.loadLanguage(c.index);
        EXPECT_EQ(f.patientsLabel->text(), c.shown) << c.file;
    }
}
