/*
 * Lays widgets out in lines that wrap at the available width. Its height therefore depends on its
 * width, which heightForWidth reports. `arrange` serves both measuring and placing, so the
 * reported height and the real placement cannot differ. Hidden (empty) items take no space and
 * cause no gap.
 */
#include "core/ui/flowlayout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace sirmon {

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent)
{
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items and deletes them when it is destroyed.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::gap(Qt::Orientation o) const
{
    // An explicit spacing wins. With no parent widget there is no style to ask, so 6 pixels are
    // used.
    if (spacing() >= 0)
        return spacing();
    // The style's spacing between push buttons, as a box layout would leave.
    const QWidget *w = parentWidget();
    if (!w)
        return 6;
    return w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, o, nullptr, w);
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    QSize size;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        size.setWidth(size.width() + s.width());
        size.setHeight(std::max(size.height(), s.height()));
        ++shown;
    }
    // Gaps are counted only between the items that are shown.
    size.rwidth() += std::max(0, shown - 1) * gap(Qt::Horizontal);
    const QMargins m = contentsMargins();
    return size.grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The layout can shrink down to one item per line, so the minimum is just the widest item and
    // the tallest item.
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
    const QMargins m = contentsMargins();
    return size.grownBy(m);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int dx = gap(Qt::Horizontal), dy = gap(Qt::Vertical);
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // An item wraps only when it is not the first one on its line. An item wider than the area
        // therefore sits alone on its own line instead of looping. For example, in a 200-pixel
        // area with 6-pixel gaps and three items 80 wide and 20 tall, the third item would end at
        // 252, so it moves to y = 26 and the height is 46.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            // The next line.
            x = area.x();
            y += lineHeight + dy;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + dx;
        lineHeight = std::max(lineHeight, s.height());
    }
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace sirmon
