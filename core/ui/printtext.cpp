/*
 * Wraps text to a pixel width with QTextLayout and draws it line by line on a painter. layOut
 * turns typed line breaks into Unicode line separators, so one layout handles both typed breaks
 * and wrapping. It records each line's start and length. wrapText returns those lines.
 * drawTextInBox draws as many as fit and returns the unprinted rest. drawHeaderFields prints label
 * and value rows with bold, wrapped values.
 */
#include "core/ui/printtext.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace sirmon {

namespace {

// The text with its line breaks as line separators, and where each of its
// lines for `width` starts and how long it is.
struct LaidOutText
{
    QString text;
    std::vector<std::pair<int, int>> lines;
    // Separators are removed so a line ending on a typed break does not draw it.
    QString line(std::size_t i) const
    {
        QString piece = text.mid(lines[i].first, lines[i].second);
        piece.remove(QChar::LineSeparator);
        return piece;
    }
};

LaidOutText layOut(const QString &text, const QFont &font, const QPaintDevice *device, int width)
{
    LaidOutText out;
    out.text = text;
    // "\r\n" is replaced first, so a Windows break becomes one separator rather than two.
    out.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(out.text, font, const_cast<QPaintDevice *>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Clamped to one pixel, so a zero or negative box width still gives a positive line width.
        line.setLineWidth(std::max(1, width));
        out.lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

} // namespace

QStringList wrapText(const QString &text, const QFont &font, const QPaintDevice *device, int width)
{
    const LaidOutText t = layOut(text, font, device, width);
    QStringList lines;
    for (std::size_t i = 0; i < t.lines.size(); ++i)
        lines << t.line(i);
    return lines;
}

QStringList drawTextInBox(QPainter &p, const QRect &box, const QString &text, const QString &mark)
{
    const LaidOutText t = layOut(text, p.font(), p.device(), box.width());
    const QFontMetrics fm(p.font(), p.device());
    const int lh = fm.height();
    // Whole lines that fit. Example: a box 99 px high with 20 px lines gives (99 + 1) / 20 = 5.
    const int room = lh > 0 ? std::max(0, (box.height() + 1) / lh) : 0;
    const bool cut = int(t.lines.size()) > room;
    // When cut, the last slot goes to the mark. Example: 7 lines and room 5 draw 4 lines, then the
    // mark.
    const int shown = cut ? std::max(0, room - 1) : int(t.lines.size());
    for (int i = 0; i < shown; ++i)
        p.drawText(box.left(), box.top() + i * lh + fm.ascent(), t.line(std::size_t(i)));
    if (!cut)
        return {};
    // With no room at all, nothing is drawn and the whole text is returned.
    if (room > 0)
        p.drawText(box.left(), box.top() + shown * lh + fm.ascent(), mark);
    // The rest as it was typed: the page it goes on to breaks it for its own width.
    return t.text.mid(t.lines[std::size_t(shown)].first).split(QChar::LineSeparator);
}

QString continuedInPrintMark() { return QStringLiteral("... (folytatás)"); }

// The label is drawn plain at x. The value is drawn bold at x + valueDx and wrapped to the width
// left before right. Each value line moves y down by lineHeight, and an empty value still takes
// one line. Returns the y below the last line, with the plain font set.
int drawHeaderFields(QPainter &p, int x, int top, int right, int valueDx, int lineHeight,
                     const QList<HeaderField> &fields)
{
    QFont plain = p.font();
    plain.setBold(false);
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetrics plainMetrics(plain, p.device()), boldMetrics(bold, p.device());
    int y = top;
    for (const HeaderField &f : fields) {
        p.setFont(plain);
        p.drawText(x, y + plainMetrics.ascent(), f.label);
        p.setFont(bold);
        const QStringList lines = f.value.isEmpty() ? QStringList{QString()}
                                                    : wrapText(f.value, bold, p.device(), right - x - valueDx);
        for (const QString &line : lines) {
            p.drawText(x + valueDx, y + boldMetrics.ascent(), line);
            y += lineHeight;
        }
    }
    p.setFont(plain);
    return y;
}

} // namespace sirmon
