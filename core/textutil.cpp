// Placeholder; the full helpers replace this file.
#include "core/textutil.h"
#include "core/globals.h"

namespace sirmon {

QByteArray ToOem(const QString &s) { return s.toLatin1(); }
QString FromOem(const QByteArray &s) { return QString::fromLatin1(s); }
QString SafeFileName(const QString &s) { return s; }
QString TranslateChars(const QString &text, const QString &, const QString &) { return text; }
int SignOf(long double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
QString LanguageFileName(int index)
{
    static const char *const names[16] = {
        "english.ini", "magyar.ini", "deutsch.ini", "spanish.ini", "greek.ini", "bulgaria.ini",
        "ukrainia.ini", "slovene.ini", "croatian.ini", "serb.ini", "czech.ini", "slovak.ini",
        "rumanian.ini", "french.ini", "polish.ini", "special.ini"};
    if (index < 0 || index > 15)
        return ProgramDir;
    return ProgramDir + QLatin1String(names[index]);
}
QString GetCsvField(const QString &text, int n) { return text.section(QLatin1Char(','), qMax(n, 1) - 1, qMax(n, 1) - 1); }
int GetCsvInt(const QString &text, int n)
{
    bool ok = false;
    const int v = GetCsvField(text, n).toInt(&ok);
    return ok ? v : -1;
}

} // namespace sirmon
