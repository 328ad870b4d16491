// advdbcode: sets the administrator code of the preferences' database page.
//
//   advdbcode INI       reads the code (16 characters) from standard input
//
// Writes [Main] AdvDBCode of the settings file INI as a salted SHA-256; the
// code itself is never stored. The code comes on standard input so that it
// does not show in the process list or the shell's history.
#include "core/advdbcode.h"
#include "core/inifile.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        fprintf(stderr, "usage: advdbcode INI   (the code on standard input)\n");
        return 2;
    }
    QTextStream in(stdin);
    const QString code = in.readLine().trimmed();
    if (code.size() != sirmon::AdvancedCodeLength) {
        fprintf(stderr, "advdbcode: the code must have %d characters\n", sirmon::AdvancedCodeLength);
        return 1;
    }
    sirmon::IniFile ini(args[1]);
    if (!ini.writeString(u"Main", u"AdvDBCode", sirmon::makeAdvancedCodeEntry(code, sirmon::newAdvancedCodeSalt()))) {
        fprintf(stderr, "advdbcode: %s: %s\n", qPrintable(args[1]), qPrintable(ini.writeError()));
        return 1;
    }
    return 0;
}
