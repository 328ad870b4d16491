/*
 * Formats doubles by format pictures and reads numbers, dates and date-times from the user's text.
 * formatFloat splits the picture into sections and picks one by the value's sign. formatSection
 * scans that section into a PictureLayout, rounds the value as decimal text with roundedFixed,
 * then walks the section again to write digits, locale separators, the exponent and literal text.
 * A value that rounds to all zeros is redone with the zero section. tryStrToDateTime splits at the
 * first blank and reads the date with tryStrToDate, whose number order follows ShortDateFormat,
 * then reads an h:n[:s] time.
 */
#include "core/valuetext.h"

#include "core/globals.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace sirmon {

namespace {

// Sections split at ';' outside quoted text.
QStringList pictureSections(const QString &picture)
{
    QStringList out;
    QString current;
    QChar quote;
    for (QChar ch : picture) {
        // Inside quotes a ';' is kept as text, and only the matching quote character ends the run;
        // quotes stay in the section so the later passes also see that text as quoted.
        if (!quote.isNull()) {
            current += ch;
            if (ch == quote)
                quote = QChar();
            continue;
        }
        // The opening quote is not a ';', so it falls through and is appended below.
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"'))
            quote = ch;
        if (ch == QLatin1Char(';')) {
            out << current;
            current.clear();
            continue;
        }
        current += ch;
    }
    // The last section is always added, so the list never comes back empty: "" gives one empty
    // section, and "0;" gives "0" and "".
    out << current;
    return out;
}

// True only for E or e followed by a sign; `i` must be inside `s`, and an E without a sign stays
// literal text.
bool isExponentAt(const QString &s, int i)
{
    return (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e')) && i + 1 < s.size()
           && (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'));
}

// Counts taken from one picture section, which formatSection uses to round, pad and trim the
// digits.
struct PictureLayout
{
    int intPlaces = 0;   // '0' and '#' before the point
    int minInt = 0;      // digits always shown before the point
    // Decimals always shown: the places up to the last '0' after the point.
    int minDec = 0;
    // Every '0' and '#' after the point, which is also the rounding place.
    int maxDec = 0;
    bool thousands = false;
    bool exponent = false;
    bool exponentPlus = false;
    // The '0's right after the exponent sign, at most 4; this is the minimum width of the
    // exponent.
    int exponentDigits = 0;
};

// Example: "#,##0.0#" gives intPlaces 4, minInt 1, minDec 1, maxDec 2 and thousands set.
PictureLayout scanPicture(const QString &s)
{
    PictureLayout l;
    QChar quote;
    bool afterPoint = false;
    int firstZero = -1;
    for (int i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
        } else if (ch == QLatin1Char('0') || ch == QLatin1Char('#')) {
            if (!afterPoint) {
                // firstZero is the number of integer places before the first '0', so every place
                // from there to the point is shown.
                if (ch == QLatin1Char('0') && firstZero < 0)
                    firstZero = l.intPlaces;
                ++l.intPlaces;
            } else {
                ++l.maxDec;
                // A later '#' does not lower minDec: after the point, "0#0" gives minDec 3.
                if (ch == QLatin1Char('0'))
                    l.minDec = l.maxDec;
            }
        } else if (ch == QLatin1Char('.')) {
            afterPoint = true;
        } else if (ch == QLatin1Char(',') && !afterPoint) {
            l.thousands = true;
        } else if (isExponentAt(s, i)) {
            l.exponent = true;
            l.exponentPlus = s[i + 1] == QLatin1Char('+');
            int j = i + 2;
            while (j < s.size() && s[j] == QLatin1Char('0') && l.exponentDigits < 4)
                ++j, ++l.exponentDigits;
            // The scan stops at the exponent, so '0' or '#' after it is not counted as a place.
            break;
        }
    }
    // With no '0' before the point minInt is 0, so a zero integer part may vanish; "#,##0" gives
    // 1.
    l.minInt = firstZero < 0 ? 0 : l.intPlaces - firstZero;
    return l;
}

// `v` (not negative) with `decimals` places, rounded half away from zero on
// its first 15 significant digits, as the figures are read: 2.5 shows "3"
// and 1.005 "1.01", where the binary value alone would round them down.
QString roundedFixed(double v, int decimals)
{
    // Zero, infinities and NaN have no digits to round and go straight to QString::number.
    if (v == 0 || !std::isfinite(v))
        return QString::number(v, 'f', decimals);
    const QString e = QString::number(v, 'e', 14);   // d.dddddddddddddde+XX
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    // The mantissa digits without the point; 1.005 gives "1.00500000000000e+00" and so
    // "100500000000000".
    QString digits = e.left(1) + e.mid(2, ePos - 2);
    const int pointAt = e.mid(ePos + 1).toInt() + 1;   // digits before the point
    // Enough zeros on both sides that the point and the rounding place exist.
    int lead = 0;
    // Example: 0.05 has pointAt -1, so two zeros are prepended, the digits become "00500…" and
    // point becomes 1.
    if (pointAt <= 0) {
        lead = 1 - pointAt;
        digits.prepend(QString(lead, QLatin1Char('0')));
    }
    const int point = pointAt + lead;
    // keep is the number of digits left after rounding. For 1.005 with 2 decimals keep is 3, and
    // digits[3] is '5', so the digits round up from "100" to "101", which gives "1.01".
    const int keep = point + decimals;
    // The padding makes digits[keep] exist even when more decimals are asked for than digits
    // remain.
    if (digits.size() < keep + 1)
        digits += QString(keep + 1 - digits.size(), QLatin1Char('0'));
    const bool up = digits[keep] >= QLatin1Char('5');
    digits.truncate(keep);
    int carryAt = keep - 1;
    // The carry moves left through '9's. For 9.996 with 2 decimals, "999" becomes "000", the carry
    // runs off the left end, and a '1' is prepended, which gives "10.00".
    while (up && carryAt >= 0) {
        if (digits[carryAt] == QLatin1Char('9')) {
            digits[carryAt] = QLatin1Char('0');
            --carryAt;
        } else {
            digits[carryAt] = QChar(digits[carryAt].unicode() + 1);
            break;
        }
    }
    int intDigits = point;
    if (up && carryAt < 0) {
        digits.prepend(QLatin1Char('1'));
        ++intDigits;
    }
    QString ip = digits.left(intDigits);
    // Zeros added by the padding come off the front, but one zero stays for values below 1.
    while (ip.size() > 1 && ip.startsWith(QLatin1Char('0')))
        ip.remove(0, 1);
    if (ip.isEmpty())
        ip = QStringLiteral("0");
    // Zero decimals give no point at all.
    return decimals > 0 ? ip + QLatin1Char('.') + digits.mid(intDigits, decimals) : ip;
}

// Formats one section for a non-negative value. `sign` opens the output, and *allZero tells
// formatFloat whether the rounded digits are all zero.
QString formatSection(const QString &section, double absValue, const QString &sign, bool *allZero)
{
    const PictureLayout l = scanPicture(section);
    int exponent = 0;
    double mantissa = absValue;
    if (l.exponent && absValue != 0 && std::isfinite(absValue)) {
        const int places = std::max(1, l.intPlaces);
        // Picks the exponent that leaves `places` digits before the point: with "0.00E+00", 12345
        // gets exponent 4 and mantissa 1.2345.
        exponent = int(std::floor(std::log10(absValue))) - (places - 1);
        mantissa = absValue / std::pow(10.0, exponent);
        // Rounding can add an integer digit. With "0.00E+00", 9.996 rounds to "10.00", so the
        // exponent goes up to 1 and the mantissa 0.9996 rounds to "1.00".
        if (roundedFixed(mantissa, l.maxDec).section(QLatin1Char('.'), 0, 0).size() > places) {
            ++exponent;
            mantissa = absValue / std::pow(10.0, exponent);
        }
    }
    const QString fixed = roundedFixed(mantissa, l.maxDec);
    QString ip = fixed.section(QLatin1Char('.'), 0, 0);
    QString fp = fixed.section(QLatin1Char('.'), 1, 1);
    *allZero = !fixed.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // Trailing zeros are dropped only down to minDec: "0.0#" shows 2.50 as "2.5" and 2.00 as
    // "2.0".
    while (fp.size() > l.minDec && fp.endsWith(QLatin1Char('0')))
        fp.chop(1);
    // With no '0' before the point, a zero integer part is dropped: "#.##" shows 0.5 as ".5".
    if (ip == QLatin1String("0") && l.minInt == 0)
        ip.clear();
    while (ip.size() < l.minInt)
        ip.prepend(QLatin1Char('0'));

    const QLocale locale;
    const QString group = locale.groupSeparator();
    const int n = int(ip.size());
    QString out = sign;
    // pos counts from the ones digit. A group separator follows each digit whose pos is a non-zero
    // multiple of 3, so "1234" is written as "1", a separator, then "234".
    auto emitDigit = [&](int pos) {
        out += ip[n - 1 - pos];
        if (l.thousands && pos > 0 && pos % 3 == 0)
            out += group;
    };
    QChar quote;
    bool afterPoint = false;
    int intIndex = 0;
    int fracIndex = 0;
    for (int i = 0; i < section.size(); ++i) {
        const QChar ch = section[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            else
                out += ch;
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
        } else if ((ch == QLatin1Char('0') || ch == QLatin1Char('#')) && !afterPoint) {
            // pos counts the places leftward from the point; the first place met has the highest
            // pos.
            const int pos = l.intPlaces - 1 - intIndex;
            // The first integer place also writes every digit beyond the picture's places, so "0"
            // shows 12345 in full.
            if (intIndex++ == 0) {
                for (int p = n - 1; p >= pos; --p)
                    emitDigit(p);
            } else if (pos < n) {
                emitDigit(pos);
            }
        } else if (ch == QLatin1Char('0') || ch == QLatin1Char('#')) {
            // Fraction places beyond the trimmed digits write nothing, which is how '#' hides
            // trailing zeros.
            if (fracIndex < fp.size())
                out += fp[fracIndex];
            ++fracIndex;
        } else if (ch == QLatin1Char('.') && !afterPoint) {
            afterPoint = true;
            // A picture with no integer places writes the integer digits at the point, so ".00"
            // shows 12.5 as "12.50".
            if (l.intPlaces == 0)
                for (int p = n - 1; p >= 0; --p)
                    emitDigit(p);
            // The decimal point is written only when fraction digits remain, so "0.##" shows 2 as
            // "2".
            if (!fp.isEmpty())
                out += locale.decimalPoint();
        } else if (ch == QLatin1Char(',')) {
            // Grouping is decided by the layout.
        } else if (isExponentAt(section, i)) {
            // The E keeps the case it has in the picture.
            out += ch;
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (l.exponentPlus)
                out += QLatin1Char('+');
            // The exponent is padded with zeros to exponentDigits, so exponent 5 with "E+00" is
            // written "E+05".
            out += QString::number(std::abs(exponent)).rightJustified(l.exponentDigits, QLatin1Char('0'));
            // The loop skips over the sign and the zeros that scanPicture counted.
            i += 1 + l.exponentDigits;
            // The digits of the exponent are all written; what follows is text.
            afterPoint = true;
            fracIndex = int(fp.size());
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

QString floatToStr(double value)
{
    const QLocale locale;
    // The 'g' format takes up to 15 significant digits and uses the locale's decimal point; any
    // group separators it adds are then removed.
    QString s = locale.toString(value, 'g', 15);
    s.remove(locale.groupSeparator());
    return s;
}

QString formatFloat(const QString &picture, double value)
{
    const QStringList sections = pictureSections(picture);
    // pictureSections always returns at least one section, so sections[0] exists even for an empty
    // picture.
    if (sections[0].isEmpty() || !std::isfinite(value))
        return floatToStr(value);
    const bool negative = value < 0;
    QString section = sections[0];
    QString sign;
    if (negative) {
        // A non-empty negative section replaces the sign. Otherwise the positive section is used
        // with a "-" in front.
        if (sections.size() >= 2 && !sections[1].isEmpty())
            section = sections[1];
        else
            sign = QStringLiteral("-");
    }
    const QString zeroSection = sections.size() >= 3 && !sections[2].isEmpty() ? sections[2] : sections[0];
    bool allZero = false;
    // An exact zero always takes the zero section, which falls back to the first section, and
    // never takes a sign.
    if (value == 0)
        return formatSection(zeroSection, 0, QString(), &allZero);
    const QString text = formatSection(section, std::fabs(value), sign, &allZero);
    // A value that rounds to nothing is shown as zero, without a sign.
    if (allZero)
        return formatSection(zeroSection, 0, QString(), &allZero);
    return text;
}

bool tryStrToFloat(const QString &text, double &value)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    // Text that reads as infinity or NaN is refused like text that is not a number.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool tryStrToDate(const QString &text, QDate &date)
{
    QStringList parts = text.trimmed().split(DateSeparator);
    // A trailing separator is allowed: "1.2." splits into "1", "2" and an empty part, and the
    // empty part is dropped.
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int numbers[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        // Each part must be one to four ASCII digits, so signs and blanks inside a part are
        // refused.
        if (p.isEmpty() || p.size() > 4)
            return false;
        for (QChar ch : p)
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        numbers[i] = p.toInt();
        lengths[i] = int(p.size());
    }
    QChar order = QLatin1Char('y');
    // The first y, m or d in ShortDateFormat decides the order; when none is there, year-first is
    // used.
    for (QChar ch : ShortDateFormat) {
        const QChar c = ch.toLower();
        if (c == QLatin1Char('y') || c == QLatin1Char('m') || c == QLatin1Char('d')) {
            order = c;
            break;
        }
    }
    const int thisYear = QDate::currentDate().year();
    int y = thisYear, m = 0, d = 0, yearLength = 4;
    // Two numbers leave y at the current year.
    if (parts.size() == 3) {
        if (order == QLatin1Char('y'))
            y = numbers[0], yearLength = lengths[0], m = numbers[1], d = numbers[2];
        else if (order == QLatin1Char('m'))
            m = numbers[0], d = numbers[1], y = numbers[2], yearLength = lengths[2];
        else
            d = numbers[0], m = numbers[1], y = numbers[2], yearLength = lengths[2];
        // A one- or two-digit year gets the current year's hundreds added. A three- or four-digit
        // year stands as written, so "007" is year 7.
        if (yearLength <= 2)
            y += thisYear / 100 * 100;
    } else if (order == QLatin1Char('d')) {
        d = numbers[0], m = numbers[1];
    } else {
        m = numbers[0], d = numbers[1];
    }
    // QDate does the range checks, so a day 31 in a 30-day month or a month 13 is refused.
    const QDate result(y, m, d);
    if (!result.isValid())
        return false;
    date = result;
    return true;
}

bool tryStrToDateTime(const QString &text, QDateTime &dateTime)
{
    const QString t = text.trimmed();
    // The first whitespace of any kind separates the date from the time.
    const qsizetype blank = t.indexOf(QRegularExpression(QStringLiteral("\\s")));
    QDate date;
    if (!tryStrToDate(blank < 0 ? t : t.left(blank), date))
        return false;
    QTime time(0, 0);
    if (blank >= 0) {
        // A time needs two or three parts; the seconds stay 0 when they are left out.
        const QStringList parts = t.mid(blank).trimmed().split(QLatin1Char(':'));
        if (parts.size() < 2 || parts.size() > 3)
            return false;
        int v[3] = {0, 0, 0};
        for (int i = 0; i < parts.size(); ++i) {
            bool ok = false;
            v[i] = parts[i].trimmed().toInt(&ok);
            if (!ok)
                return false;
        }
        // toInt accepts a sign, so "-1" parses, but QTime then refuses an hour, minute or second
        // out of range.
        time = QTime(v[0], v[1], v[2]);
        if (!time.isValid())
            return false;
    }
    // A date with no time gets midnight.
    dateTime = QDateTime(date, time);
    return true;
}

} // namespace sirmon
