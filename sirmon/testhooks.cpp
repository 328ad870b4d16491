// The test build's hooks: tests of the built program follow it through a
// record of its dialogs and windows, press a key, take a picture, make the
// drive look short of space and end it on a timer. None of this is in the
// program a practice installs.
#include "sirmon/programhooks.h"

#include "core/dialogs.h"
#include "core/debuglog.h"
#include "core/startup.h"
#include "mainwin/ui/mainwindow.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace sirmon {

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
            writeDebugLog(QStringLiteral("screenshot %1 not saved").arg(path));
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

std::unique_ptr<WindowReport> g_report;

} // namespace

void programHooksAtStart(QApplication &app)
{
    if (const QString path = qEnvironmentVariable("SIRMON_DIALOG_RECORD"); !path.isEmpty())
        setDialogHandler(recordingDialogHandler(path));
    if (const QString path = qEnvironmentVariable("SIRMON_WINDOW_REPORT"); !path.isEmpty()) {
        g_report = std::make_unique<WindowReport>(path);
        app.installEventFilter(g_report.get());
    }
}

void programHooksSeams(MainWindowSeams &seams)
{
    // The drive looks short of space.
    if (const QByteArray free = qgetenv("SIRMON_TEST_FREE_BYTES"); !free.isEmpty())
        seams.freeBytes = [bytes = free.toLongLong()](const QString &) { return bytes; };
}

void programHooksAtEventLoop(QWidget *window)
{
    // Ended like a user closing the window.
    if (const int ms = qEnvironmentVariableIntValue("SIRMON_TEST_QUIT_MS"); ms > 0)
        QTimer::singleShot(ms, window, [window] { afterModalClosed(window, [window] { window->close(); }); });
    scheduleScreenshot(window);
    scheduleTestKey(window);
}

void programHooksAtEnd(QApplication &app)
{
    if (g_report)
        app.removeEventFilter(g_report.get());
    g_report.reset();
}

} // namespace sirmon
