// The QColor of a settings colour (Win32 0x00BBGGRR integer).
#pragma once
#include <QColor>

namespace sirmon {

QColor qColorFromWin(int color);

} // namespace sirmon
