/*
 * Checks a preferences entry before the dialog closes, chooses which file holds the comment
 * phrases, and writes those phrases as one INI batch; the functions share no state and can be
 * called in any order.
 */
#include "mainwin/preferences.h"

#include "core/inifile.h"
#include "core/texttables.h"

#include <QFileInfo>

namespace sirmon {

QString preferencesError(const PreferencesEntry &entry)
{
    if (!QFileInfo(entry.gdtDir).isDir())
        return QStringLiteral("GDT Directory doesn't exists!");
    // The name is trimmed before its length is checked, so " ABCD " passes while "ABC" or "ABCDE"
    // fails.
    if (entry.gdtName.trimmed().size() != 4)
        return QStringLiteral("GDT Name length must be 4 char!");
    if (entry.serverMode && entry.serverUrl.trimmed().isEmpty())
        return MessageTable[MessageId::ServerUrlRequired];
    return {};
}

QString dateFormatCodeOfText(const QString &text)
{
    return text.left(2);
}

QString commentPhrasesFile(const QString &languageFile, const QString &settingsFile)
{
    return QFileInfo(languageFile).isFile() ? languageFile : settingsFile;
}

bool writeCommentPhrases(const QString &path, const QStringList &phrases, QString *error)
{
    IniFile ini(path);
    // N and every Comment<i> are held until commitBatch, so three phrases land together as N=3 and
    // Comment1..Comment3.
    ini.beginBatch();
    ini.writeInteger(u"Comment", u"N", int(phrases.size()));
    for (qsizetype i = 0; i < phrases.size(); ++i)
        ini.writeString(u"Comment", QStringLiteral("Comment%1").arg(i + 1),
                        QLatin1Char('"') + phrases[i] + QLatin1Char('"'));
    if (ini.commitBatch())
        return true;
    // `error` may be null, and then the false return is the only sign of failure.
    if (error)
        *error = ini.writeError();
    return false;
}

} // namespace sirmon
