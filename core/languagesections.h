// The program's own sections of a language file: the shared text tables, the
// month and day names and the help file.
#pragma once
#include "core/inifile.h"

#include <QString>

namespace sirmon {

// The file of the program folder whose name equals `name` ignoring case, as
// it is spelt on disk; "" when there is none.
QString findInProgramDir(const QString &name);

// The help file for language `index` before the language file is read:
// "dezidoza.vez", the Hungarian help for index 1 when present, "vistu.hlp"
// when the chosen one is missing. Names as found on disk.
QString defaultHelpFile(int index);

// Replaces the texts of the tables by [Messages] 1-MessageCount, [ri_diag] 0-39,
// [qi_diag] 0-49, [ti_diag] 0-49, [Kerdoiv] 1-96, [ShortMonth]/[LongMonth]
// 1-12, [ShortDay]/[LongDay] 1-7, [RecTxt] 1-12 and [UpdateRefusal] 1-6; a
// missing key keeps its text. [HELP] HELP becomes `*helpFile` when that file
// exists.
void loadProgramSections(const IniFile &ini, QString *helpFile);

// The template's program sections: [Messages] 1-MessageCount, [RecTxt] 1-12
// and [UpdateRefusal] 1-6 from the current tables. False when a write failed.
bool saveProgramSections(IniFile &ini);

} // namespace sirmon
