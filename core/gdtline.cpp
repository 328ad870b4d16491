#include "core/gdtline.h"
#include "core/textutil.h"

namespace sirmon {

QByteArray encodeGdtLine(const QString &field, const QString &m_content)
{
    // A CR, LF or other control byte inside a field would split or end the
    // line for the practice system: each goes out as a blank.
    QString content = m_content;
    for (QChar &c : content)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    QByteArray out;
    qsizetype pos = 0;
    do {
        // The OEM code page has one byte per character, so characters and
        // bytes split at the same place.
        const QString part = content.mid(pos, GdtMaxContentBytes);
        const QByteArray text = toOem(field + part);
        out += QByteArray::number(text.size() + 5).rightJustified(3, '0');
        out += text;
        out += "\r\n";
        pos += GdtMaxContentBytes;
    } while (pos < content.size());
    return out;
}

QByteArray encodeGdtLines(const QList<GdtLine> &lines)
{
    QByteArray out;
    for (const GdtLine &l : lines)
        out += encodeGdtLine(l.field, l.content);
    return out;
}

bool decodeGdtLines(const QByteArray &bytes, QList<GdtLine> *lines, GdtReadError *error)
{
    lines->clear();
    qsizetype start = 0;
    int lineNumber = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray raw = bytes.mid(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.trimmed().isEmpty())
            continue;
        bool ok = false;
        int announced = raw.left(3).toInt(&ok);
        if (!ok || raw.size() < 3)
            announced = -1;
        const QString field = QString::fromLatin1(raw.mid(3, 4));
        if (raw.size() > announced - 2) {
            *error = {lineNumber, field,
                      QStringLiteral("line of %1 bytes, announced %2").arg(raw.size() + 2).arg(announced)};
            return false;
        }
        lines->append({field, fromOem(raw.mid(7))});
    }
    return true;
}

} // namespace sirmon
