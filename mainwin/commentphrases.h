// Phrases of the comment editor: where they are read from, and how one is
// put into a line of text at the caret.
#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

namespace sirmon {

// Marks where the caret stands once a phrase is in; matched without case.
inline constexpr QLatin1String CaretMarker("<$CRS$>");

// The phrases of section [Comment] (N, then Comment1..CommentN) of the language
// file when that file exists, else of the settings file. A missing key gives an
// empty phrase, as the menu always has N items.
QStringList readCommentPhrases(const QString &languageFile, const QString &settingsFile);

// The phrase as a menu item inserts it: with the caret marker appended (after a
// blank) when it has none.
QString phraseWithCaretMarker(const QString &phrase);

struct PhraseInsertion
{
    QString line;          // the line with the phrase in it
    int caret = 0;         // caret column afterwards (counted from 0)
    bool caretMoved = false; // false: the phrase had no marker, the caret stays
};

// Inserts `phrase` into `line` at `column`. Every caret marker is removed and the
// caret goes where the first one was. At the start of a line, or after a full
// stop and any blanks, the phrase starts with a capital letter.
PhraseInsertion insertPhraseInLine(const QString &line, int column, QString phrase);

} // namespace sirmon
