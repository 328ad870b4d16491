/*
 * Tests the date formatting helpers. Date codes choose the global formats and the separator,
 * pattern letters render parts of a QDateTime, and day and month names come from writable tables.
 * Invalid dates and a short date format that refers to itself give empty text. The tests change
 * shared globals, so the fixture resets the text tables and date formats before and after each
 * test. The fixed stamp carries 45 milliseconds so that z and zzz can be checked.
 */
#include "core/datefmt.h"

#include "core/globals.h"
#include "core/texttables.h"

#include <gtest/gtest.h>

using namespace sirmon;

namespace {

class DateFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTextTables();
        resetDateFormats();
    }
    // Resetting again on the way out keeps this suite's changes to the names and separator from
    // reaching later tests in the same binary.
    void TearDown() override
    {
        resetTextTables();
        resetDateFormats();
    }
    // A Tuesday in March.
    const QDateTime stamp{QDate(2024, 3, 5), QTime(14, 7, 9, 45)};
};

} // namespace

TEST_F(DateFormat, DateCodesSetTheFormats)
{
    struct Case {
        const char *code;
        const char *stamp;
        const char *shortDate;
        char separator;
    };
    // Unknown, lowercase and empty codes all give the year-first dash form, because each row
    // starts from reset defaults. DateFormatCode still records the code exactly as it was given.
    const Case cases[] = {
        {"HU", "2024-03-05 14:07:09", "2024-03-05", '-'},
        {"EN", "05-03-2024 14:07:09", "05-03-2024", '-'},
        {"DE", "05.03.2024 14:07:09", "05.03.2024", '.'},
        {"XX", "2024-03-05 14:07:09", "2024-03-05", '-'},
        {"hu", "2024-03-05 14:07:09", "2024-03-05", '-'},
        {"", "2024-03-05 14:07:09", "2024-03-05", '-'},
    };
    for (const Case &c : cases) {
        // Without this reset, the unknown codes would be measured against the dotted formats left
        // by the DE row.
        resetDateFormats();
        applyDateFormatCode(QString::fromLatin1(c.code));
        EXPECT_EQ(DateFormatCode, QString::fromLatin1(c.code));
        EXPECT_EQ(formatDateTime(DateTimeFormatStr, stamp), QString::fromLatin1(c.stamp)) << c.code;
        EXPECT_EQ(formatDateTimeStr(stamp), QString::fromLatin1(c.stamp)) << c.code;
        EXPECT_EQ(formatShortDate(stamp.date()), QString::fromLatin1(c.shortDate)) << c.code;
        EXPECT_EQ(DateSeparator, QLatin1Char(c.separator)) << c.code;
    }
    // A code that is not known keeps what an earlier one set.
    applyDateFormatCode(QStringLiteral("DE"));
    // An unknown code leaves the dotted formats that DE set.
    applyDateFormatCode(QStringLiteral("XX"));
    EXPECT_EQ(formatDateTimeStr(stamp), QStringLiteral("05.03.2024 14:07:09"));
    // HU sets the dash separator itself rather than only falling back to it.
    applyDateFormatCode(QStringLiteral("HU"));
    EXPECT_EQ(DateSeparator, QLatin1Char('-'));
}

TEST_F(DateFormat, BuiltInFormatReadsMinutesAfterHours)
{
    // The built-in format uses mm for both fields. The mm after hh is read as minutes, so the
    // stamp gives 14:07 and not 14:03.
    EXPECT_EQ(DateTimeFormatStr, QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    EXPECT_EQ(formatDateTimeStr(stamp), QStringLiteral("2024-03-05 14:07:09"));
}

TEST_F(DateFormat, PatternLetters)
{
    struct Case {
        const char *pattern;
        const char *text;
    };
    // Rows to note: mm before hh is the month (03), while mm after hh is minutes (07). Uppercase
    // letters act like lowercase. ddddd gives the short date. Quoted text is copied as it stands,
    // and a quote that is never closed takes the rest of the pattern. Q, x and w pass through
    // unchanged. The slash in the second row prints as the default '-' separator.
    const Case cases[] = {
        {"mmmm", "Március"},
        {"mmm", "Már"},
        {"ddd", "Ked"},
        {"dddd", "Kedd"},
        {"yyyymmddhhnn", "202403051407"},
        {"yy/m/d h:n:s", "24-3-5 14:7:9"},
        {"hh:mm", "14:07"},
        {"hh.mm dd.mm", "14.07 05.03"},
        {"mm hh nn", "03 14 07"},
        {"YYYY-MM-DD HH:NN:SS", "2024-03-05 14:07:09"},
        {"ss.zzz z", "09.045 45"},
        {"ddddd", "2024-03-05"},
        {"'mm' \"dd\"-x", "mm dd-x"},
        {"'open", "open"},
        {"dddd, d. mmmm yyyy", "Kedd, 5. Március 2024"},
        {"Qxw", "Qxw"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.pattern), stamp), QString::fromUtf8(c.text)) << c.pattern;
}

TEST_F(DateFormat, NamesComeFromTheReplaceableTables)
{
    // Sunday is the first day of the tables.
    const QDateTime sunday(QDate(2024, 3, 10), QTime(0, 0));
    EXPECT_EQ(formatDateTime(QStringLiteral("ddd dddd"), sunday), QStringLiteral("Vas Vasárnap"));
    const QDateTime saturday(QDate(2024, 12, 28), QTime(0, 0));
    EXPECT_EQ(formatDateTime(QStringLiteral("ddd dddd mmm mmmm"), saturday),
              QStringLiteral("Szo Szombat Dec December"));
    // The indexes are 1-based, with Sunday first. March is month 3 and Tuesday is day 3, after
    // Sunday 1 and Monday 2.
    LongMonthNames[3] = QStringLiteral("March");
    ShortDayNames[3] = QStringLiteral("Tue");
    EXPECT_EQ(formatDateTime(QStringLiteral("ddd mmmm"), stamp), QStringLiteral("Tue March"));
}

TEST_F(DateFormat, SeparatorAndInvalidDates)
{
    applyDateFormatCode(QStringLiteral("DE"));
    // Under DE the pattern's slash prints as the '.' separator.
    EXPECT_EQ(formatDateTime(QStringLiteral("dd/mm/yyyy"), stamp), QStringLiteral("05.03.2024"));
    // A short date format that names itself does not recurse without end.
    ShortDateFormat = QStringLiteral("ddddd");
    EXPECT_EQ(formatShortDate(stamp.date()), QString());
    EXPECT_EQ(formatDateTimeStr(QDateTime()), QString());
    EXPECT_EQ(formatShortDate(QDate()), QString());
    // A three-digit year is padded to four digits.
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd"), QDateTime(QDate(987, 1, 2), QTime(0, 0))),
              QStringLiteral("0987-01-02"));
}
