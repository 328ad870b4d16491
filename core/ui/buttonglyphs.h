// Pictures on the windows' speed buttons. A button keeps its caption; the
// glyph sits above it so that a clinician tells the buttons apart at a glance.
#pragma once
#include <QIcon>
#include <QString>
#include <span>

class QAbstractButton;
class QWidget;

namespace sirmon {

struct ButtonGlyph
{
    // "Button" for every window, or "Window.Button" where one window's button
    // of that name means something else (the window's object name).
    const char *button;
    // Freedesktop icon name from the desktop's theme; "" where none fits.
    const char *themeName;
    // Our own drawing in the glyph resource (":/glyphs/<name>.svg").
    const char *fallback;
};

std::span<const ButtonGlyph> buttonGlyphTable();

// The entry of `button` in `window` ("Window.Button" first, then "Button");
// null when the table has none.
const ButtonGlyph *findButtonGlyph(const QString &window, const QString &button);

// Our drawing alone, painted in the palette's button-text colour (its disabled
// form for disabled buttons) at any size and device pixel ratio.
QIcon fallbackGlyphIcon(const ButtonGlyph &glyph);
// The theme's icon when the desktop has one, else our drawing.
QIcon glyphIcon(const ButtonGlyph &glyph);

// Buttons of `window` (not of the dialogs it owns) whose names the table knows
// get their glyph; a tool button shows its caption under it.
void applyButtonGlyphs(QWidget *window);
// One button, by the entry named `key` ("EditVelemenyBtn.1" for its second
// picture); false when the table has no such entry.
bool setButtonGlyph(QAbstractButton *button, const QString &window, const QString &key);

} // namespace sirmon
