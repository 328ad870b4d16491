/*
 * Tests for placing a comment phrase into an editor line and for reading the phrase menu from INI
 * files. insertPhraseInLine takes a line, a column and a phrase, and returns the new line, the
 * caret and whether the caret moved. The <$CRS$> marker, in any letter case, sets the caret and is
 * removed from the phrase. phraseWithCaretMarker appends the marker unless one is already there.
 * readCommentPhrases takes a language file path and a settings file path. It uses the [Comment]
 * section of whichever file applies, with the count taken from N.
 */
#include "mainwin/commentphrases.h"
#include "core/inifile.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Encodes the text in the code page codePageForFile picks for that path. The test files are
// therefore laid out in the encoding the reader will expect.
QString writeIni(const QString &dir, const QString &name, const QString &text)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encodeText(text, codePageForFile(path)));
    return path;
}

} // namespace

// The rows show these rules. The first letter is capitalised at the start of a line, after a
// sentence end and its spaces, and after spaces only, but not after ", ". The caret lands where
// the first marker was, for example 10 + 3 = 13 in "0123456789ab  cd". A column past the end, such
// as 99, is treated as the end of the line. Without a marker the caret stays put and caretMoved is
// false. A marker already in the line is left alone.
TEST(insertPhraseInLine, CaretCapitalAndMarkerTable)
{
    struct Case
    {
        QString line;
        int column;
        QString phrase;
        QString expectedLine;
        int expectedCaret;
        bool moved;
    };
    const Case cases[] = {
        {"", 0, "normal <$CRS$>", "Normal ", 7, true},
        {"Text. ", 6, "ok <$CRS$>", "Text. Ok ", 9, true},
        {"Text.   ", 8, "ok <$CRS$>", "Text.   Ok ", 11, true},
        {"a, ", 3, "ok <$CRS$>", "a, ok ", 6, true},
        {"0123456789", 10, "ab <$CRS$> cd", "0123456789ab  cd", 13, true},
        {"   ", 3, "ábra <$crs$>", "   Ábra ", 8, true},
        {"x <$CRS$>", 0, "<$Crs$>a<$CRS$>b", "Abx <$CRS$>", 0, true},
        {"abc", 1, "xyz", "axyzbc", 1, false},
        {"Vége. ", 6, "xyz", "Vége. Xyz", 6, false},
        {"abc", 99, "def <$CRS$>", "abcdef ", 7, true},
        {"", 0, "", "", 0, false},
    };
    for (const Case &c : cases) {
        const PhraseInsertion r = insertPhraseInLine(c.line, c.column, c.phrase);
        EXPECT_EQ(r.line, c.expectedLine) << c.line.toStdString() << " | " << c.phrase.toStdString();
        EXPECT_EQ(r.caret, c.expectedCaret) << c.line.toStdString() << " | " << c.phrase.toStdString();
        EXPECT_EQ(r.caretMoved, c.moved) << c.line.toStdString() << " | " << c.phrase.toStdString();
    }
}

TEST(insertPhraseInLine, MenuItemsGetTheMarkerOnce)
{
    // A phrase without a marker gets " <$CRS$>" appended, so choosing it from the menu leaves the
    // caret after it. A phrase that already holds a marker, in either case, is returned unchanged.
    EXPECT_EQ(phraseWithCaretMarker(QStringLiteral("a & b")), QStringLiteral("a & b <$CRS$>"));
    EXPECT_EQ(phraseWithCaretMarker(QStringLiteral("ab <$CRS$> cd")), QStringLiteral("ab <$CRS$> cd"));
    EXPECT_EQ(phraseWithCaretMarker(QStringLiteral("ab <$crs$> cd")), QStringLiteral("ab <$crs$> cd"));
    // Chosen after "x, " the phrase keeps its small letter and its ampersand.
    const PhraseInsertion r = insertPhraseInLine(QStringLiteral("x, "), 3, phraseWithCaretMarker(QStringLiteral("a & b")));
    // After "x, " there is no capital, and the ampersand stays literal. The caret is at 3 + 6 = 9,
    // the end of "x, a & b ".
    EXPECT_EQ(r.line, QStringLiteral("x, a & b "));
    EXPECT_EQ(r.caret, 9);
}

// N=3 sets how many entries there are. Comment3="" gives an empty string rather than dropping the
// entry.
TEST(CommentPhrases, LanguageFileWinsOverTheSettingsFile)
{
    const QString dir = testenv::freshDir();
    const QString settings = writeIni(dir, QStringLiteral("ekg_2.ini"),
                                      QStringLiteral("[Main]\r\nLang=1\r\n[Comment]\r\nN=3\r\nComment1=\"a & b\"\r\n"
                                                     "Comment2=\"ritmus <$CRS$> rendben\"\r\nComment3=\"\"\r\n"));
    const QString language = dir + QStringLiteral("/magyar.ini");

    // No language file: the settings file's phrases, quotes gone.
    EXPECT_EQ(readCommentPhrases(language, settings),
              (QStringList{QStringLiteral("a & b"), QStringLiteral("ritmus <$CRS$> rendben"), QString()}));

    // The language file's section, with its own code page.
    writeIni(dir, QStringLiteral("magyar.ini"),
             QStringLiteral("[Comment]\r\nN=2\r\nComment1=\"ép szívműködés\"\r\n"));
    // Once the language file exists, its section wins over the settings file.
    EXPECT_EQ(readCommentPhrases(language, settings),
              (QStringList{QStringLiteral("ép szívműködés"), QString()}));

    // A language file without the section: the menu stays empty.
    writeIni(dir, QStringLiteral("magyar.ini"), QStringLiteral("[Messages]\r\n1=x\r\n"));
    // The menu does not fall back to the settings file's phrases when the language file lacks
    // [Comment].
    EXPECT_TRUE(readCommentPhrases(language, settings).isEmpty());

    // The language index out of range names the folder itself: not a file.
    EXPECT_EQ(readCommentPhrases(dir + QLatin1Char('/'), settings).size(), 3);
}

// Rows of settings text and the expected entry count. N of zero, absent, negative or not a number
// gives no entries even when Comment1 exists. A huge N is capped at 1000 entries although no such
// keys exist. The language path is never written, so the settings file always applies.
TEST(CommentPhrases, CountRules)
{
    const QString dir = testenv::freshDir();
    const QString none = dir + QStringLiteral("/english.ini");
    const QString cases[][2] = {
        {QStringLiteral("[Comment]\r\nN=0\r\nComment1=x\r\n"), QStringLiteral("0")},
        {QStringLiteral("[Comment]\r\nComment1=x\r\n"), QStringLiteral("0")},
        {QStringLiteral("[Comment]\r\nN=-3\r\n"), QStringLiteral("0")},
        {QStringLiteral("[Comment]\r\nN=abc\r\nComment1=x\r\n"), QStringLiteral("0")},
        {QStringLiteral("[Comment]\r\nN=2000000000\r\n"), QStringLiteral("1000")},
    };
    for (const auto &c : cases) {
        const QString settings = writeIni(dir, QStringLiteral("ekg_2.ini"), c[0]);
        // The count is compared as a string against the table's second column.
        EXPECT_EQ(QString::number(readCommentPhrases(none, settings).size()), c[1]) << c[0].toStdString();
    }
    // A settings file that does not exist gives an empty menu.
    EXPECT_TRUE(readCommentPhrases(none, dir + QStringLiteral("/missing.ini")).isEmpty());
}
