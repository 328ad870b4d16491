// The rules of the preferences dialog that need no window: what confirming
// checks, and where the comment phrases are kept.
#pragma once
#include <QString>
#include <QStringList>

namespace sirmon {

// What the confirmation checks, as the dialog's fields hold it.
struct PreferencesEntry
{
    QString gdtDir;
    QString gdtName;
    bool serverMode = false;
    QString serverUrl;
};

// The error to show before the dialog may close, "" when the entry is valid:
// the GDT folder must exist, the trimmed GDT short name must have four
// characters, and server mode needs a server address.
QString preferencesError(const PreferencesEntry &entry);

// The date-format code of a list text: its first two characters.
QString dateFormatCodeOfText(const QString &text);

// The file the comment phrases live in: the language file when it exists,
// else the settings file.
QString commentPhrasesFile(const QString &languageFile, const QString &settingsFile);

// Writes the phrases to [Comment] of `path` as one change: N = their count,
// Comment<i> = the i-th phrase in double quotes. False when the file could
// not be written (`error` then says why, the file is as it was).
bool writeCommentPhrases(const QString &path, const QStringList &phrases, QString *error);

} // namespace sirmon
