// Formats follow the letters the settings file and the language files use, so
// no locale may change what a date looks like in lists, reports or file names.
#include "core/datefmt.h"

#include "core/globals.h"
#include "core/texttables.h"

namespace sirmon {

namespace {

// Pads on the left to `digits`, and rightJustified never cuts: month 7 with 1 digit gives "7",
// with 2 gives "07".
void appendNumber(QString &out, int value, int digits)
{
    out += QString::number(value).rightJustified(digits, QLatin1Char('0'));
}

// Reads the pattern as runs of one letter in either case, each run one token. `level` lets ddddd
// insert the short date once; a short date format that itself holds ddddd adds nothing at the
// nested level.
void append(QString &out, QStringView pattern, const QDateTime &dt, int level)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    char16_t lastToken = u' ';
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar starter = pattern[i];
        char16_t token = starter.toUpper().unicode();
        const bool letter = token >= u'A' && token <= u'Z';
        if (letter) {
            // lastToken changes only on letters, so in "hh:mm" the ':' between them does not stop
            // mm from meaning minutes.
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        qsizetype count = 1;
        if (letter) {
            // The run is matched against the starter, not the remapped token, so "hH" counts 2 and
            // "mM" right after hh is still one run.
            while (i + count < pattern.size() && pattern[i + count].toUpper() == starter.toUpper())
                ++count;
        }
        // Letters switch on their upper-case token; any other character switches on itself so '/'
        // and quotes reach their cases.
        switch (letter ? token : starter.unicode()) {
        case u'Y':
            // One or two y give the year mod 100: 2024 gives "24".
            if (count <= 2)
                appendNumber(out, date.year() % 100, 2);
            else
                appendNumber(out, date.year(), 4);
            break;
        case u'M':
            if (count <= 2)
                appendNumber(out, date.month(), int(count));
            else if (count == 3)
                out += ShortMonthNames[std::size_t(date.month())];
            else
                out += LongMonthNames[std::size_t(date.month())];
            break;
        case u'D': {
            // dayOfWeek runs Monday 1 to Sunday 7; %7+1 gives Sunday 1, Monday 2, Saturday 7, the
            // order the day tables are indexed in.
            const std::size_t weekday = std::size_t(date.dayOfWeek() % 7 + 1);  // Sunday is 1
            if (count <= 2)
                appendNumber(out, date.day(), int(count));
            else if (count == 3)
                out += ShortDayNames[weekday];
            else if (count == 4)
                out += LongDayNames[weekday];
            else if (level < 1)
                append(out, ShortDateFormat, dt, level + 1);
            break;
        }
        case u'H':
            // The pad width is capped at 2: "hhh" at 9 o'clock gives "09".
            appendNumber(out, time.hour(), qMin(int(count), 2));
            break;
        case u'N':
            appendNumber(out, time.minute(), qMin(int(count), 2));
            break;
        case u'S':
            appendNumber(out, time.second(), qMin(int(count), 2));
            break;
        case u'Z':
            // A single z prints 5 ms as "5"; two or more give "005".
            appendNumber(out, time.msec(), count == 1 ? 1 : 3);
            break;
        case u'/':
            out += DateSeparator;
            break;
        case u'\'':
        case u'"': {
            // Quoted text is copied without its quotes; an unclosed quote runs to the end. For
            // "'at' hh": end 3, out gets "at", count 4 skips both quotes.
            const qsizetype end = pattern.indexOf(starter, i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            count = stop - i + (end < 0 ? 0 : 1);
            break;
        }
        default:
            // Letters that are no token are copied as the whole run.
            out += pattern.mid(i, count);
            break;
        }
        i += count;
    }
}

} // namespace

QString formatDateTime(const QString &pattern, const QDateTime &dt)
{
    // An invalid stamp gives "" before the pattern is read.
    if (!dt.isValid())
        return QString();
    QString out;
    append(out, pattern, dt, 0);
    return out;
}

void applyDateFormatCode(const QString &code)
{
    DateFormatCode = code;
    // The separator follows the code so that changing the code later gives the
    // same result as starting with it.
    if (code == QLatin1String("HU")) {
        ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        DateTimeFormatStr = QStringLiteral("yyyy-mm-dd hh:nn:ss");
        DateSeparator = QLatin1Char('-');
    }
    if (code == QLatin1String("EN")) {
        ShortDateFormat = QStringLiteral("dd-mm-yyyy");
        DateTimeFormatStr = QStringLiteral("dd-mm-yyyy hh:nn:ss");
        DateSeparator = QLatin1Char('-');
    }
    if (code == QLatin1String("DE")) {
        ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        DateTimeFormatStr = QStringLiteral("dd.mm.yyyy hh:nn:ss");
        DateSeparator = QLatin1Char('.');
    }
}

void resetDateFormats()
{
    DateFormatCode = QStringLiteral("HU");
    ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    DateSeparator = QLatin1Char('-');
    // hh:mm here prints minutes through the H-then-M rule, the same output as hh:nn.
    DateTimeFormatStr = QStringLiteral("yyyy-mm-dd hh:mm:ss");
}

QString formatShortDate(const QDate &d)
{
    // Midnight only makes the date a valid stamp; a time token in the short format would print
    // zeros.
    return formatDateTime(ShortDateFormat, QDateTime(d, QTime(0, 0)));
}

QString formatDateTimeStr(const QDateTime &dt)
{
    return formatDateTime(DateTimeFormatStr, dt);
}

} // namespace sirmon
