// What a language file holds for a window's translatable controls: section
// names, line breaks, and which keys each control class writes and reads.
#pragma once
#include "core/inifile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace sirmon {

// A section name as stored: each character code of the name + 2 (mod 256).
QString encodeSection(const QString &name);
// The form name whose sections a window reads: a trailing "_" and decimal
// number is cut (the last "_" counts), so numbered copies share the sections.
QString languageFormName(const QString &windowName);
// Labels, check boxes and radio buttons keep their line breaks as one
// backslash per CR and per LF; a lone LF counts as CR LF.
QString escapeLineBreaks(const QString &text);
// Each pair of backslashes is a line break ("\n"); a single one stays.
QString unescapeLineBreaks(const QString &text);

// A text as a language file stores it: quoted when it begins or ends with a
// blank or is itself quoted, as the file's reader drops blanks and one pair of
// quotes around a value.
QString languageFileValue(const QString &text);

// The texts of one translatable control, as its window hands them over.
// `className` is the control's class in the program's component naming
// ("TLabel", "TBitBtn", "TMenuItem", ...); it decides the keys and the rules.
struct ComponentTexts
{
    QString className;
    QString name;
    QString text;       // caption, title or group title
    QString hint;       // tool tip
    QStringList items;  // list of a combo box
    QStringList columns;  // column titles of a grid
    QString xText, yText; // axis titles of a graph
    std::optional<QString> y2Text; // title of a graph's second vertical axis, when it has one
};

// True when the language file knows the class.
bool translatableClass(const QString &className);

// Writes the sections of `c` for window `formName` into `ini` (its batch, if
// one is open). False when a write failed.
bool saveComponentTexts(IniFile &ini, const QString &formName, const ComponentTexts &c);
// Applies the sections `ini` holds for `c` of window `windowName` (numbered
// copies read the plain window's sections). Missing sections and keys keep
// the texts.
void loadComponentTexts(const IniFile &ini, const QString &windowName, ComponentTexts &c);

} // namespace sirmon
