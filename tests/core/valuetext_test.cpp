/*
 * Tests the text routines for numbers and dates. formatFloat is checked against format pictures,
 * numbers are read and written back, and dates and date-times are read in the order set by a date
 * format code. The fixture pins the default locale to C and resets the date formats before each
 * test. It then restores the system locale and the formats, so the expected texts do not depend on
 * the machine.
 */
#include "core/valuetext.h"

#include "core/datefmt.h"
#include "core/globals.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

class ValueText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The C locale gives '.' as the decimal point and ',' as the group separator, which the
        // expected texts assume.
        QLocale::setDefault(QLocale::c());
        resetDateFormats();
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        resetDateFormats();
    }
};

} // namespace

TEST_F(ValueText, FormatPictures)
{
    struct Case { const char *picture; double value; const char *shown; };
    // Pictures have up to three ';'-separated sections, for positive, negative and zero values.
    // Quoted text is copied as it stands, '0' always writes a digit, '#' writes one only when
    // needed, and E+/E-/e+ pick scientific form with the exponent sign shown as asked.
    const Case cases[] = {
        {"0.00", 1.5, "1.50"},
        {"0.00", -1.5, "-1.50"},
        {"0.00", 0, "0.00"},
        {"0.00", -0.001, "0.00"},          // rounds to nothing: no sign
        {"000", 7, "007"},
        {"#.##", 0.5, ".5"},
        {"0.##", 2, "2"},
        {"0.0#", 2.5, "2.5"},
        {"0.0#", 2.3456, "2.35"},
        {"#,##0", 999, "999"},
        {"#,##0", 1000, "1,000"},
        {"#,##0", -1234, "-1,234"},
        {"#,##0.0", 1234567.89, "1,234,567.9"},
        {"0.00;(0.00)", -2, "(2.00)"},
        {"0.0;-0.0;'zero'", 0, "zero"},
        {"0.0;;'zero'", -3, "-3.0"},       // an empty negative section uses the first
        {"'T:' 0.0 \"W\"", 3, "T: 3.0 W"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E-0", 0.05, "5.0E-2"},
        {"00.0e+0", 0.001234, "12.3e-4"},
        {"", 1.5, "1.5"},
        {"0", 123456789, "123456789"},
        // Halves round away from zero, on the digits as written.
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.00", 1.005, "1.01"},
        {"0.00", 0.125, "0.13"},
        {"0.00", 9.995, "10.00"},
        {"0.0", 0.04, "0.0"},
        {"0.00", 0.0049, "0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.picture), c.value), QString::fromUtf8(c.shown))
            << c.picture << " " << c.value;
}

TEST_F(ValueText, NumbersReadAndWrittenBack)
{
    double v = 0;
    // Surrounding spaces are accepted; floatToStr gives the short form, with 15 significant digits
    // for one third.
    EXPECT_TRUE(tryStrToFloat(QStringLiteral(" 1.5 "), v));
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(floatToStr(v), QStringLiteral("1.5"));
    EXPECT_EQ(floatToStr(1.0 / 3), QStringLiteral("0.333333333333333"));
    EXPECT_EQ(floatToStr(-20), QStringLiteral("-20"));
    // Empty text, trailing junk, a doubled point and the nan/inf words are all refused.
    for (const char *bad : {"", "abc", "1.5x", "1..5", "nan", "inf"})
        EXPECT_FALSE(tryStrToFloat(QString::fromUtf8(bad), v)) << bad;
    // The locale's decimal comma.
    QLocale::setDefault(QLocale(QLocale::Hungarian));
    // Under Hungarian the comma is the decimal separator for reading and writing, and the '.' of a
    // picture is written as ','.
    EXPECT_TRUE(tryStrToFloat(QStringLiteral("2,25"), v));
    EXPECT_EQ(v, 2.25);
    EXPECT_EQ(floatToStr(v), QStringLiteral("2,25"));
    EXPECT_EQ(formatFloat(QStringLiteral("0.00"), 1.5), QStringLiteral("1,50"));
}

TEST_F(ValueText, DatesInTheShortDateOrder)
{
    const int year = QDate::currentDate().year();
    // Two-digit years take the current century: year / 100 * 100 turns 2031 into 2000, so "24"
    // would read as 2024.
    const int century = year / 100 * 100;
    struct Case { const char *code; const char *text; QDate date; };
    // HU reads year-month-day and EN and DE read day-month-year. A missing year means the current
    // one, one trailing separator and surrounding spaces are accepted, and an impossible day, a
    // wrong separator, an extra field or empty text fail.
    const Case cases[] = {
        {"HU", "2024-03-05", QDate(2024, 3, 5)},
        {"HU", " 2024-3-5 ", QDate(2024, 3, 5)},
        {"HU", "2024-03-05-", QDate(2024, 3, 5)},
        {"HU", "24-03-05", QDate(century + 24, 3, 5)},
        {"HU", "03-05", QDate(year, 3, 5)},
        {"HU", "2024-02-30", QDate()},
        {"HU", "2024.03.05", QDate()},
        {"HU", "n", QDate()},
        {"HU", "", QDate()},
        {"HU", "2024-03-05-07", QDate()},
        {"EN", "05-03-2024", QDate(2024, 3, 5)},
        {"EN", "05-03", QDate(year, 3, 5)},
        {"DE", "05.03.2024", QDate(2024, 3, 5)},
        {"DE", "5.3.2024.", QDate(2024, 3, 5)},
    };
    for (const Case &c : cases) {
        // The code switches the short date order for each case in turn; resetDateFormats
        // afterwards restores the defaults for the date-time cases.
        applyDateFormatCode(QString::fromUtf8(c.code));
        QDate d;
        EXPECT_EQ(tryStrToDate(QString::fromUtf8(c.text), d), c.date.isValid()) << c.code << " " << c.text;
        if (c.date.isValid())
            EXPECT_EQ(d, c.date) << c.code << " " << c.text;
    }
    resetDateFormats();
    QDateTime dt;
    // Under the default formats the time may follow more than one space, seconds are optional, and
    // a date alone gives midnight; an hour of 25 or junk after the date fails.
    EXPECT_TRUE(tryStrToDateTime(QStringLiteral("2024-03-05 14:07"), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_TRUE(tryStrToDateTime(QStringLiteral("2024-03-05  14:07:09"), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_TRUE(tryStrToDateTime(QStringLiteral("2024-03-05"), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("2024-03-05 25:00"), dt));
    EXPECT_FALSE(tryStrToDateTime(QStringLiteral("2024-03-05 x"), dt));
}
