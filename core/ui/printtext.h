// Text on paper: broken into lines for a width, drawn in a box with a mark
// where it goes on, and the patient header's labels and values.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class QFont;
class QPaintDevice;
class QPainter;
class QRect;

namespace sirmon {

// `text` broken into lines no wider than `width` on `device`: at its own
// line breaks, between words, and inside a word longer than the width.
QStringList wrapText(const QString &text, const QFont &font, const QPaintDevice *device, int width);

// `text` word-wrapped into `box` with the painter's font and pen, its line
// breaks kept. When it does not fit, the box's last line shows `mark` in
// place of the text; returns the lines from there on (none when all fit).
QStringList drawTextInBox(QPainter &p, const QRect &box, const QString &text, const QString &mark);

// The mark of a box or text column on paper whose text goes on after it.
QString continuedInPrintMark();

struct HeaderField
{
    QString label;
    QString value;   // empty: the label alone
};

// Labels one under the other from (x, top), each value in bold `valueDx` to
// the right of its label and broken into as many lines as the room up to
// `right` asks, so that no value runs into the next column or off the page.
// Returns the y under the last line.
int drawHeaderFields(QPainter &p, int x, int top, int right, int valueDx, int lineHeight,
                     const QList<HeaderField> &fields);

} // namespace sirmon
