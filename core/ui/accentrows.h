// Room for the accents of capitals (É, Ö, Ő, Ű), which in many fonts reach
// above the ascent that list rows and labels are measured from, and so are
// cut off: "ÉS" would read "ES".
#pragma once
#include <QStyledItemDelegate>

class QFontMetrics;
class QLabel;

namespace sirmon {

// How far the tallest accented capital reaches above `fm`'s ascent; 0 when
// the ascent holds it.
int accentOvershoot(const QFontMetrics &fm);

// A row that holds one line of such capitals with its text centred.
int accentRowHeight(const QFontMetrics &fm);

// List rows at least accentRowHeight of their font tall.
class AccentRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Gives `label` room above its first line for the accents of its font.
void makeRoomForAccents(QLabel *label);

} // namespace sirmon
