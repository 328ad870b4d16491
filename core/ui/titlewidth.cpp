#include "core/ui/titlewidth.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace sirmon {

int titleBarWidth(const QString &title, const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int bar = fm.height() + 8;
    // Text, icon and three buttons, with the frame's margins on both sides.
    return fm.horizontalAdvance(title) + 4 * bar + 2 * fm.averageCharWidth() + 16;
}

void keepTitleWhole(QWidget &window)
{
    window.setMinimumWidth(std::max(window.minimumWidth(), titleBarWidth(window.windowTitle(), window.font())));
}

} // namespace sirmon
