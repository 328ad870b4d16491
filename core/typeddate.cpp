/*
 * Turns a short date format into a field order and a Qt display pattern, and reads text typed into
 * a date field. readTypedDate cuts the text into groups of ASCII digits at separator characters,
 * uses the group sizes to tell year, month and day apart, and leaves the final check to QDate. The
 * order from dateOrderOf matters only for eight digits typed without separators.
 */
#include "core/typeddate.h"

#include <QStringList>
#include <utility>

namespace sirmon {

bool isDateSeparator(QChar c)
{
    return c == u'-' || c == u'.' || c == u'/' || c == u',' || c.isSpace();
}

DateOrder dateOrderOf(const QString &shortDateFormat)
{
    // Example "dd.mm.yyyy": d at 0, y at 6, so DayMonthYear; a format with no 'd', or with its
    // year first, counts as YearMonthDay.
    const qsizetype year = shortDateFormat.indexOf(u'y', 0, Qt::CaseInsensitive);
    const qsizetype day = shortDateFormat.indexOf(u'd', 0, Qt::CaseInsensitive);
    return day >= 0 && year > day ? DateOrder::DayMonthYear : DateOrder::YearMonthDay;
}

QString qtDateFormatOf(const QString &shortDateFormat)
{
    QString out;
    for (QChar c : shortDateFormat) {
        const QChar l = c.toLower();
        // Lower or upper 'm' becomes Qt's month letter 'M', 'y' and 'd' become lower case, and
        // every other character is kept as it is.
        out += l == u'm' ? QChar(u'M') : (l == u'y' || l == u'd') ? l : c;
    }
    // The field always shows four-digit years.
    if (!out.contains(QLatin1String("yyyy")))
        out.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return out;
}

TypedDate readTypedDate(const QString &text, DateOrder fieldOrder)
{
    QStringList groups;
    QString digits;
    for (QChar c : text) {
        // Only ASCII digits count; a digit from another script falls to the last branch and
        // refuses the whole text.
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
        } else if (isDateSeparator(c)) {
            if (!digits.isEmpty())
                groups << std::exchange(digits, QString());
        } else {
            return {};
        }
    }
    if (!digits.isEmpty())
        groups << digits;
    if (groups.isEmpty())
        return {TypedDate::Empty, {}};

    QString y, m, d;
    // Example "20240131" with YearMonthDay gives 2024, 01, 31; with DayMonthYear, "31012024" gives
    // day 31, month 01, year 2024.
    if (groups.size() == 1 && groups[0].size() == 8) {
        const QString &g = groups[0];
        if (fieldOrder == DateOrder::YearMonthDay) {
            y = g.left(4), m = g.mid(4, 2), d = g.mid(6, 2);
        } else {
            d = g.left(2), m = g.mid(2, 2), y = g.mid(4, 4);
        }
    } else if (groups.size() == 3 && groups[0].size() == 4) {
        y = groups[0], m = groups[1], d = groups[2];
    } else if (groups.size() == 3 && groups[2].size() == 4) {
        d = groups[0], m = groups[1], y = groups[2];
    } else {
        return {};
    }
    // Catches groups of the wrong width, such as "2024.123.1", before any digits are read as
    // numbers.
    if (y.size() != 4 || m.isEmpty() || m.size() > 2 || d.isEmpty() || d.size() > 2)
        return {};
    const QDate date(y.toInt(), m.toInt(), d.toInt());
    // QDate rejects a day the month lacks, such as 31 in month 2, so the text is refused.
    if (!date.isValid())
        return {};
    return {TypedDate::Date, date};
}

} // namespace sirmon
