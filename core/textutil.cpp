#include "core/textutil.h"

#include "core/codepage.h"
#include "core/globals.h"

#include <limits>
#include <optional>

namespace sirmon {

const QString AccentedLetters = QStringLiteral("áÁéÉíÍóÓüÜöÖőŐűŰúÚ");
const QString PlainLetters = QStringLiteral("aAeEiIoOuUoOoOuUuU");

QByteArray toOem(const QString &s)
{
    // Through Windows-1250 first: a character the ANSI text could not hold must
    // not reach the GDT file just because CP852 happens to have it.
    const QByteArray ansi = encodeText(QStringView(s).left(OemTextLimit), CodePage::Windows1250);
    return encodeText(decodeText(ansi, CodePage::Windows1250), CodePage::Cp852);
}

QString fromOem(const QByteArray &s)
{
    const QString text = decodeText(s.left(OemTextLimit), CodePage::Cp852);
    return decodeText(encodeText(text, CodePage::Windows1250), CodePage::Windows1250);
}

QString safeFileName(const QString &s)
{
    static const QString folded = QStringLiteral("áéíóúöüőűÁÉÍÓÚÖÜŐŰ");
    static const QString plain = QStringLiteral("aeiouououAEIOUOUOU");
    const QString name = translateChars(s, folded, plain);
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Everything outside printable ASCII goes, and so does anything a path
        // or a shell pattern would read: the name comes from outside files.
        if (u <= 32 || u >= 127 || u == '*' || u == '.' || u == ':' || u == '?' || u == '/'
            || u == '\\')
            continue;
        out += c;
    }
    return out;
}

QString translateChars(const QString &text, const QString &fromChars, const QString &toChars)
{
    QString out = text;
    for (QChar &c : out) {
        const qsizetype at = fromChars.indexOf(c);
        if (at >= 0 && at < toChars.size())
            c = toChars.at(at);
    }
    return out;
}

int signOf(long double x)
{
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

QString languageFileName(int index)
{
    static const char *const names[16] = {
        "english.ini", "magyar.ini", "deutsch.ini", "spanish.ini", "greek.ini", "bulgaria.ini",
        "ukrainia.ini", "slovene.ini", "croatian.ini", "serb.ini", "czech.ini", "slovak.ini",
        "rumanian.ini", "french.ini", "polish.ini", "special.ini"};
    if (index < 0 || index > 15)
        return ProgramDir;
    return ProgramDir + QLatin1String(names[index]);
}

QString getCsvField(const QString &text, int n)
{
    // Replies keep at most 2000 characters after each field cut, as the recorder's
    // longest reply is far shorter.
    constexpr qsizetype keep = 2000;
    QString rest = text + QLatin1Char(',');
    for (int i = 1; i < n; ++i)
        rest = rest.mid(rest.indexOf(QLatin1Char(',')) + 1, keep);
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : rest.left(comma);
}

namespace {

// Decimal as the class library reads it: blanks before, an optional sign, digits
// and nothing after; the value must fit 32 bits.
std::optional<int> parseDecimal(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    if (i == s.size())
        return std::nullopt;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return std::nullopt;
        v = v * 10 + (s[i].unicode() - u'0');
        if (v > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

// Up to eight hexadecimal digits; eight digits wrap into the sign as the class
// library's reader does ("0xFFFFFFFF" is -1).
std::optional<int> parseHex(QStringView s)
{
    if (s.isEmpty() || s.size() > 8)
        return std::nullopt;
    quint32 v = 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            return std::nullopt;
        v = v << 4 | quint32(d);
    }
    return int(v);
}

} // namespace

int getCsvInt(const QString &text, int n)
{
    const QString field = getCsvField(text, n);
    const std::optional<int> v = field.startsWith(QLatin1String("0x"))
                                     ? parseHex(QStringView(field).mid(2))
                                     : parseDecimal(field);
    return v.value_or(-1);
}

} // namespace sirmon
