/*
 * Draws the rows of the recording list, with an optional coloured two-character severity prefix
 * before each row's text. setRecordingItemText stores the severity colour in SeverityColourRole
 * next to the text when an item is filled. paint uses that stored colour and works it out from the
 * text only for items filled some other way.
 */
#include "mainwin/ui/recordingdelegate.h"
#include "mainwin/severity.h"

#include <QListWidgetItem>
#include <QPainter>

namespace sirmon {

namespace {
// The list is read at a glance; longer texts only come from broken rows.
constexpr int MaxDrawnChars = 200;
} // namespace

void setRecordingItemText(QListWidgetItem *item, const QString &text)
{
    item->setText(text);
    const Rgb c = severityColour(text);
    item->setData(SeverityColourRole, QColor(c.r, c.g, c.b));
}

RecordingItemDelegate::RecordingItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

RecordingItemDelegate::Parts RecordingItemDelegate::drawnParts(const QString &text, bool showSeverity)
{
    // The rest always starts at the third character, whether or not the prefix is shown, and is
    // cut to MaxDrawnChars characters, so "! Abc" gives prefix "! " and rest "Abc".
    return {showSeverity ? text.left(2) : QString(), text.mid(2, MaxDrawnChars)};
}

void RecordingItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const Parts parts = drawnParts(text, m_showSeverity);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor fontColour = selected ? option.palette.highlightedText().color() : option.palette.text().color();
    QColor prefixColour = index.data(SeverityColourRole).value<QColor>();
    if (!prefixColour.isValid()) {
        const Rgb c = severityColour(text);
        prefixColour = QColor(c.r, c.g, c.b);
    }

    painter->save();
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    painter->setFont(option.font);
    QRect r = option.rect.adjusted(2, 0, 0, 0);
    if (m_showSeverity) {
        painter->setPen(prefixColour);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, parts.prefix);
        // The text starts one "W " width in, so rows line up whatever width the prefix's own
        // glyphs have.
        r.setLeft(r.left() + option.fontMetrics.horizontalAdvance(QStringLiteral("W ")));
    }
    painter->setPen(fontColour);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, parts.rest);
    painter->restore();
}

} // namespace sirmon
