/*
 * Reads the comment editor's phrase list from an INI file and puts a chosen phrase into a line of
 * text. The phrase's caret marker decides where the caret lands, and the text to the left of the
 * insertion point decides whether the phrase starts with a capital.
 */
#include "mainwin/commentphrases.h"
#include "core/inifile.h"

#include <QFileInfo>
#include <algorithm>

namespace sirmon {

namespace {
// A hand-edited file with a wild N must not build a menu without end.
constexpr int MaxPhrases = 1000;
} // namespace

QStringList readCommentPhrases(const QString &languageFile, const QString &settingsFile)
{
    const IniFile ini(QFileInfo(languageFile).isFile() ? languageFile : settingsFile);
    // A missing or negative N gives no phrases; a larger one is capped.
    const int n = std::min(ini.readInteger(u"Comment", u"N", 0), MaxPhrases);
    QStringList phrases;
    for (int i = 1; i <= n; ++i)
        phrases.append(ini.readString(u"Comment", QStringLiteral("Comment%1").arg(i), QString()));
    return phrases;
}

QString phraseWithCaretMarker(const QString &phrase)
{
    if (phrase.contains(CaretMarker, Qt::CaseInsensitive))
        return phrase;
    return phrase + QLatin1Char(' ') + CaretMarker;
}

PhraseInsertion insertPhraseInLine(const QString &line, int column, QString phrase)
{
    const int x = std::clamp(column, 0, int(line.size()));
    PhraseInsertion result;
    result.caret = x;
    const qsizetype marker = phrase.indexOf(CaretMarker, 0, Qt::CaseInsensitive);
    if (marker >= 0) {
        phrase.remove(CaretMarker, Qt::CaseInsensitive);
        // The first marker's offset still holds once all markers are removed, since no marker
        // comes before it.
        result.caret = x + int(marker);
        result.caretMoved = true;
    }
    // Steps back over blanks to the character before the insertion point: "Done.  " at column 7
    // lands on '.', so the phrase is capitalised.
    int i = x - 1;
    while (i >= 0 && line.at(i) == QLatin1Char(' '))
        --i;
    if ((i < 0 || line.at(i) == QLatin1Char('.')) && !phrase.isEmpty())
        phrase.replace(0, 1, phrase.at(0).toUpper());
    result.line = line.left(x) + phrase + line.mid(x);
    return result;
}

} // namespace sirmon
