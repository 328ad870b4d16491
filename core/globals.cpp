#include "core/globals.h"
#include "core/settingsglobals.h"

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
bool ProgramStarted = false;
bool UpdateForAll = false;
bool UpdateInstalled = false;
QString ProgramUpdateUrl;
QString TitleText = QStringLiteral("Vistu ECG system. Tavrix Ltd");
QString WindowTitle = TitleText;

void initProgramDir(const QString &applicationFilePath)
{
    QString dir = qEnvironmentVariable("SIRMON_PROGRAM_DIR");
    if (dir.isEmpty())
        dir = QFileInfo(applicationFilePath).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    ProgramDir = dir;
}

int LanguageIndex = 1;
bool ReadOnlyMode = false;
bool UpdateRestart = false;
int GDTTimeOut = 5;
bool VistaMode = false;
int LogLevel = 0;
bool Configured = false;

void resetSettingsGlobals()
{
    LanguageIndex = 1;
    ReadOnlyMode = false;
    UpdateRestart = false;
    GDTTimeOut = 5;
    VistaMode = false;
    LogLevel = 0;
    Configured = false;
}

} // namespace sirmon
