// The translation component: applies a language file to a window's tagged
// controls and writes their texts into a template. The rules per class are
// in core/languagerules.h; this only walks the widgets.
#pragma once
#include "core/inifile.h"
#include "core/languagerules.h"

#include <QList>
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace sirmon {

// Marks `o` as translatable in the program's component naming ("TLabel",
// "TBitBtn", "TMenuItem", ...). The component name is the object name unless
// `name` gives one (a tab page that is also a named list, a form's label).
// A grid's title row is read from its model's horizontal header; a graph
// gives its axis titles as the properties "xAxisTitle" and "yAxisTitle" (a
// second vertical axis's as "y2AxisTitle"); a captioned bevel, or a label
// that shows more than its caption, its caption as "caption".
void setComponentClass(QObject *o, const char *className, const char *name = nullptr);
QString componentClass(const QObject *o);
QString componentName(const QObject *o);

// Applies the current language file to a window that is being shown. Until
// the main window installs it, windows keep their built-in texts.
using LanguageHook = std::function<void(QWidget *window)>;
LanguageHook setLanguageHook(LanguageHook hook);
void applyLanguage(QWidget *window);

class LanguageTexts
{
public:
    // The window's tagged controls, in the order they were tagged (their
    // creation order); controls of other windows below it (its dialogs) are
    // not its own.
    static QList<QObject *> components(QWidget *window);

    // Writes the window's sections into `ini` (inside its batch, if one is open).
    static bool saveTexts(QWidget *window, IniFile &ini);
    // Applies the file: a missing file, section or key changes nothing.
    static void loadTexts(QWidget *window, const QString &fileName);
    static void loadTexts(QWidget *window, const IniFile &ini);

    static QString encodeSection(const QString &name) { return sirmon::encodeSection(name); }
    static QString escapeLineBreaks(const QString &t) { return sirmon::escapeLineBreaks(t); }
    static QString unescapeLineBreaks(const QString &t) { return sirmon::unescapeLineBreaks(t); }
};

} // namespace sirmon
