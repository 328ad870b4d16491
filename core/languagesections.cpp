/*
 * Reads and writes the program-wide sections of a language file and finds files in the program
 * folder by name regardless of case. Loading overwrites the shared text tables key by key, each
 * key being the decimal index of a table entry, and keeps an entry whose key is missing. Saving
 * writes only the messages, stop reasons and update refusals, each passed through
 * languageFileValue.
 */
#include "core/languagesections.h"
#include "core/globals.h"
#include "core/languagerules.h"
#include "core/texttables.h"

#include <QDir>

namespace sirmon {

namespace {

template <std::size_t N>
void readTable(const IniFile &ini, QStringView section, std::array<QString, N> &table, int first, int last)
{
    // The current entry is the default, so a missing key keeps it; the table must hold index last.
    for (int n = first; n <= last; ++n)
        table[std::size_t(n)] = ini.readString(section, QString::number(n), table[std::size_t(n)]);
}

} // namespace

QString findInProgramDir(const QString &name)
{
    // A name with "/" is refused, so the result is always an entry directly inside the program
    // folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    const QStringList entries = QDir(ProgramDir).entryList(QDir::Files | QDir::Hidden);
    if (entries.contains(name))
        return name;
    // With no exact spelling, the first case-insensitive match in entryList's order wins.
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return QString();
}

QString defaultHelpFile(int index)
{
    QString help = QStringLiteral("dezidoza.vez");
    if (index == 1 && !findInProgramDir(QStringLiteral("vsmed_hu.hlp")).isEmpty())
        help = QStringLiteral("vsmed_hu.hlp");
    const QString found = findInProgramDir(help);
    if (!found.isEmpty())
        return found;
    const QString fallback = findInProgramDir(QStringLiteral("vistu.hlp"));
    // When neither file is on disk the literal name is returned anyway.
    return fallback.isEmpty() ? QStringLiteral("vistu.hlp") : fallback;
}

void loadProgramSections(const IniFile &ini, QString *helpFile)
{
    // The default name also passes through findInProgramDir, so *helpFile keeps its value when the
    // named file is not on disk.
    const QString help = findInProgramDir(ini.readString(u"HELP", u"HELP", QStringLiteral("dezidoza.vez")));
    if (!help.isEmpty())
        *helpFile = help;
    readTable(ini, u"Messages", MessageTable, 1, MessageCount);
    readTable(ini, u"ri_diag", RhythmTexts, 0, 39);
    readTable(ini, u"qi_diag", DepolTexts, 0, 49);
    readTable(ini, u"ti_diag", RepolTexts, 0, 49);
    readTable(ini, u"Kerdoiv", QuestionnaireTexts, 1, 96);
    readTable(ini, u"ShortMonth", ShortMonthNames, 1, 12);
    readTable(ini, u"LongMonth", LongMonthNames, 1, 12);
    readTable(ini, u"ShortDay", ShortDayNames, 1, 7);
    readTable(ini, u"LongDay", LongDayNames, 1, 7);
    readTable(ini, u"RecTxt", StopReasonTexts, 1, 12);
    readTable(ini, u"UpdateRefusal", UpdateRefusalTable, 1, UpdateRefusalCount);
}

bool saveProgramSections(IniFile &ini)
{
    bool ok = true;
    // Each write runs even after a failure; ok stays false once any write fails.
    for (int n = 1; n <= MessageCount; ++n)
        ok = ini.writeString(u"Messages", QString::number(n), languageFileValue(MessageTable[MessageId(n)])) && ok;
    for (int n = 1; n <= 12; ++n)
        ok = ini.writeString(u"RecTxt", QString::number(n), languageFileValue(StopReasonTexts[std::size_t(n)])) && ok;
    for (int n = 1; n <= UpdateRefusalCount; ++n)
        ok = ini.writeString(u"UpdateRefusal", QString::number(n),
                             languageFileValue(UpdateRefusalTable[UpdateRefusal(n)])) && ok;
    return ok;
}

} // namespace sirmon
