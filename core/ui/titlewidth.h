// A window manager shortens a title its bar cannot hold ("Terhe...ítása"):
// a small dialog is made at least as wide as its title with the bar's icon
// and buttons beside it.
#pragma once
#include <QString>

class QFont;
class QWidget;

namespace sirmon {

// The width a title bar needs for `title`. The bar's font is the window
// manager's own; the bold face of `font` stands in for it, and the icon and
// three buttons each take a square as high as the bar.
int titleBarWidth(const QString &title, const QFont &font);
// Raises the window's minimum width to its title's, never lowers it; called
// once the language file has set the title.
void keepTitleWhole(QWidget &window);

} // namespace sirmon
