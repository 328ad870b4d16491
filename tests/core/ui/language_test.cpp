/*
 * Tests how LanguageTexts reads and writes per-window texts in an INI file. writeBytes puts raw
 * bytes into a file, header builds a section name in the file's shifted form, and TestWindow holds
 * one tagged control of each component class. loadTexts applies the sections whose names join the
 * window's name with a component's name. components lists the tagged objects in the order they
 * were made, and saveTexts writes their texts so that a later load restores them. The cases cover
 * which empty or blank values change a control, plain-text display, code pages chosen by file
 * name, and a save and load round trip.
 */
#include "core/ui/language.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = testenv::freshDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray header(const QByteArray &plain)
{
    // Each byte inside the brackets is raised by 2 modulo 256, so "Ab1" becomes "[Cd3]" followed
    // by CRLF; the section names in these files are stored in this shifted form.
    QByteArray out = "[";
    for (char c : plain)
        out += char((uchar(c) + 2) & 0xFF);
    return out + "]\r\n";
}

// The object name is the second part of the section name a control is looked up by, and
// setComponentClass records the class name that picks which rules apply to its texts.
template <typename W>
W *tag(W *w, const char *name, const char *cls)
{
    w->setObjectName(QLatin1String(name));
    setComponentClass(w, cls);
    return w;
}

// A window with one control of each class the program uses.
struct TestWindow
{
    QMainWindow window;
    QMenu *menu;
    QAction *item;
    QLabel *label, *rxLabel, *caption;
    QCheckBox *check;
    QRadioButton *radio;
    QToolButton *speed;
    QPushButton *button, *bitBtn;
    QGroupBox *group, *radioGroup;
    QRadioButton *groupItem;
    QComboBox *combo;
    QTabWidget *tabs;
    QWidget *sheet;
    QTableView *grid;
    // Zero rows and three columns: only the header labels matter here, since they are the grid's
    // column titles.
    QStandardItemModel model{0, 3};
    QWidget *graph;
    // A dialog owned by the window, with a Label1 of its own, so a test can show that loading
    // texts into the window does not reach into its child windows.
    QDialog *child;
    QLabel *childLabel;

    // name becomes the window's object name, the first part of each section name; every control
    // starts with a text that no test file sets, so any change shows up in the checks.
    explicit TestWindow(const char *name)
    {
        window.setObjectName(QLatin1String(name));
        window.setWindowTitle(QStringLiteral("Eredeti"));
        menu = tag(window.menuBar()->addMenu(QStringLiteral("&Fájl")), "Fajl1", "TMenuItem");
        item = tag(menu->addAction(QStringLiteral("Kilépés")), "Kilepes1", "TMenuItem");
        auto *central = new QWidget(&window);
        window.setCentralWidget(central);
        label = tag(new QLabel(QStringLiteral("Címke"), central), "Label1", "TLabel");
        label->setToolTip(QStringLiteral("címke súgó"));
        rxLabel = tag(new QLabel(QStringLiteral("Rx"), central), "RxLabel1", "TRxLabel");
        rxLabel->setToolTip(QStringLiteral("rx súgó"));
        caption = tag(new QLabel(QStringLiteral("Fejléc"), central), "RxGradientCaption1", "TRxGradientCaption");
        check = tag(new QCheckBox(QStringLiteral("Jelölő"), central), "CheckBox1", "TCheckBox");
        radio = tag(new QRadioButton(QStringLiteral("Rádió"), central), "RadioButton1", "TRadioButton");
        speed = tag(new QToolButton(central), "SpeedButton1", "TSpeedButton");
        speed->setText(QStringLiteral("F2"));
        button = tag(new QPushButton(QStringLiteral("Mégse"), central), "Button1", "TButton");
        bitBtn = tag(new QPushButton(QStringLiteral("OK"), central), "BitBtn1", "TBitBtn");
        group = tag(new QGroupBox(QStringLiteral("Csoport"), central), "GroupBox1", "TGroupBox");
        radioGroup = tag(new QGroupBox(QStringLiteral("Választás"), central), "RadioGroup1", "TRadioGroup");
        // Made without a tag, it is a plain child of the radio group and must keep its text when
        // the group's title changes.
        groupItem = new QRadioButton(QStringLiteral("Első"), radioGroup);
        combo = tag(new QComboBox(central), "RxDBComboBox1", "TRxDBComboBox");
        combo->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
        // Index 1 is chosen so a test can check that replacing the items keeps the current index.
        combo->setCurrentIndex(1);
        tabs = new QTabWidget(central);
        // The page is made without a parent and handed to the tab widget, which takes ownership of
        // it; its caption lives in the tab bar, not in the page itself.
        sheet = tag(new QWidget, "TabSheet1", "TTabSheet");
        tabs->addTab(sheet, QStringLiteral("Lap"));
        grid = tag(new QTableView(central), "DBGrid1", "TDBGrid");
        model.setHorizontalHeaderLabels({QStringLiteral("Kód"), QStringLiteral("Név"), QStringLiteral("Dátum")});
        grid->setModel(&model);
        // The graph's axis titles are kept in the dynamic properties xAxisTitle and yAxisTitle,
        // which the XText and YText keys set.
        graph = tag(new QWidget(central), "xyGraph1", "TxyGraph");
        graph->setProperty("xAxisTitle", QStringLiteral("idő"));
        graph->setProperty("yAxisTitle", QStringLiteral("mV"));
        // Has no object name and no class, so no section in a file can address it.
        new QLabel(QStringLiteral("untagged"), central);
        child = new QDialog(&window);
        childLabel = tag(new QLabel(QStringLiteral("gyerek"), child), "Label1", "TLabel");
    }
};

} // namespace

TEST(LanguageTexts, ReadRulesOverRealWidgets)
{
    // The sections name the window OffLineForm while the window below is OffLineForm_2, so
    // loadTexts must match the name with its suffix dropped. Each section tests one rule: an empty
    // Text clears a menu item and a group box title but leaves a label or a button as it was, and
    // a label's space-only Text counts as empty.
    const QString path = writeBytes(QStringLiteral("english.ini"),
        header("OffLineFormKilepes1") + "Text=\r\n"
        + header("OffLineFormFajl1") + "Text=&File\r\n"
        + header("OffLineFormLabel1") + "Text=   \r\nHint=\r\n"
        + header("OffLineFormRxLabel1") + "Text=<b>x</b>\r\nHint=\r\n"
        + header("OffLineFormButton1") + "Text=\r\nHint=<img src=x>\r\n"
        + header("OffLineFormBitBtn1") + "Text=Fine\r\n"
        + header("OffLineFormCheckBox1") + "Text=Two\\\\lines\r\n"
        + header("OffLineFormRadioGroup1") + "Text=X\r\n"
        + header("OffLineFormGroupBox1") + "Text=\r\n"
        + header("OffLineFormRxGradientCaption1") + "Text=T\r\n"
        + header("OffLineFormRxDBComboBox1") + "Items=3\r\nItem1=a\r\nItem3=c\r\n"
        + header("OffLineFormTabSheet1") + "Text=Page\r\n"
        + header("OffLineFormSpeedButton1") + "Hint=Real time\r\n"
        + header("OffLineFormDBGrid1") + "Text=ignored\r\n"
        + header("OffLineFormDBGrid11") + "Text=N\xE9v\r\n"
        + header("OffLineFormDBGrid12") + "Text=\r\n"
        + header("OffLineFormxyGraph1") + "XText=time\r\nYText=\r\n");
    TestWindow w("OffLineForm_2");
    LanguageTexts::loadTexts(&w.window, path);
    EXPECT_EQ(w.item->text(), QString());
    EXPECT_EQ(w.menu->title(), QStringLiteral("&File"));
    EXPECT_EQ(w.label->text(), QStringLiteral("Címke"));
    // An empty Hint clears a TLabel's tooltip, yet the TRxLabel keeps its own, so the class
    // decides whether an empty value counts.
    EXPECT_EQ(w.label->toolTip(), QString());
    EXPECT_EQ(w.rxLabel->toolTip(), QStringLiteral("rx súgó"));
    // Outside data is shown as written, never as markup.
    EXPECT_EQ(w.rxLabel->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(w.rxLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.button->text(), QStringLiteral("Mégse"));
    // The hint is escaped rather than dropped, so the tooltip shows the markup as literal text.
    EXPECT_FALSE(w.button->toolTip().contains(QLatin1String("<img")));
    EXPECT_TRUE(w.button->toolTip().contains(QLatin1String("&lt;img src=x&gt;")));
    EXPECT_EQ(w.bitBtn->text(), QStringLiteral("Fine"));
    // The file holds two backslashes here, and loadTexts reads them as one line break.
    EXPECT_EQ(w.check->text(), QStringLiteral("Two\nlines"));
    EXPECT_EQ(w.radioGroup->title(), QStringLiteral("X"));
    // The radio group's title changes, but its own untagged button keeps its text.
    EXPECT_EQ(w.groupItem->text(), QStringLiteral("Első"));
    EXPECT_EQ(w.group->title(), QString());
    EXPECT_EQ(w.caption->text(), QStringLiteral("T"));
    // Loading the gradient caption's text also copies it to the window title.
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("T"));
    EXPECT_EQ(w.combo->count(), 3);
    EXPECT_EQ(w.combo->itemText(0), QStringLiteral("a"));
    // Item2 is absent from the section, so the second entry is empty while the count follows
    // Items=3.
    EXPECT_EQ(w.combo->itemText(1), QString());
    EXPECT_EQ(w.combo->itemText(2), QStringLiteral("c"));
    // The current index survives the item list being replaced.
    EXPECT_EQ(w.combo->currentIndex(), 1);
    EXPECT_EQ(w.tabs->tabText(0), QStringLiteral("Page"));
    // A speed button section with only a Hint leaves the button's text alone.
    EXPECT_EQ(w.speed->text(), QStringLiteral("F2"));
    EXPECT_EQ(w.speed->toolTip(), QStringLiteral("Real time"));
    // None of the grid titles changes: the Text of DBGrid1 itself is ignored, the empty Text of
    // DBGrid12 keeps the third title, and the byte in DBGrid11 decodes to the second title the
    // grid already had.
    EXPECT_EQ(w.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Kód"));
    EXPECT_EQ(w.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Név"));
    EXPECT_EQ(w.model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Dátum"));
    EXPECT_EQ(w.graph->property("xAxisTitle").toString(), QStringLiteral("time"));
    // An empty YText keeps the old axis title.
    EXPECT_EQ(w.graph->property("yAxisTitle").toString(), QStringLiteral("mV"));
    // The window's own dialog is not its component.
    EXPECT_EQ(w.childLabel->text(), QStringLiteral("gyerek"));
}

TEST(LanguageTexts, ItemsZeroMissingFileAndOtherWindowChangeNothing)
{
    // One section belongs to another window name, and the combo section for this window gives
    // Items=0, which must leave the list as it is rather than empty it.
    const QString path = writeBytes(QStringLiteral("english.ini"),
        header("OtherLabel1") + "Text=other\r\n" + header("FormRxDBComboBox1") + "Items=0\r\nItem1=z\r\n");
    TestWindow w("Form");
    LanguageTexts::loadTexts(&w.window, path);
    // A missing file adds no sections and throws nothing, so the window keeps its texts.
    LanguageTexts::loadTexts(&w.window, path + QStringLiteral(".missing"));
    EXPECT_EQ(w.label->text(), QStringLiteral("Címke"));
    EXPECT_EQ(w.combo->count(), 2);
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Eredeti"));
}

TEST(LanguageTexts, CodePagesByFileName)
{
    // The file's base name picks the code page a single byte is read in. The last case begins with
    // a UTF-8 byte-order mark, and the loop rebuilds its body around three letters from three
    // scripts, so the mark must win over the file name.
    const struct { const char *file; QByteArray bytes; QString shown; } cases[] = {
        {"english.ini", "\xE9", QStringLiteral("é")},
        {"magyar.ini", "\xD5", QStringLiteral("Ő")},
        {"greek.ini", "\xD9", QStringLiteral("Ω")},
        {"bulgaria.ini", "\xC6", QStringLiteral("Ж")},
        {"slovene.ini", "\xEF\xBB\xBF", QString()},
    };
    for (const auto &c : cases) {
        QByteArray body = header("MainFormLabel1") + "Text=" + c.bytes + "\r\n";
        QString expected = c.shown;
        if (c.bytes.startsWith("\xEF\xBB\xBF")) {
            body = "\xEF\xBB\xBF" + header("MainFormLabel1") + "Text=\xCE\xA9\xD0\x96\xC5\x90\r\n";
            expected = QStringLiteral("ΩЖŐ");
        }
        // Each case uses a new window, so text left by an earlier case cannot satisfy the check.
        TestWindow w("MainForm");
        LanguageTexts::loadTexts(&w.window, writeBytes(QString::fromLatin1(c.file), body));
        EXPECT_EQ(w.label->text(), expected) << c.file;
    }
}

TEST(LanguageTexts, SaveThenLoadRestoresEveryText)
{
    // Named magyar.ini, the file is written and read back in the code page that name selects.
    const QString path = testenv::freshDir() + QStringLiteral("/magyar.ini");
    TestWindow original("Form");
    original.label->setText(QStringLiteral("Első\nMásodik"));
    original.button->setToolTip(QStringLiteral("<b>gomb</b>"));
    {
        IniFile ini(path);
        // Writes are gathered into a batch and committed together; the block's end destroys ini
        // before the file is loaded back.
        ini.beginBatch();
        ASSERT_TRUE(LanguageTexts::saveTexts(&original.window, ini));
        ASSERT_TRUE(ini.commitBatch());
    }
    // A window named Form_3 with altered texts loads sections saved under Form, so a saved file
    // must restore every kind of control, including the menu, a combo item, an axis title and a
    // grid title.
    TestWindow changed("Form_3");
    changed.label->setText(QStringLiteral("x"));
    changed.item->setText(QStringLiteral("x"));
    changed.menu->setTitle(QStringLiteral("x"));
    changed.combo->setItemText(0, QStringLiteral("x"));
    changed.graph->setProperty("xAxisTitle", QStringLiteral("x"));
    changed.model.setHeaderData(2, Qt::Horizontal, QStringLiteral("x"));
    LanguageTexts::loadTexts(&changed.window, path);
    EXPECT_EQ(changed.label->text(), QStringLiteral("Első\nMásodik"));
    EXPECT_EQ(changed.item->text(), QStringLiteral("Kilépés"));
    EXPECT_EQ(changed.menu->title(), QStringLiteral("&Fájl"));
    EXPECT_EQ(changed.combo->itemText(0), QStringLiteral("Férfi"));
    EXPECT_EQ(changed.graph->property("xAxisTitle").toString(), QStringLiteral("idő"));
    EXPECT_EQ(changed.model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Dátum"));
    // The title comes back as the caption's text, because loading the caption sets both of them.
    EXPECT_EQ(changed.window.windowTitle(), QStringLiteral("Fejléc"));

    // Saving the loaded copy again writes the same file.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    // The first file's bytes are kept so the second save, made without a batch, can be compared
    // byte for byte.
    const QByteArray first = f.readAll();
    f.close();
    original.window.setObjectName(QStringLiteral("Form"));
    IniFile again(path);
    ASSERT_TRUE(LanguageTexts::saveTexts(&original.window, again));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), first);
    // The tooltip is written to the file as it stands, markup included; escaping happens only when
    // a hint is shown.
    EXPECT_TRUE(first.contains("Hint=<b>gomb</b>"));
    EXPECT_FALSE(first.contains("Kilepes1\r\nHint"));
}

TEST(LanguageTexts, ComponentsComeInCreationOrder)
{
    QWidget window;
    // Pages are added to the tab widget first and a label is made last directly on the window, so
    // components must follow creation order rather than parent order or stacking.
    auto *tabs = new QTabWidget(&window);
    QStringList created;
    for (const char *name : {"First", "Second", "Third"}) {
        tabs->addTab(tag(new QWidget, name, "TTabSheet"), QLatin1String(name));
        created << QLatin1String(name);
    }
    // A label made last, though its parent comes before the pages' own.
    tag(new QLabel(&window), "Last", "TLabel");
    created << QStringLiteral("Last");
    // Showing another page raises it among its siblings.
    tabs->setCurrentIndex(2);
    // After these switches the pages stack as Third, First, Second, so a walk in child order would
    // not match the order they were created.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    QStringList walked;
    for (QObject *o : LanguageTexts::components(&window))
        walked << componentName(o);
    EXPECT_EQ(walked, created);
}
