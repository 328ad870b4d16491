// Sirmon: the program. The start sequence does the work; this file gives it
// the windows and ends the program in order.
#include "core/closesignals.h"
#include "core/dbupgrade.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dm1.h"
#include "core/globals.h"
#include "core/sechash.h"
#include "core/settingsglobals.h"
#include "core/startup.h"
#include "core/ui/messagedialogs.h"
#include "core/ui/qttranslations.h"
#include "core/ui/splashform.h"
#include "link/kelvo.h"
#include "mainwin/ui/mainform.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

using namespace sirmon;

namespace {

// SIRMON_WINDOW_REPORT names a file that gets a line for each window shown
// and each start message (with the named top-level windows that exist then),
// so that tests of the built program can follow it without a display.
class WindowReport : public QObject
{
public:
    explicit WindowReport(const QString &path) : m_path(path) {}

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        const int type = int(e->type());
        if (type == WM_STARTUPDONE || type == WM_FIRSTRUN) {
            append(QStringLiteral("event\t%1").arg(type));
            QStringList windows;
            for (const QWidget *w : QApplication::topLevelWidgets())
                if (!w->objectName().isEmpty())
                    windows << w->objectName();
            windows.sort();
            append(QStringLiteral("windows\t") + windows.join(QLatin1Char(' ')));
        } else if (e->type() == QEvent::Show && obj->isWidgetType()) {
            const auto *w = static_cast<QWidget *>(obj);
            if (w->isWindow())
                append(QStringLiteral("show\t%1\t%2").arg(w->objectName(), w->windowTitle()));
        }
        return false;
    }

private:
    void append(const QString &line)
    {
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write((line + QLatin1Char('\n')).toUtf8());
    }
    QString m_path;
};

// The database could not be opened: the start ends there.
struct StartAborted
{
};

// A test's action on the main window comes as a user's would: a modal
// window in front (the preferences of a first run) is closed with Escape's
// answer first, and the action follows once its loop has ended.
void afterModalClosed(QWidget *window, const std::function<void()> &action)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->close();
        QTimer::singleShot(0, window, [window, action] { afterModalClosed(window, action); });
        return;
    }
    action();
}

// SIRMON_SCREENSHOT names a PNG that gets the main window's picture
// SIRMON_SCREENSHOT_MS (default 1500) after it was shown; the program then
// closes as if the user had closed it.
void scheduleScreenshot(QWidget *window)
{
    const QString path = qEnvironmentVariable("SIRMON_SCREENSHOT");
    if (path.isEmpty())
        return;
    int ms = qEnvironmentVariableIntValue("SIRMON_SCREENSHOT_MS");
    if (ms <= 0)
        ms = 1500;
    QTimer::singleShot(ms, window, [window, path] {
        if (!window->grab().save(path, "PNG"))
            WriteDebugLog(QStringLiteral("screenshot %1 not saved").arg(path));
        afterModalClosed(window, [window] { window->close(); });
    });
}

// SIRMON_TEST_KEY names a key (as "F10") that reaches the main window's
// focused control SIRMON_TEST_KEY_MS (default 500) after it was shown, as
// if typed, so that tests of the built program can press it.
void scheduleTestKey(QWidget *window)
{
    const QKeySequence seq(qEnvironmentVariable("SIRMON_TEST_KEY"));
    if (seq.isEmpty())
        return;
    int ms = qEnvironmentVariableIntValue("SIRMON_TEST_KEY_MS");
    if (ms <= 0)
        ms = 500;
    const QKeyCombination key = seq[0];
    QTimer::singleShot(ms, window, [window, key] {
        afterModalClosed(window, [window, key] {
            QWidget *target = window->focusWidget() ? window->focusWidget() : window;
            QKeyEvent press(QEvent::KeyPress, int(key.key()), key.keyboardModifiers());
            QKeyEvent release(QEvent::KeyRelease, int(key.key()), key.keyboardModifiers());
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        });
    });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstallQtTranslations();

    installWidgetDialogHandler();
    if (const QString path = qEnvironmentVariable("SIRMON_DIALOG_RECORD"); !path.isEmpty())
        setDialogHandler(recordingDialogHandler(path));
    std::unique_ptr<WindowReport> report;
    if (const QString path = qEnvironmentVariable("SIRMON_WINDOW_REPORT"); !path.isEmpty()) {
        report = std::make_unique<WindowReport>(path);
        app.installEventFilter(report.get());
    }

    std::unique_ptr<TMainForm> mainForm;
    QPointer<SplashForm> splash;
    bool loopRunning = false;
    bool closeAtLoop = false;

    // Hashing a patient header may take a moment: the busy cursor meanwhile.
    TSecHash::setCursorHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    StartupHooks hooks;
    // The data module first: the main window's creation opens its database
    // with the settings it has just read.
    hooks.createDataModule = [] { dm1 = new Tdm1(DbSettings{FBDB, FBPassword, DoctorName}); };
    hooks.createMainForm = [&]() -> QObject * {
        MainFormSeams seams;
        // Tests of the built program make the drive look short of space.
        if (const QByteArray free = qgetenv("SIRMON_TEST_FREE_BYTES"); !free.isEmpty())
            seams.freeBytes = [bytes = free.toLongLong()](const QString &) { return bytes; };
        mainForm = std::make_unique<TMainForm>(app.arguments().mid(1), std::move(seams));
        // A session that ends the program goes through the window's close.
        // Taken over once the database is open: its engine claims the two
        // signals for itself when it opens one. A signal during the start is
        // acted on when the event loop runs.
        InstallCloseSignals([&] {
            if (loopRunning)
                mainForm->CloseOnSignal();
            else
                closeAtLoop = true;
        });
        return mainForm.get();
    };
    hooks.createPatientFilterDialog = [&] { mainForm->CreatePatientFilterDialog(); };
    hooks.createSplash = [&] { splash = new SplashForm; };
    hooks.createFamilyDialog = [&] { mainForm->familyDialog(); };
    hooks.createMeasSourceForm = [&] { mainForm->measSourceForm(); };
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
        if (!mainForm || !mainForm->databaseOpened() || !StartDatabase(*dm1))
            throw StartAborted{};
    };
    hooks.loadPatientList = [&] { mainForm->LoadPatientList(0); };
    hooks.createStatusForm = [&] { mainForm->statusForm(); };
    hooks.createProgressForm = [&] { mainForm->progressForm(); };
    hooks.createProgressFormSmall = [&] { mainForm->progressFormSmall(); };
    hooks.createUploadProgressForm = [&] { mainForm->uploadProgressForm(); };
    hooks.selectFirstPatient = [&] { mainForm->SelectFirstPatient(); };
    hooks.setPatientSqlTexts = [] { dm1->SetPatientSqlTexts(); };
    hooks.runEventLoop = [&] {
        mainForm->show();
        // Tests of the built program end it like a user closing the window.
        if (const int ms = qEnvironmentVariableIntValue("SIRMON_TEST_QUIT_MS"); ms > 0)
            QTimer::singleShot(ms, mainForm.get(), [&] { afterModalClosed(mainForm.get(), [&] { mainForm->close(); }); });
        scheduleScreenshot(mainForm.get());
        scheduleTestKey(mainForm.get());
        loopRunning = true;
        if (closeAtLoop)
            QTimer::singleShot(0, mainForm.get(), [&] { mainForm->CloseOnSignal(); });
        const int code = app.exec();
        loopRunning = false;
        return code;
    };

    int exitCode = 0;
    bool aborted = false;
    try {
        exitCode = RunStartSequence({QCoreApplication::applicationFilePath(), app.arguments().mid(1)}, hooks);
    } catch (const StartAborted &) {
        exitCode = 1;
        aborted = true;
    }

    // Ordered end, after the event loop: windows, the link, the database, the
    // log. A second signal (a double Ctrl+C, a session's repeated TERM) must
    // not kill it halfway.
    IgnoreCloseSignals();
    delete splash;
    // A start that ended at its database step writes no settings; the window
    // still ends its thread as it goes.
    if (mainForm && !mainForm->closed() && !aborted)
        mainForm->FormClose();
    // The link closes before the window that its worker calls back goes; the
    // window's end then waits for a callback still running.
    btClose();
    mainForm.reset();
    delete dm1;
    dm1 = nullptr;
    TSecHash::setCursorHook({});
    CloseDebugLog();
    if (report)
        app.removeEventFilter(report.get());
    return exitCode;
}
