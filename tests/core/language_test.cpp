/*
 * Tests the language-file rules: how section names are encoded, how window names map to form names
 * and how line breaks are escaped. It then covers reading and saving component texts by control
 * class, loading the program-wide tables and the help file from a language file, and the UTF-8
 * mark of a new file. Expected files are built byte by byte with header(), and the raw bytes are
 * compared. That checks key order, CRLF endings and the single-byte code page together. Tests that
 * load program sections change shared tables, so they call resetTextTables afterwards and later
 * tests see the built-in texts.
 */
#include "core/datefmt.h"
#include "core/globals.h"
#include "core/languagerules.h"
#include "core/languagesections.h"
#include "core/texttables.h"
#include "tests/support/programdir.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <vector>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Creates or replaces dir/name with exactly the given bytes and returns the full path, so a test
// can build a language file byte for byte and hand its path to IniFile.
QString writeBytes(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Returns the whole file as raw bytes with no decoding, so tests compare what was really written;
// a file that cannot be opened yields an empty array.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The section header of form + component as stored: every byte + 2.
QByteArray header(const QByteArray &plain)
{
    // The plain text is form name followed by component name; each byte is shifted by 2 modulo
    // 256, so "BA" becomes "DC" and 0xFE wraps to 0x00, and the brackets and CRLF make a full
    // header line that key lines can follow.
    QByteArray out = "[";
    for (char c : plain)
        out += char((uchar(c) + 2) & 0xFF);
    return out + "]\r\n";
}

// Only class, name, text and hint are set; every other field keeps its default, so the reading
// tests can see which fields a load touched.
ComponentTexts control(const char *cls, const char *name, const QString &text = {}, const QString &hint = {})
{
    ComponentTexts c;
    c.className = QString::fromLatin1(cls);
    c.name = QString::fromLatin1(name);
    c.text = text;
    c.hint = hint;
    return c;
}

} // namespace

TEST(LanguageRules, EscapesAndSectionNames)
{
    // encodeSection adds 2 to each character code: 'B' becomes 'D' and 'A' becomes 'C'.
    EXPECT_EQ(encodeSection(QStringLiteral("BA")), QStringLiteral("DC"));
    // 'Y', 'z', '9' and '_' become '[', '|', ';' and 'a', so an encoded name can hold characters
    // such as '[' and ';'.
    EXPECT_EQ(encodeSection(QStringLiteral("Yz9_")), QStringLiteral("[|;a"));
    // The shift wraps for this character: 0xFE plus 2 gives 0.
    EXPECT_EQ(encodeSection(QString(QChar(0xFE))), QString(QChar(0)));

    // languageFormName drops one trailing underscore-plus-digits suffix: "A_1_2" loses only "_2",
    // "Form_x" and "Form_" stay whole because no digits follow, and "_7" leaves an empty form
    // name.
    const struct { const char *window, *form; } names[] = {
        {"OffLineForm_2", "OffLineForm"}, {"A_1_2", "A_1"}, {"Form_x", "Form_x"},
        {"Form_", "Form_"}, {"MainForm", "MainForm"}, {"_7", ""},
    };
    for (const auto &n : names)
        EXPECT_EQ(languageFormName(QString::fromLatin1(n.window)), QString::fromLatin1(n.form)) << n.window;

    // Each row is the shown text, its stored form and what reading the stored form gives back;
    // "\\\\" in the C literal is two backslash characters in the file, and CRLF is stored like a
    // lone LF, so it reads back as LF only.
    const struct { const char *shown, *stored, *readBack; } texts[] = {
        {"Első\nMásodik", "Első\\\\Második", "Első\nMásodik"},
        {"a\\b", "a\\b", "a\\b"},
        {"x\r\ny", "x\\\\y", "x\ny"},
        {"", "", ""},
    };
    for (const auto &t : texts) {
        EXPECT_EQ(escapeLineBreaks(QString::fromUtf8(t.shown)), QString::fromUtf8(t.stored)) << t.shown;
        EXPECT_EQ(unescapeLineBreaks(QString::fromUtf8(t.stored)), QString::fromUtf8(t.readBack)) << t.stored;
    }
    // Three backslashes then 'b': the first pair is read as a line break and the third backslash
    // stays, giving "a", newline, "\b".
    EXPECT_EQ(unescapeLineBreaks(QStringLiteral("a\\\\\\b")), QStringLiteral("a\n\\b"));
}

TEST(LanguageRules, LabelRoundTripsThroughTheFileBytes)
{
    const QString dir = testenv::freshDir();
    {
        IniFile ini(dir + QStringLiteral("/magyar.ini"));
        ComponentTexts label = control("TLabel", "Label1", QStringLiteral("Első\nMásodik"));
        // The inner block ends this IniFile before the file's bytes are read below.
        ASSERT_TRUE(saveComponentTexts(ini, QStringLiteral("MainForm"), label));
    }
    const QByteArray bytes = readBytes(dir + QStringLiteral("/magyar.ini"));
    // Text comes before ORIGNAME, ő and á are stored as the single bytes F5 and E1 rather than
    // UTF-8, and ORIGNAME holds the plain, unencoded form and component names.
    EXPECT_EQ(bytes, header("MainFormLabel1") + "Text=Els\xF5\\\\M\xE1sodik\r\nORIGNAME=MainFormLabel1\r\n");

    // A numbered copy reads the sections, and a component whose encoded name
    // holds '[', '|' and ';' is found in its own section only.
    const QString path = writeBytes(dir, QStringLiteral("english.ini"),
        header("MainFormLabel1") + "Text=One\\\\Two\r\n"
        + header("MainFormyz9_") + "Text=lower\r\n"
        + header("MainFormYz9_") + "Text=upper\r\n"
        + header("MainFormZ") + "Text=backslash\r\n");
    const IniFile ini(path);
    ComponentTexts label = control("TLabel", "Label1", QStringLiteral("x"));
    // "MainForm_2" is a numbered window that languageFormName turns into "MainForm", so section
    // MainFormLabel1 is read and its two backslashes unescape to a line break.
    loadComponentTexts(ini, QStringLiteral("MainForm_2"), label);
    EXPECT_EQ(label.text, QStringLiteral("One\nTwo"));
    ComponentTexts odd = control("TLabel", "Yz9_", QStringLiteral("x"));
    // "Yz9_" encodes to "[|;a"; the section for lowercase "yz9_" encodes differently and is not
    // taken, and the '[' inside the encoded name does not stop the right section being found.
    loadComponentTexts(ini, QStringLiteral("MainForm"), odd);
    EXPECT_EQ(odd.text, QStringLiteral("upper"));
    ComponentTexts z = control("TLabel", "Z", QStringLiteral("x"));
    // 'Z' plus 2 is a backslash, so this section's header holds one, and the section is still
    // found.
    loadComponentTexts(ini, QStringLiteral("MainForm"), z);
    EXPECT_EQ(z.text, QStringLiteral("backslash"));
}

TEST(LanguageRules, ReadRulesByClass)
{
    const QString dir = testenv::freshDir();
    // One section per component of form "F", each built to hit one class rule; the stray line and
    // the unclosed header at the end must not stop the earlier sections being read.
    const QString path = writeBytes(dir, QStringLiteral("english.ini"),
        header("FMenu") + "Text=\r\nHint=\r\n"
        + header("FLab") + "Text=   \r\nHint=\r\n"
        + header("FRx") + "Text=\\\\\r\nHint=\r\n"
        + header("FBtn") + "Text=\r\nHint=tip\r\n"
        + header("FBit") + "Text=Go\r\n"
        + header("FGrp") + "Text=X\r\nHint=ignored\r\n"
        + header("FCombo") + "Items=3\r\nItem1=a\r\nItem3=c\r\nHint=h\r\n"
        + header("FCombo0") + "Items=0\r\nItem1=a\r\n"
        + header("FGrid0") + "Text=\r\n" + header("FGrid1") + "Text=N\xE9v\r\n"
        + header("FGraph") + "XText=Time\r\nYText=\r\nY2Text=Pressure\r\n"
        + header("FGraph2") + "Y2Text=  \r\n"
        + "garbage line\r\n[unclosed\r\n");
    const IniFile ini(path);
    // Expected fields after loading; every field starts as "keep", so an expected "keep" means the
    // load left it alone and any other value means it was read.
    const struct Case {
        const char *cls, *name;
        QString text, hint;
        QStringList items = {}, columns = {};
        QString x = {}, y = {};
    } cases[] = {
        {"TMenuItem", "Menu", QString(), QString()},
        {"TLabel", "Lab", QStringLiteral("keep"), QString()},
        {"TRxLabel", "Rx", QStringLiteral("keep"), QStringLiteral("keep")},
        {"TButton", "Btn", QStringLiteral("keep"), QStringLiteral("tip")},
        {"TBitBtn", "Bit", QStringLiteral("Go"), QStringLiteral("keep")},
        {"TRadioGroup", "Grp", QStringLiteral("X"), QStringLiteral("keep")},
        {"TRxDBComboBox", "Combo", QStringLiteral("keep"), QStringLiteral("keep"),
         {QStringLiteral("a"), QString(), QStringLiteral("c")}},
        {"TRxDBComboBox", "Combo0", QStringLiteral("keep"), QStringLiteral("keep"), {QStringLiteral("keep")}},
        {"TDBGrid", "Grid", QStringLiteral("keep"), QStringLiteral("keep"), {},
         {QStringLiteral("keep"), QStringLiteral("Név"), QStringLiteral("keep")}},
        {"TxyGraph", "Graph", QStringLiteral("keep"), QStringLiteral("keep"), {}, {},
         QStringLiteral("Time"), QStringLiteral("keep")},
        {"TLabel", "Missing", QStringLiteral("keep"), QStringLiteral("keep")},
        {"TEdit", "Lab", QStringLiteral("keep"), QStringLiteral("keep")},
    };
    // Traced rules: a menu item takes even empty Text and Hint; a label keeps its text when the
    // file's is blank, and an RxLabel keeps it when it unescapes to a bare line break; a button
    // skips empty Text but takes "tip"; a radio group and a combo take no Hint; Items=3 with Item2
    // absent gives an empty middle entry, while Items=0 changes nothing; a TEdit reads nothing
    // although section FLab exists.
    for (const Case &k : cases) {
        ComponentTexts c = control(k.cls, k.name, QStringLiteral("keep"), QStringLiteral("keep"));
        // Items and columns are pre-filled only for the cases that check them, so the list size
        // shows whether the load replaced them or kept them.
        if (!k.items.isEmpty())
            c.items = {QStringLiteral("keep")};
        if (!k.columns.isEmpty())
            c.columns = {QStringLiteral("keep"), QStringLiteral("keep"), QStringLiteral("keep")};
        // In the Graph case XText "Time" is taken while the empty YText leaves "keep".
        c.xText = c.yText = QStringLiteral("keep");
        // Grid column i is read from section "F" + name + i: Grid0 is empty and keeps column 0,
        // Grid1 sets column 1, and column 2 has no section.
        loadComponentTexts(ini, QStringLiteral("F"), c);
        EXPECT_EQ(c.text, k.text) << k.cls << ' ' << k.name;
        EXPECT_EQ(c.hint, k.hint) << k.cls << ' ' << k.name;
        if (!k.items.isEmpty()) {
            EXPECT_EQ(c.items, k.items) << k.name;
        }
        if (!k.columns.isEmpty()) {
            EXPECT_EQ(c.columns, k.columns) << k.name;
        }
        if (!k.x.isEmpty()) {
            EXPECT_EQ(c.xText, k.x);
            EXPECT_EQ(c.yText, k.y);
        }
    }
    // A second vertical axis reads its own key, under the same rule; a graph
    // without one gains none from the file.
    const struct { const char *name; std::optional<QString> before, after; } secondAxis[] = {
        {"Graph", QStringLiteral("keep"), QStringLiteral("Pressure")},
        {"Graph2", QStringLiteral("keep"), QStringLiteral("keep")},
        {"Graph", std::nullopt, std::nullopt},
    };
    // A set caption is replaced by "Pressure", the blank "  " of Graph2 leaves it, and an unset
    // one stays unset although the Graph section holds Y2Text.
    for (const auto &k : secondAxis) {
        ComponentTexts c = control("TxyGraph", k.name);
        c.y2Text = k.before;
        loadComponentTexts(ini, QStringLiteral("F"), c);
        EXPECT_EQ(c.y2Text, k.after) << k.name;
    }
}

TEST(LanguageRules, SaveWritesEachClassKeysOnce)
{
    const QString dir = testenv::freshDir();
    IniFile ini(dir + QStringLiteral("/magyar.ini"));
    // The saves run inside a batch that commitBatch ends; the file's bytes are compared only after
    // it returns true.
    ini.beginBatch();
    std::vector<ComponentTexts> controls = {
        control("TBitBtn", "OkBtn", QStringLiteral("OK"), QStringLiteral("Jóváhagyás")),
        control("TLabel", "L", QStringLiteral("a")),
        control("TRxDBComboBox", "C"),
        control("TDBGrid", "G"),
        control("TxyGraph", "X"),
        control("TxyGraph", "Y"),
        control("TEdit", "E", QStringLiteral("not written")),
        control("TButton", "P", QStringLiteral("  OK"), QStringLiteral("\"q\"")),
    };
    // The empty middle item is counted in Items=3 but gets no Item2 line.
    controls[2].items = {QStringLiteral("F"), QString(), QStringLiteral("N")};
    // Each grid column is saved in its own section named component + index: WG0 and WG1.
    controls[3].columns = {QStringLiteral("Név"), QStringLiteral("Kor")};
    controls[4].xText = QStringLiteral("s");
    controls[4].yText = QStringLiteral("mV");
    // Only Y gets a second-axis caption: X writes no Y2Text line, while Y writes its unset X and Y
    // captions as empty keys.
    controls[5].y2Text = QStringLiteral("BP");
    for (const ComponentTexts &c : controls)
        saveComponentTexts(ini, QStringLiteral("W"), c);
    ASSERT_TRUE(ini.commitBatch());
    // Sections are separated by one blank line with none after the last; the TEdit writes nothing,
    // the label writes no Hint, the combo no Text, and "  OK" and "q" in quotes each get wrapped
    // in one outer pair of quotes.
    const QByteArray expected =
        header("WOkBtn") + "Text=OK\r\nORIGNAME=WOkBtn\r\nHint=J\xF3v\xE1hagy\xE1s\r\n\r\n"
        + header("WL") + "Text=a\r\nORIGNAME=WL\r\n\r\n"
        + header("WC") + "ORIGNAME=WC\r\nItems=3\r\nItem1=F\r\nItem3=N\r\n\r\n"
        + header("WG0") + "Text=N\xE9v\r\nORIGNAME=WG0\r\n\r\n"
        + header("WG1") + "Text=Kor\r\nORIGNAME=WG1\r\n\r\n"
        + header("WX") + "XText=s\r\nYText=mV\r\nORIGNAME=WX\r\n\r\n"
        + header("WY") + "XText=\r\nYText=\r\nY2Text=BP\r\nORIGNAME=WY\r\n\r\n"
        + header("WP") + "Text=\"  OK\"\r\nORIGNAME=WP\r\nHint=\"\"q\"\"\r\n";
    EXPECT_EQ(readBytes(dir + QStringLiteral("/magyar.ini")), expected);
    // Blanks and quotes around a text survive the reader.
    ComponentTexts back = control("TButton", "P");
    loadComponentTexts(IniFile(dir + QStringLiteral("/magyar.ini")), QStringLiteral("W"), back);
    EXPECT_EQ(back.text, QStringLiteral("  OK"));
    EXPECT_EQ(back.hint, QStringLiteral("\"q\""));
}

TEST(LanguageSections, ProgramSectionsReplaceOnlyTheirKeys)
{
    const QString dir = testenv::freshDir();
    // Program files are looked up in this fresh directory, and resetDateFormats puts the day and
    // month names back to the built-in ones before the file changes them.
    testenv::useProgramDir(dir);
    resetDateFormats();
    // Built-in texts are copied before loading, to show which entries the load changed.
    const auto messages = MessageTable;
    const QString rhythm0 = RhythmTexts[0];
    const QString question1 = QuestionnaireTexts[1];
    // The message keys MessageCount+1 and 0 lie outside 1..MessageCount, and [Kerdoiv] key 0 is
    // below the first key 1 used later; none of them may change a text.
    const QString path = writeBytes(dir, QStringLiteral("magyar.ini"),
        "[Messages]\r\n131=M\xE1r fut\r\n" + QByteArray::number(MessageCount + 1) + "=no\r\n0=no\r\n[ri_diag]\r\n0=Sinus\r\n[Kerdoiv]\r\n0=no\r\n"
        "[ShortDay]\r\n1=Sun\r\n[LongMonth]\r\n3=March\r\n[RecTxt]\r\n11=x\r\n");
    QString help = QStringLiteral("unchanged");
    loadProgramSections(IniFile(path), &help);
    // Every message other than 131 keeps its built-in text, so the out-of-range keys did not land
    // in some other slot.
    for (int n = 1; n <= MessageCount; ++n) {
        if (n != 131) {
            EXPECT_EQ(MessageTable[MessageId(n)], messages[MessageId(n)]) << n;
        }
    }
    EXPECT_EQ(MessageTable[MessageId::AlreadyRunning], QStringLiteral("Már fut"));
    // The built-in rhythm text 0 must differ from "Sinus", or the check below would pass without
    // any load.
    EXPECT_NE(rhythm0, QStringLiteral("Sinus"));
    EXPECT_EQ(RhythmTexts[0], QStringLiteral("Sinus"));
    EXPECT_EQ(QuestionnaireTexts[1], question1);
    EXPECT_EQ(StopReasonTexts[11], QStringLiteral("x"));
    // ShortDay 1 and LongMonth 3 are the names "ddd" and "mmmm" give for this test day's weekday
    // and month.
    EXPECT_EQ(formatDateTime(QStringLiteral("ddd"), QDateTime(QDate(2024, 3, 3), QTime())), QStringLiteral("Sun"));
    EXPECT_EQ(formatDateTime(QStringLiteral("mmmm"), QDateTime(QDate(2024, 3, 3), QTime())), QStringLiteral("March"));
    // No help file of that name on disk: the help stays.
    EXPECT_EQ(help, QStringLiteral("unchanged"));
    // The tables are shared globals, and restoring them keeps this test's loads out of later
    // tests.
    resetTextTables();

    // Each statement table from its own section, first and last key.
    const QString tables = writeBytes(dir, QStringLiteral("english.ini"),
        "[ri_diag]\r\n0=R0\r\n39=R39\r\n40=no\r\n[qi_diag]\r\n0=Q0\r\n49=Q49\r\n[ti_diag]\r\n0=T0\r\n49=T49\r\n"
        "[Kerdoiv]\r\n1=K1\r\n96=K96\r\n[RecTxt]\r\n1=S1\r\n12=S12\r\n");
    // Each section fills its own table: ri_diag fills RhythmTexts, qi_diag DepolTexts, ti_diag
    // RepolTexts, Kerdoiv QuestionnaireTexts and RecTxt StopReasonTexts.
    loadProgramSections(IniFile(tables), &help);
    const struct { const QString *table; int key; const char *text; } read[] = {
        {RhythmTexts.data(), 0, "R0"},         {RhythmTexts.data(), 39, "R39"},
        {DepolTexts.data(), 0, "Q0"},          {DepolTexts.data(), 49, "Q49"},
        {RepolTexts.data(), 0, "T0"},          {RepolTexts.data(), 49, "T49"},
        {QuestionnaireTexts.data(), 1, "K1"},  {QuestionnaireTexts.data(), 96, "K96"},
        {StopReasonTexts.data(), 1, "S1"},     {StopReasonTexts.data(), 12, "S12"},
    };
    // table points at the array's first entry, so r.table[r.key] is that key's text.
    for (const auto &r : read)
        EXPECT_EQ(r.table[r.key], QLatin1String(r.text)) << r.text;
    resetTextTables();
}

TEST(LanguageSections, HelpFileChoice)
{
    const struct {
        QStringList files;
        int index;
        const char *expected;
        const char *helpKey;  // [HELP] HELP of the language file, when any
        const char *afterFile;
    } cases[] = {
        {{QStringLiteral("vsmed_hu.hlp"), QStringLiteral("Dezidoza.vez")}, 1, "vsmed_hu.hlp", nullptr, nullptr},
        {{QStringLiteral("vistu.hlp")}, 0, "vistu.hlp", nullptr, nullptr},
        {{QStringLiteral("vsmed_hu.hlp"), QStringLiteral("Dezidoza.vez")}, 0, "Dezidoza.vez", nullptr, nullptr},
        {{}, 1, "vistu.hlp", nullptr, nullptr},
        {{QStringLiteral("Dezidoza.vez")}, 0, "Dezidoza.vez", "missing.chm", "Dezidoza.vez"},
        {{QStringLiteral("Dezidoza.vez"), QStringLiteral("EN.chm")}, 0, "Dezidoza.vez", "en.CHM", "EN.chm"},
    };
    for (const auto &c : cases) {
        const QString dir = testenv::freshDir();
        // Each case gets its own fresh directory, so files written for earlier cases cannot be
        // found.
        testenv::useProgramDir(dir);
        for (const QString &f : c.files)
            writeBytes(dir, f, "help");
        // Traced: index 1 gives vsmed_hu.hlp when it is present and otherwise vistu.hlp, even with
        // no file at all; index 0 gives Dezidoza.vez when present and otherwise vistu.hlp.
        QString help = defaultHelpFile(c.index);
        EXPECT_EQ(help, QString::fromLatin1(c.expected)) << c.index << ' ' << c.files.join(',').toStdString();
        if (c.helpKey) {
            const QString path = writeBytes(dir, QStringLiteral("english.ini"),
                                            QByteArray("[HELP]\r\nHELP=") + c.helpKey + "\r\n");
            // A HELP value naming no file leaves help as it was; "en.CHM" matches EN.chm
            // regardless of case, and help takes the name as it is on disk.
            loadProgramSections(IniFile(path), &help);
            EXPECT_EQ(help, QString::fromLatin1(c.afterFile));
        }
    }
    // A name that climbs out of the program directory with ".." finds nothing.
    EXPECT_TRUE(findInProgramDir(QStringLiteral("../etc/passwd")).isEmpty());
}

TEST(IniFileUtf8, NewFileGetsTheMarkExistingKeepsItsCodePage)
{
    const QString dir = testenv::freshDir();
    IniFile fresh(dir + QStringLiteral("/magyar_template.ini"));
    // The file does not exist yet, so its first write starts with the UTF-8 byte order mark EF BB
    // BF and stores the text as UTF-8.
    fresh.createAsUtf8();
    ASSERT_TRUE(fresh.writeString(u"Messages", u"1", QStringLiteral("Ωμέγα")));
    EXPECT_EQ(readBytes(fresh.path()), QByteArray("\xEF\xBB\xBF[Messages]\r\n1=\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\n"));

    // An existing file without the mark keeps its single-byte code page after createAsUtf8: ű is
    // written as the one byte FB, and the new key is appended to section [a].
    const QString old = writeBytes(dir, QStringLiteral("magyar.ini"), "[a]\r\nk=\xF5\r\n");
    IniFile existing(old);
    existing.createAsUtf8();
    ASSERT_TRUE(existing.writeString(u"a", u"j", QStringLiteral("ű")));
    EXPECT_EQ(readBytes(old), QByteArray("[a]\r\nk=\xF5\r\nj=\xFB\r\n"));
}
