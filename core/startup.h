// The program's start: everything from the first line of main up to the event
// loop, in one fixed order, and the ordered end after it.
#pragma once
#include "core/appevents.h"

#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace sirmon {

class InstanceChannel;

// The line under message AlreadyRunning that tells a second start what to do.
inline const QString SecondInstanceHint = QStringLiteral(
    "A program ennek a felhasználónak már fut: váltson a futó ablakára, vagy zárja be azt, és indítsa újra.");

// The places where windows, the database and the patient list join the start.
// Each runs at its step; an empty one is skipped. Exceptions thrown by the
// database and list steps are not caught here (the program ends with them).
struct StartupHooks
{
    // Application object set up (title, help file) after the single-instance test.
    std::function<void()> initApplication;

    // Forms, created in this order. createMainWindow returns the object that
    // receives the start message; the instance channel listens from then on.
    std::function<void()> createDataModule;
    std::function<QObject *()> createMainWindow;
    std::function<void()> createPatientFilterDialog;
    std::function<void()> createSplash;
    std::function<void()> createFamilyDialog;
    std::function<void()> createMeasSourceForm;

    // Splash: shown and repainted at once, faded, closed.
    std::function<void()> showSplash;
    std::function<void(int transPercent)> setSplashTransPercent;
    std::function<void()> closeSplash;

    // Database, in this order.
    std::function<void()> openDatabase;
    std::function<void()> upgradeDbEcgLastMod;
    std::function<void()> upgradeDbDownloadTable;
    std::function<void()> fillMissingPatientHeaders;

    // Patient list, mode 0.
    std::function<void()> loadPatientList;

    // Further forms, in this order.
    std::function<void()> createStatusForm;
    std::function<void()> createProgressForm;
    std::function<void()> createProgressFormSmall;
    std::function<void()> createUploadProgressForm;

    // The first patient of the list becomes current and its recordings are listed.
    std::function<void()> selectFirstPatient;
    // The patient insert and update statements.
    std::function<void()> setPatientSqlTexts;

    // Shows the main window and runs the event loop; returns the exit code.
    std::function<int()> runEventLoop;
};

struct StartupOptions
{
    QString programPath;        // the program file (file types are registered with it)
    QStringList arguments;      // command-line arguments without the program name
    int splashHoldMs = 3000;    // the splash closes this long after it was shown
};

// Runs the whole start and then the event loop; returns the process's exit
// code. A second instance ends here with 0 after handing its request over or
// showing message AlreadyRunning.
int runStartSequence(const StartupOptions &options, const StartupHooks &hooks);

// The steps that need no windows, exposed for their own tests.

// Date formats and name tables back to the built-in ones.
void resetDateFormatsAndNameTables();
// [Main] Date, UP, Title, Lang, READ_ONLY, UpdateRestart of ekg_2.ini, when it exists.
void readEarlySettings();
// [Messages] 1..200 of the language file of LanguageIndex, when it exists.
void loadMessageTexts();
// The previous instance ends to start an updated program: wait for its lock,
// polling every 500 ms for up to 10 s. True when the lock is ours.
bool waitForUpdateRestart(InstanceChannel &channel);
// The settings file existed and its [Main] Configured is not false.
bool configuredFromFile(const QString &iniPath);
// AppEvent::StartupDone, AppEvent::FirstRun or 0 (none).
int startMessageFor(bool configured, bool readOnly);
// Splash translucency `elapsedMs` after it was shown: 90 down to 0 within
// 1.5 s, rounded half to even, in integers.
int splashTransPercent(quint32 elapsedMs);

} // namespace sirmon
