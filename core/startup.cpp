#include "core/startup.h"
#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/filetypes.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/instancechannel.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/textutil.h"
#include "core/tickcount.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace sirmon {

namespace {

void run(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

QString settingsPath()
{
    return ProgramDir + QStringLiteral("ekg_2.ini");
}

// Only these prefixes, exactly as written, are file requests for the running instance.
bool isHandOverArgument(const QString &arg)
{
    return arg.startsWith(QLatin1String("DUMP=")) || arg.startsWith(QLatin1String("DGSM="));
}

// Second start: hand a file request over, or tell the user one instance runs.
void actAsSecondInstance(const InstanceChannel &channel, const QStringList &arguments)
{
    const QString first = arguments.value(0);
    if (isHandOverArgument(first)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        // The running program has a folder of its own: a relative path is
        // made whole here, where it was meant.
        const QString path = first.mid(5);
        const QString request = path.isEmpty() ? first : first.left(5) + QFileInfo(path).absoluteFilePath();
        QByteArray payload = QFile::encodeName(request);
        payload.append('\0');
        if (payload.size() > qsizetype(InstanceMaxPayload))
            return;   // the running instance would drop it anyway
        channel.send(InstanceRequestId, payload);
        pumpFor(100);
        return;
    }
    // The settings are not read yet: GDTTimeOut is still its built-in 5 seconds.
    // The notice alone leaves a user wondering where the program is.
    timedMessageDlg(MessageTable[MessageId::AlreadyRunning] + QLatin1Char('\n') + SecondInstanceHint, DialogType::Error, DialogButton::Ok, 0,
                    GDTTimeOut);
}

} // namespace

void resetDateFormatsAndNameTables()
{
    resetTextTables();
    ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    DateSeparator = QLatin1Char('-');
}

void readEarlySettings()
{
    if (!QFileInfo(settingsPath()).isFile())
        return;
    const IniFile ini(settingsPath());
    const QString date = ini.readString(SettingsMainSection, u"Date", DateFormatCode);
    DateFormatCode = date;
    applyDateFormatCode(date);
    const QString up = ini.readString(SettingsMainSection, u"UP", QString());
    ProgramUpdateUrl += up;
    if (up.toUpper() == UpdateChannelWord)
        UpdateForAll = true;
    TitleText = ini.readString(SettingsMainSection, u"Title", BuiltInTitle);
    LanguageIndex = ini.readInteger(SettingsMainSection, u"Lang", LanguageIndex);
    ReadOnlyMode = ini.readBool(SettingsMainSection, u"READ_ONLY", ReadOnlyMode);
    UpdateRestart = ini.readBool(SettingsMainSection, u"UpdateRestart", false);
    if (UpdateForAll)
        ProgramUpdateUrl = AlternativeUpdateUrl;
}

void loadMessageTexts()
{
    const QString path = languageFileName(LanguageIndex);
    if (!QFileInfo(path).isFile())
        return;
    const IniFile ini(path);
    for (int n = 1; n <= MessageCount; ++n)
        MessageTable[MessageId(n)] = ini.readString(u"Messages", QString::number(n), MessageTable[MessageId(n)]);
}

bool waitForUpdateRestart(InstanceChannel &channel)
{
    const quint32 start = tickCount();
    do {
        pumpFor(500);
        if (channel.tryLock())
            return true;
    } while (quint32(tickCount() - start) < 10000);
    return false;
}

bool configuredFromFile(const QString &iniPath)
{
    if (!QFileInfo(iniPath).isFile())
        return false;
    return IniFile(iniPath).readBool(SettingsMainSection, u"Configured", true);
}

int startMessageFor(bool configured, bool readOnly)
{
    if (configured)
        return AppEvent::StartupDone;
    return readOnly ? 0 : AppEvent::FirstRun;
}

int splashTransPercent(quint32 elapsedMs)
{
    // round(e / 1500 * 90) = round(3e / 50), halves to even.
    const quint64 scaled = quint64(elapsedMs) * 3;
    quint64 q = scaled / 50;
    const quint64 r = scaled % 50;
    if (r > 25 || (r == 25 && (q & 1)))
        ++q;
    return q >= 90 ? 0 : int(90 - q);
}

int runStartSequence(const StartupOptions &options, const StartupHooks &hooks)
{
    // Built-in formats, names and title; the program's folder.
    resetDateFormatsAndNameTables();
    TitleText = BuiltInTitle;
    initProgramDir(options.programPath);

    // Early settings, message texts, the instance's name.
    readEarlySettings();
    loadMessageTexts();
    WindowTitle = TitleText.left(99);

    // One instance per user and title. The lock is taken atomically, so
    // two starts at the same moment cannot both go on.
    InstanceChannel channel(WindowTitle);
    bool first = UpdateRestart ? waitForUpdateRestart(channel) : false;
    if (!first)
        first = channel.tryLock();
    if (!first) {
        actAsSecondInstance(channel, options.arguments);
        return 0;
    }

    // Application object.
    LogOpen = false;
    QCoreApplication::setApplicationName(QStringLiteral("Vistu"));
    HelpFileName = QStringLiteral("Dezidoza.vez");
    run(hooks.initApplication);

    // Forms. Configured is known by the time the main window reads the settings.
    Configured = configuredFromFile(settingsPath());
    run(hooks.createDataModule);
    QPointer<QObject> mainWindow = hooks.createMainWindow ? hooks.createMainWindow() : nullptr;
    channel.listen();
    run(hooks.createPatientFilterDialog);
    run(hooks.createSplash);
    run(hooks.createFamilyDialog);
    run(hooks.createMeasSourceForm);

    // Splash.
    run(hooks.showSplash);
    const quint32 splashTick = tickCount();

    // Database and patient list.
    run(hooks.openDatabase);
    run(hooks.upgradeDbEcgLastMod);
    run(hooks.upgradeDbDownloadTable);
    run(hooks.fillMissingPatientHeaders);
    run(hooks.loadPatientList);

    if (hooks.setSplashTransPercent)
        hooks.setSplashTransPercent(90);
    run(hooks.createStatusForm);
    run(hooks.createProgressForm);
    run(hooks.createProgressFormSmall);
    run(hooks.createUploadProgressForm);

    // File types; a failure here must not stop the start.
    try {
        registerMissingFileTypes(options.programPath);
    } catch (...) {
        writeDebugLog(QStringLiteral("file type registration failed"));
    }

    // The splash fades in over 1.5 s and goes after the hold time;
    // slow database steps above eat into it.
    while (quint32(tickCount() - splashTick) < quint32(qMax(0, options.splashHoldMs))) {
        if (hooks.setSplashTransPercent)
            hooks.setSplashTransPercent(splashTransPercent(tickCount() - splashTick));
        pumpFor(10);
    }
    run(hooks.closeSplash);

    run(hooks.selectFirstPatient);
    if (const int message = startMessageFor(Configured, ReadOnlyMode); message && mainWindow)
        QCoreApplication::postEvent(mainWindow, new QEvent(QEvent::Type(message)));
    run(hooks.setPatientSqlTexts);

    // The event loop; the lock and the channel live until it ends.
    return hooks.runEventLoop ? hooks.runEventLoop() : 0;
}

} // namespace sirmon
