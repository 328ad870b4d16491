/*
 * Tests the shared text helpers: reading comma-separated fields by number, reading a field as an
 * integer with -1 on failure, cleaning file names, translating characters, converting to and from
 * the OEM code page with a length cap, taking the sign of a long double, and building
 * language-file paths under ProgramDir. Each test is a table of inputs and expected outputs, so
 * edge cases such as empty text, out-of-range indices, overflow and unmapped characters sit beside
 * ordinary ones.
 */
#include "core/textutil.h"

#include "core/globals.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(TextUtil, CsvFields)
{
    struct Case {
        const char *text;
        int n;
        const char *field;
    };
    // Fields count from 1, but 0 and negative numbers give the first field. A number past the last
    // field gives empty text, and spaces around a field are kept.
    const Case cases[] = {
        {"a,b,,d", 1, "a"},  {"a,b,,d", 2, "b"}, {"a,b,,d", 3, ""}, {"a,b,,d", 4, "d"},
        {"a,b,,d", 5, ""},   {"a,b,,d", 9, ""},  {"a,b,,d", 0, "a"}, {"a,b,,d", -4, "a"},
        {" x, y", 1, " x"}, {" x, y", 2, " y"}, {"", 1, ""},        {"", 2, ""},
        {"abc", 1, "abc"},   {",", 1, ""},       {",", 2, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getCsvField(QString::fromUtf8(c.text), c.n), QString::fromUtf8(c.field))
            << c.text << " #" << c.n;
}

TEST(TextUtil, CsvFieldCutsTheRestAfterTwoThousandCharacters)
{
    const QString longField(2500, QLatin1Char('x'));
    // The first field is taken whole; after a cut only 2000 characters remain.
    EXPECT_EQ(getCsvField(longField + QStringLiteral(",b"), 1), longField);
    // A 2500-character second field reads as empty, while one of 1999 characters comes back whole.
    EXPECT_EQ(getCsvField(QStringLiteral("a,") + longField, 2), QString());
    EXPECT_EQ(getCsvField(QStringLiteral("a,") + longField.left(1999), 2), longField.left(1999));
}

TEST(TextUtil, CsvIntegers)
{
    struct Case {
        const char *text;
        int n;
        int value;
    };
    // Hex needs the 0x prefix and may fill all 32 bits, so 0xFFFFFFFF reads as -1, the same as any
    // failure. Decimals accept a sign and leading spaces, but not a trailing space, a fraction or
    // overflow.
    const Case cases[] = {
        {"0x1F,2", 1, 31},     {"0x1F,2", 2, 2},        {"0xff", 1, 255},      {"0x7FFFFFFF", 1, 2147483647},
        {"0xFFFFFFFF", 1, -1}, {"0x100000000", 1, -1},  {"0x", 1, -1},         {"0xG", 1, -1},
        {"A", 1, -1},          {"", 1, -1},             {"a,,c", 2, -1},       {"-5", 1, -5},
        {"+7", 1, 7},          {" 12", 1, 12},          {"12 ", 1, -1},        {"1.5", 1, -1},
        {"-", 1, -1},          {"2147483647", 1, 2147483647}, {"-2147483648", 1, -2147483647 - 1},
        {"2147483648", 1, -1}, {"99999999999999999999", 1, -1}, {"OK,3,4", 3, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getCsvInt(QString::fromUtf8(c.text), c.n), c.value) << c.text << " #" << c.n;
}

TEST(TextUtil, SafeFileNameKeepsOnlyPlainCharacters)
{
    EXPECT_EQ(safeFileName(QStringLiteral("Kovács Ödön.jr")), QStringLiteral("KovacsOdonjr"));
    EXPECT_EQ(safeFileName(QStringLiteral("a/b\\c:d*e?f")), QStringLiteral("abcdef"));
    EXPECT_EQ(safeFileName(QStringLiteral("áéíóúöüőűÁÉÍÓÚÖÜŐŰ")), QStringLiteral("aeiouououAEIOUOUOU"));
    // Slashes and dots are removed, leaving a single name with no folder part.
    EXPECT_EQ(safeFileName(QStringLiteral("../../etc/passwd")), QStringLiteral("etcpasswd"));
    // Letters outside the folding table, controls and DEL go; ASCII punctuation stays.
    EXPECT_EQ(safeFileName(QStringLiteral("Nagy-Šára\t\x7f(2)_ß€")), QStringLiteral("Nagy-ara(2)_"));
    EXPECT_EQ(safeFileName(QString()), QString());
}

TEST(TextUtil, TranslateChars)
{
    // Each character found in the first table is replaced by the character at the same position in
    // the second.
    EXPECT_EQ(translateChars(QStringLiteral("Őrült Ügy"), AccentedLetters, PlainLetters),
              QStringLiteral("Orult Ugy"));
    EXPECT_EQ(translateChars(QStringLiteral("árvíztűrő tükörfúrógép"), AccentedLetters, PlainLetters),
              QStringLiteral("arvizturo tukorfurogep"));
    // A character without a counterpart stays.
    EXPECT_EQ(translateChars(QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("X")),
              QStringLiteral("Xbc"));
    // An empty source table changes nothing.
    EXPECT_EQ(translateChars(QStringLiteral("abc"), QString(), QStringLiteral("XYZ")), QStringLiteral("abc"));
}

TEST(TextUtil, OemConversion)
{
    EXPECT_EQ(toOem(QStringLiteral("á")), QByteArray("\xA0"));
    EXPECT_EQ(toOem(QStringLiteral("ő")), QByteArray("\x8B"));
    EXPECT_EQ(toOem(QStringLiteral("Kiss Őrs, ABC 123")), QByteArray("Kiss \x8Ars, ABC 123"));
    EXPECT_EQ(fromOem(QByteArray("\x8A")), QStringLiteral("Ő"));
    const QString hungarian = QStringLiteral("Árvíztűrő tükörfúrógép ÁÉÍÓÖŐÚÜŰ");
    // Converting there and back returns the whole Hungarian alphabet unchanged.
    EXPECT_EQ(fromOem(toOem(hungarian)), hungarian);
    // Not in Windows-1250, though CP852 or neither has it.
    EXPECT_EQ(toOem(QStringLiteral("Ж€")), QByteArray("??"));

    const QString longText(1500, QChar(u'é'));
    const QByteArray oem = toOem(longText);
    // Both directions cut at OemTextLimit: 1500 é characters give OemTextLimit bytes, and 1500
    // bytes give OemTextLimit characters.
    EXPECT_EQ(oem.size(), OemTextLimit);
    EXPECT_EQ(fromOem(QByteArray(1500, 'a')).size(), OemTextLimit);
    EXPECT_EQ(fromOem(oem), longText.left(OemTextLimit));
}

TEST(TextUtil, SignOf)
{
    EXPECT_EQ(signOf(-0.001L), -1);
    EXPECT_EQ(signOf(0.0L), 0);
    EXPECT_EQ(signOf(-0.0L), 0);
    // Even 1e-4000, far below double's range, counts as positive, while negative zero counts as
    // zero.
    EXPECT_EQ(signOf(1e-4000L), 1);
    EXPECT_EQ(signOf(-1e300L), -1);
}

TEST(TextUtil, LanguageFileNames)
{
    // ProgramDir is global, so it is saved and put back for later tests.
    const QString saved = ProgramDir;
    ProgramDir = QStringLiteral("/opt/vistu/");
    // Indices 0 to 15 name files in ProgramDir, and any other index gives ProgramDir itself.
    EXPECT_EQ(languageFileName(0), QStringLiteral("/opt/vistu/english.ini"));
    EXPECT_EQ(languageFileName(1), QStringLiteral("/opt/vistu/magyar.ini"));
    EXPECT_EQ(languageFileName(9), QStringLiteral("/opt/vistu/serb.ini"));
    EXPECT_EQ(languageFileName(15), QStringLiteral("/opt/vistu/special.ini"));
    EXPECT_EQ(languageFileName(16), QStringLiteral("/opt/vistu/"));
    EXPECT_EQ(languageFileName(-1), QStringLiteral("/opt/vistu/"));
    ProgramDir = saved;
}
