// A layout that places its items left to right and begins a new line where
// the next one would pass the right edge, so that a row of buttons wraps
// instead of making its window wider than the screen.
#pragma once
#include <QLayout>
#include <QList>

namespace sirmon {

class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One line holding every item; at least the widest item.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only when `apply`); the height they take.
    int arrange(const QRect &rect, bool apply) const;
    int gap(Qt::Orientation o) const;

    QList<QLayoutItem *> m_items;
};

} // namespace sirmon
