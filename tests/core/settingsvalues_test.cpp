/*
 * Checks two text forms used for settings values. An integer is written as sixteen hex characters:
 * the value, masked with ScrambleMask, fills every other place, and filler that changes from call
 * to call fills the rest. Filter coefficients are long double values written with a point and
 * enough digits to read back bit for bit. Each test writes values, looks at the text and reads it
 * back, then feeds in malformed text to see it rejected.
 */
#include "core/filtercoeffs.h"
#include "core/scrambledint.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(ScrambledInt, WritesOddDigitsAndReadsBack)
{
    EXPECT_EQ(writeScrambledInt(0), QString());
    EXPECT_EQ(readScrambledInt(u""), 0);
    const QString a = writeScrambledInt(123456);
    const QString b = writeScrambledInt(123456);
    ASSERT_EQ(a.size(), 16);
    QString odd;
    // Positions 0, 2, …, 14 hold the masked value as eight upper-case hex digits with leading
    // zeros.
    for (int i = 0; i < 16; i += 2)
        odd += a[i];
    EXPECT_EQ(odd, QStringLiteral("%1").arg(123456u ^ ScrambleMask, 8, 16, QLatin1Char('0')).toUpper());
    for (QChar c : a)
        EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(c)) << a.toStdString();
    // The filler changes from call to call, so two writes of the same value differ, yet both read
    // back.
    EXPECT_NE(a, b);
    EXPECT_EQ(readScrambledInt(a), 123456);
    EXPECT_EQ(readScrambledInt(b), 123456);
    EXPECT_EQ(readScrambledInt(a.toLower()), 123456);
    EXPECT_EQ(readScrambledInt(writeScrambledInt(-5)), -5);
    EXPECT_EQ(readScrambledInt(writeScrambledInt(INT32_MAX)), INT32_MAX);
    EXPECT_TRUE(ScrambleMask & 0x80000000u);
}

TEST(ScrambledInt, MalformedTextReadsZero)
{
    QString g = writeScrambledInt(77);
    g[2] = QLatin1Char('G');
    QString filler = writeScrambledInt(77);
    filler[1] = QLatin1Char('x');
    // Each of these reads as 0: text that is too short, one character short, one character too
    // long, a non-hex value digit, a non-hex filler character, and a leading space.
    const QString cases[] = {QStringLiteral("ABC"), writeScrambledInt(77).left(15),
                             writeScrambledInt(77) + QLatin1Char('0'), g, filler,
                             QStringLiteral(" 123456789ABCDEF")};
    for (const QString &c : cases)
        EXPECT_EQ(readScrambledInt(c), 0) << c.toStdString();
}

TEST(FilterCoeffText, ExactRoundTripWithPoint)
{
    const long double third = 1.0L / 3;
    const QString t = formatExtended(third);
    long double back = 0;
    ASSERT_TRUE(parseExtended(t, &back));
    // Comparing the first 10 bytes of storage demands a bit-exact round trip, not just a close
    // value.
    EXPECT_EQ(std::memcmp(&back, &third, 10), 0) << t.toStdString();
    EXPECT_GT(t.size(), 19); // more than 17 significant digits
    EXPECT_EQ(formatExtended(DefaultFilter50Coeffs.a[4]), QStringLiteral("-41.4682063"));
    EXPECT_EQ(formatExtended(DefaultFilter35Coeffs.gain), QStringLiteral("23095.0363"));
    EXPECT_EQ(formatExtended(DefaultFilter50Coeffs.gain), QStringLiteral("1.06788827"));

    struct Case { const char *text; bool ok; long double value; };
    // Parsing accepts spaces around the number, a sign and an exponent. It refuses a decimal
    // comma, trailing text, hex, inf, nan and a value too large to hold.
    const Case cases[] = {
        {"0.5", true, 0.5L}, {" -1e-3 ", true, -0.001L}, {"+2", true, 2.0L}, {"7", true, 7.0L},
        {"0,5", false, 0}, {"", false, 0}, {"abc", false, 0}, {"1.5x", false, 0},
        {"inf", false, 0}, {"nan", false, 0}, {"0x10", false, 0}, {"1e99999", false, 0},
    };
    for (const Case &c : cases) {
        long double v = 0;
        EXPECT_EQ(parseExtended(QString::fromLatin1(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
