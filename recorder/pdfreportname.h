// The file name the real-time window proposes for its PDF report.
#pragma once
#include <QDateTime>
#include <QString>

namespace sirmon {

// Family name, " " and the trimmed first name, with blanks, quotes, '*', ':',
// '<', '>', '?', '[', ']', '|', path separators and control characters made
// '_', accented vowels folded and leading dots dropped (names come from GDT
// requests, archives and the server: none may steer the path), then the time
// as "yyyymmddhhnn". No suffix.
QString defaultPdfReportName(const QString &familyName, const QString &firstName, const QDateTime &now);

} // namespace sirmon
