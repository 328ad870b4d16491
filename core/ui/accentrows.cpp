#include "core/ui/accentrows.h"

#include <QFontMetrics>
#include <QLabel>

namespace sirmon {

int accentOvershoot(const QFontMetrics &fm)
{
    // The ink of the tallest Hungarian capitals, double acute and acute
    // accents and the dots of Ö and Ü among them.
    const int inkTop = -fm.tightBoundingRect(QStringLiteral("ŐŰÁÉÍÓÚÖÜ")).top();
    return qMax(0, inkTop - fm.ascent());
}

int accentRowHeight(const QFontMetrics &fm)
{
    // Centred text: the row grows by the overshoot on both sides, and by a
    // pixel for the anti-aliased edge of the accent.
    return fm.height() + 2 * accentOvershoot(fm) + 2;
}

QSize AccentRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(0, accentRowHeight(option.fontMetrics)));
}

void makeRoomForAccents(QLabel *label)
{
    // The label cuts its drawing off at its contents: the room must lie
    // inside them, as the label's own margin.
    const int room = accentOvershoot(label->fontMetrics());
    if (room > 0)
        label->setMargin(qMax(label->margin(), room + 1));
}

} // namespace sirmon
