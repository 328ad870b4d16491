// Drawing of the recording list's items: the severity prefix in its colour
// (only when severities are shown), then date and kind in the list's colour.
#pragma once
#include <QStyledItemDelegate>

class QListWidgetItem;

namespace sirmon {

// Item data holding the prefix's colour (a QColor).
inline constexpr int SeverityColourRole = Qt::UserRole + 16;

// Sets the item's text and the colour its first character stands for.
void setRecordingItemText(QListWidgetItem *item, const QString &text);

class RecordingItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RecordingItemDelegate(QObject *parent = nullptr);

    void setShowSeverity(bool show) { m_showSeverity = show; }
    bool showSeverity() const { return m_showSeverity; }

    struct Parts
    {
        QString prefix;   // drawn in the severity colour; empty when not shown
        QString rest;     // drawn in the font colour
    };
    // What an item's text is drawn as.
    static Parts drawnParts(const QString &text, bool showSeverity);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool m_showSeverity = false;
};

} // namespace sirmon
