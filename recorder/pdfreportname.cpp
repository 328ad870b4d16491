/*
 * Builds the proposed report name in one pass: it joins the names, turns each listed or control
 * character into '_', folds accented letters, strips leading dots, then appends the timestamp.
 */
#include "recorder/pdfreportname.h"

#include "core/datefmt.h"
#include "core/textutil.h"

namespace sirmon {

QString defaultPdfReportName(const QString &familyName, const QString &firstName, const QDateTime &now)
{
    static const QString replaced = QStringLiteral(" \"*:<>?[]|/\\");
    QString name = familyName + QLatin1Char(' ') + firstName.trimmed();
    for (QChar &c : name)
        if (replaced.contains(c) || c.unicode() < 0x20 || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    name = translateChars(name, AccentedLetters, PlainLetters);
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == QLatin1Char('.'))
        ++dots;
    // Example: family ".Kiss" and first " Anna " give "Kiss_Anna" before the timestamp; only dots
    // at the very start are dropped.
    return name.mid(dots) + formatDateTime(QStringLiteral("yyyymmddhhnn"), now);
}

} // namespace sirmon
