// Placeholder; the full formatter replaces this file.
#include "core/datefmt.h"
#include "core/globals.h"

namespace sirmon {

QString FormatDateTime(const QString &pattern, const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void ApplyDateFormatCode(const QString &code)
{
    DateFormatCode = code;
}

} // namespace sirmon
