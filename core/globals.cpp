/*
 * Defines the program-wide variables declared in the header with their start values, and sets
 * ProgramDir from the environment or from the program file's folder.
 */
#include "core/globals.h"

#include <QFileInfo>

namespace sirmon {

QString ProgramDir;
QString DateFormatCode = QStringLiteral("HU");
QString ShortDateFormat = QStringLiteral("yyyy-mm-dd");
QChar DateSeparator = QLatin1Char('-');
QString DateTimeFormatStr = QStringLiteral("yyyy-mm-dd hh:mm:ss");
std::atomic<bool> LogOpen{false};
bool ModalDialogActive = false;
bool DialogJustClosed = false;
bool TypeSwitchDown = false;
bool ProgramStarted = false;
bool UpdateForAll = false;
bool UpdateInstalled = false;
const QString BuiltInTitle = QStringLiteral("Vistu ECG system. Tavrix Ltd");
const QString BuiltInUpdateUrl = QStringLiteral("http://update.tavrix.example/Fb/Upgrade/");
const QString UpdateChannelWord = QStringLiteral("FA");
const QString AlternativeUpdateUrl = QStringLiteral("http://update2.tavrix.example/Vistu/pwomxkatle");
// This has to be defined after BuiltInUpdateUrl: definitions in one file are initialised in order,
// so the copy sees the finished value (the same holds for UploadUrl and WindowTitle below).
QString ProgramUpdateUrl = BuiltInUpdateUrl;
const QString BuiltInUploadUrl = QStringLiteral("https://upload.tavrix.example/Vistu/upload.php");
QString UploadUrl = BuiltInUploadUrl;
QString TitleText = BuiltInTitle;
QString HelpFileName;
// This is a plain copy at start, not yet cut to any length.
QString WindowTitle = TitleText;

void initProgramDir(const QString &applicationFilePath)
{
    // An unset or empty variable both fall back to the program file's folder.
    QString dir = qEnvironmentVariable("SIRMON_PROGRAM_DIR");
    if (dir.isEmpty())
        dir = QFileInfo(applicationFilePath).absolutePath();
    // With the trailing '/', a file name can be appended directly: "/opt/x" becomes "/opt/x/".
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    ProgramDir = dir;
}

} // namespace sirmon
