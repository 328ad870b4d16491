// GDT 2.1 line codec: three-digit length, four-digit field id, content, CR LF,
// text in the OEM code page.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace sirmon {

// Longest content one line can carry: 3 + 4 + 990 + 2 = 999 bytes.
constexpr int GdtMaxContentBytes = 990;

struct GdtLine
{
    QString field;     // four digits
    QString content;
};

// Encodes one field; content longer than one line can hold continues on
// further lines of the same field. Control bytes in the content become blanks.
QByteArray encodeGdtLine(const QString &field, const QString &content);
QByteArray encodeGdtLines(const QList<GdtLine> &lines);

struct GdtReadError
{
    int lineNumber = 0;   // 1-based line of the file
    QString field;        // field id as far as it could be read
    QString what;
};

// Splits a request file into its lines. Blank lines are skipped; a line whose
// bytes exceed its announced length less two (the length counts itself and the
// line end) fails the whole file. CR LF and LF line ends are both accepted.
// On failure returns false and fills `error`.
bool decodeGdtLines(const QByteArray &bytes, QList<GdtLine> *lines, GdtReadError *error);

} // namespace sirmon
