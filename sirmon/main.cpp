// Sirmon: the program. The start sequence does the work; this file gives it
// the windows and ends the program in order.
#include "core/closesignals.h"
#include "core/databasestart.h"
#include "core/debuglog.h"
#include "core/detachedstart.h"
#include "core/exittasks.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/securehash.h"
#include "core/settingsglobals.h"
#include "core/startup.h"
#include "core/ui/messagedialogs.h"
#include "core/ui/qttranslations.h"
#include "core/ui/splashscreen.h"
#include "mainwin/ui/mainwindow.h"
#include "recorder/kelvotransport.h"
#include "recorder/recorderlink.h"
#include "sirmon/programhooks.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <utility>

using namespace sirmon;

namespace {

// The database could not be opened: the start ends there.
struct StartAborted
{
};

// Set once the program has ended in order: its exit has nothing left to do.
bool g_endedInOrder = false;

// The display server went away (or dropped the program): the toolkit ends the
// process with exit() from inside the event loop, so no window closes and
// main() never returns. What must not be lost (a stress test under load) has
// been finished by its exit task by now. The rest of the ordered end that
// needs no window follows: the link worker stops delivering into what the
// exit is about to destroy, and the database is let go before its engine
// shuts down (its exit handlers were registered before this one).
void endPastTheWindows()
{
    if (std::exchange(g_endedInOrder, true))
        return;
    writeDebugLog(QStringLiteral("the program ends without its windows"));
    ignoreCloseSignals();
    runExitTasks();
    stopKelvoReceive();
    closeKelvoLink();
    delete std::exchange(appDatabase, nullptr);
    closeDebugLog();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installQtTranslations();

    installWidgetDialogHandler();
    programHooksAtStart(app);

    std::unique_ptr<MainWindow> mainWindow;
    QPointer<SplashScreen> splash;
    bool loopRunning = false;
    bool closeAtLoop = false;

    // Hashing a patient header may take a moment: the busy cursor meanwhile.
    SecureHash::setCursorHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    StartupHooks hooks;
    // The data module first: the main window's creation opens its database
    // with the settings it has just read.
    hooks.createDataModule = [] { appDatabase = new Database(DbSettings{FBDB, FBPassword, DoctorName}); };
    hooks.createMainWindow = [&]() -> QObject * {
        MainWindowSeams seams;
        programHooksSeams(seams);
        mainWindow = std::make_unique<MainWindow>(app.arguments().mid(1), std::move(seams));
        // A session that ends the program goes through the window's close.
        // Taken over once the database is open: its engine claims the two
        // signals for itself when it opens one. A signal during the start is
        // acted on when the event loop runs.
        installCloseSignals([&] {
            if (loopRunning)
                mainWindow->closeOnSignal();
            else
                closeAtLoop = true;
        });
        // The exit handler runs before whatever was made before it is
        // destroyed: the link the worker delivers into is made by now.
        recorderLink();
        std::atexit(endPastTheWindows);
        return mainWindow.get();
    };
    hooks.createPatientFilterDialog = [&] { mainWindow->createPatientFilterDialog(); };
    hooks.createSplash = [&] { splash = new SplashScreen; };
    hooks.createFamilyDialog = [&] { mainWindow->familyDialog(); };
    hooks.createMeasSourceForm = [&] { mainWindow->measurementSourceDialog(); };
    hooks.showSplash = [&] {
        if (splash) {
            splash->show();
            splash->repaint();
        }
    };
    hooks.setSplashTransPercent = [&](int percent) {
        if (splash)
            splash->setTransPercent(percent);
    };
    hooks.closeSplash = [&] {
        if (splash)
            splash->close();
    };
    hooks.openDatabase = [&] {
        // Creation has told the user already when the database did not open.
        if (!mainWindow || !mainWindow->databaseOpened() || !startDatabase(*appDatabase))
            throw StartAborted{};
    };
    hooks.loadPatientList = [&] { mainWindow->loadPatientList(0); };
    hooks.createStatusForm = [&] { mainWindow->recorderStatusDialog(); };
    hooks.createProgressForm = [&] { mainWindow->progressDialog(); };
    hooks.createProgressFormSmall = [&] { mainWindow->smallProgressDialog(); };
    hooks.createUploadProgressForm = [&] { mainWindow->uploadProgressDialog(); };
    hooks.selectFirstPatient = [&] { mainWindow->selectFirstPatient(); };
    hooks.setPatientSqlTexts = [] { appDatabase->setPatientSqlTexts(); };
    hooks.runEventLoop = [&] {
        mainWindow->show();
        programHooksAtEventLoop(mainWindow.get());
        loopRunning = true;
        if (closeAtLoop)
            QTimer::singleShot(0, mainWindow.get(), [&] { mainWindow->closeOnSignal(); });
        const int code = app.exec();
        loopRunning = false;
        return code;
    };

    int exitCode = 0;
    bool aborted = false;
    try {
        exitCode = runStartSequence({QCoreApplication::applicationFilePath(), app.arguments().mid(1)}, hooks);
    } catch (const StartAborted &) {
        exitCode = 1;
        aborted = true;
    }

    // Ordered end, after the event loop: windows, the link, the database, the
    // log. A second signal (a double Ctrl+C, a session's repeated TERM) must
    // not kill it halfway.
    ignoreCloseSignals();
    delete splash;
    // A start that ended at its database step writes no settings; the window
    // still ends its thread as it goes.
    if (mainWindow && !mainWindow->closed() && !aborted)
        mainWindow->runCloseSteps();
    // The link closes before the window that its worker calls back goes; the
    // window's end then waits for a callback still running.
    closeKelvoLink();
    const auto restart = mainWindow ? mainWindow->restartAfterEnd() : std::nullopt;
    mainWindow.reset();
    delete appDatabase;
    appDatabase = nullptr;
    // The updated program opens the database as its own: only now is it
    // closed here, and nothing of this process's stays open in the new one.
    if (restart && !startDetachedProgram(restart->program, restart->arguments))
        writeDebugLog(QStringLiteral("restart of %1 failed").arg(restart->program));
    SecureHash::setCursorHook({});
    closeDebugLog();
    programHooksAtEnd(app);
    g_endedInOrder = true;
    return exitCode;
}
